/*
 * Routes every message box through one function, which calls the handler installed by
 * SetMessageHandler or, with none, shows a default: a QMessageBox in a widget application, a line
 * on standard error otherwise. The handler and the application title are shared between threads
 * and guarded by one mutex. ShowMessage copies the handler under the lock and calls it outside the
 * lock. A call from a thread other than the application's is handed to that thread, with the
 * request and the result kept in a shared object that the queued call also holds.
 */
#include "MessageBox.h"

#include "SyncCall.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
MessageHandler g_handler;
QString g_appTitle = QStringLiteral("prtool");

// The answer of a box nobody can press: Yes for the Yes/No kinds, OK for the others.
int DefaultAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return IDYES;
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: break;
    }
    return IDOK;
}

int ShowWithWidgets(const MessageRequest &request)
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
    // Texts written with \r\n line ends are reduced to \n before they reach QMessageBox.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, request.caption, text, buttons, QApplication::activeWindow());
    // Every button other than Ok, Yes and No, Cancel included, maps to IDCANCEL.
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

int ShowDefault(const MessageRequest &request)
{
    // A QCoreApplication that is not a QApplication has no widgets, so the cast gives null and the
    // text is printed instead.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return ShowWithWidgets(request);
    // No widgets (command line): the text goes to standard error and the
    // first button answers.
    std::fprintf(stderr, "%s\n", request.text.toLocal8Bit().constData());
    return DefaultAnswer(request.buttons);
}

} // namespace

int ShowMessage(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &caption,
                CancelToken *cancel)
{
    // The box may still be open when a cancelled worker has returned from
    // here: what it shows and answers into lives with the box, not on the
    // worker's stack.
    struct Box {
        MessageRequest request;
        MessageHandler handler;
        int result = IDCANCEL;
    };
    auto box = std::make_shared<Box>();
    box->request = {text, caption.isEmpty() ? AppTitle() : caption, buttons, icon};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied under the lock, so replacing the handler while this box is shown does not change
        // which handler answers it.
        box->handler = g_handler;
    }
    auto show = [box]() {
        box->result = box->handler ? box->handler(box->request) : ShowDefault(box->request);
    };

    QCoreApplication *app = QCoreApplication::instance();
    // With no application object, or on the application's own thread, the box is shown directly
    // and this call blocks until it is answered.
    if (!app || app->thread() == QThread::currentThread()) {
        show();
        return box->result;
    }

    // Released before the box was answered: cancelled, whatever comes later.
    if (!RunOnObjectThread(app, show, cancel))
        return IDCANCEL;
    // The result that show stored, read once RunOnObjectThread has returned true.
    return box->result;
}

void SetMessageHandler(MessageHandler handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = std::move(handler);
}

QString AppTitle()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_appTitle;
}

void SetAppTitle(const QString &title)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_appTitle = title;
}
