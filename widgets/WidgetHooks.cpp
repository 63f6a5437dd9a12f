#include "widgets/WidgetHooks.h"

#include "core/JobWait.h"
#include "widgets/DlgInput.h"

#include <QCoreApplication>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QThread>

namespace {

// The title bar's icon, window buttons and margins.
constexpr int kTitleBarAllowance = 160;

} // namespace

int MessageBoxMinimumWidth(const QString &caption, const QFont &font)
{
    QFont title = font;
    title.setBold(true);
    return QFontMetrics(title).horizontalAdvance(caption) + kTitleBarAllowance;
}

void WidenForCaption(QMessageBox &box)
{
    // QMessageBox sizes itself from its layout on every show and ignores a
    // minimum width set on it: a spacer across the layout's bottom row is
    // the width it keeps.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int width = MessageBoxMinimumWidth(box.windowTitle(), box.font());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

int ShowMessageBox(const MessageRequest &request)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case MsgIcon::None: break;
    case MsgIcon::Information: icon = QMessageBox::Information; break;
    case MsgIcon::Warning: icon = QMessageBox::Warning; break;
    case MsgIcon::Error: icon = QMessageBox::Critical; break;
    case MsgIcon::Question: icon = QMessageBox::Question; break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (request.buttons) {
    case MsgButtons::Ok: buttons = QMessageBox::Ok; break;
    case MsgButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case MsgButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, request.caption, text, buttons, QApplication::activeWindow());
    WidenForCaption(box);
    if (request.defaultNo)
        box.setDefaultButton(QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

bool AskFileNameWithDialog(QString &name)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->thread() != QThread::currentThread())
        return false;
    DlgInput dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.m_strFileName;
    return true;
}

void InstallWidgetHooks()
{
    InstallUiHooks({ShowMessageBox, AskFileNameWithDialog});
    // A job that waits for the printer's answer on the user-interface thread
    // keeps the windows painted and answering the window manager; clicks and
    // keys wait until the job is over.
    SetJobWaitHook([] {
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}
