/*
 * Helpers for dialog tests. ExpectTextsFit checks that every visible child lies inside the dialog
 * and is wide enough for its text. SaveScreenshot writes an optional picture of the dialog.
 * ModalWatcher polls for a newly opened modal window, hands it to a callback and closes it. The
 * watcher keeps its timer and flags in an Impl held by pointer, and the timer's lambda captures
 * the raw Impl pointer; that pointer stays valid because destroying the watcher destroys the timer
 * along with it.
 */
#include "tests/netcfg/DialogChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Names a widget by class and object name for failure messages, in the form "QLabel 'title'".
QString Describe(const QWidget *widget)
{
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget->metaObject()->className()),
                                         widget->objectName());
}

} // namespace

void ExpectTextsFit(QWidget *dialog)
{
    const QRect inside = dialog->rect();
    for (QWidget *child : dialog->findChildren<QWidget *>()) {
        // Hidden children and children that are windows of their own are not laid out inside the
        // dialog, so they are skipped.
        if (!child->isVisibleTo(dialog) || child->isWindow())
            continue;
        // Maps the child's origin through its parents, so that nested widgets are compared in the
        // dialog's own coordinates.
        const QRect area(child->mapTo(dialog, QPoint(0, 0)), child->size());
        EXPECT_TRUE(inside.contains(area)) << Describe(child).toStdString() << " lies outside";
        // Only buttons, check boxes included, and labels are held to their minimum size hint.
        if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QLabel *>(child)) {
            const QSize need = child->minimumSizeHint();
            EXPECT_GE(child->width(), need.width()) << Describe(child).toStdString();
            EXPECT_GE(child->height(), need.height()) << Describe(child).toStdString();
        }
        if (auto *group = qobject_cast<QGroupBox *>(child)) {
            const int titleWidth = group->fontMetrics().horizontalAdvance(group->title());
            // A group box needs its title's width plus a 10-pixel margin; line edits and header
            // columns below need 8.
            EXPECT_GE(group->width(), titleWidth + 10) << Describe(child).toStdString();
        }
        if (auto *edit = qobject_cast<QLineEdit *>(child)) {
            const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text());
            EXPECT_GE(edit->width(), textWidth + 8) << Describe(child).toStdString();
        }
        if (auto *table = qobject_cast<QTableWidget *>(child)) {
            for (int i = 0; i < table->columnCount(); ++i) {
                const QString title = table->horizontalHeaderItem(i)->text();
                // The title is measured with the header's own font, not the table's.
                const int need = table->horizontalHeader()->fontMetrics().horizontalAdvance(title);
                EXPECT_GE(table->columnWidth(i), need + 8) << title.toStdString();
            }
        }
    }
}

void SaveScreenshot(QWidget *dialog, const QString &name)
{
    const QString dir = qEnvironmentVariable("PRTOOL_SCREENSHOT_DIR");
    // Without the variable nothing is written, so ordinary runs leave no files.
    if (dir.isEmpty())
        return;
    // mkpath also creates missing parent directories and succeeds when the directory already
    // exists.
    QDir().mkpath(dir);
    EXPECT_TRUE(dialog->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

struct ModalWatcher::Impl {
    QTimer timer;
    // The modal widget that was active at construction, so a dialog already open when the watch
    // starts is not taken for the next one.
    QWidget *before = nullptr;
    bool handled = false;
};

ModalWatcher::ModalWatcher(std::function<void(QWidget *)> look) : m_impl(std::make_unique<Impl>())
{
    m_impl->before = QApplication::activeModalWidget();
    // Polls every 5 ms because the call that shows a modal window blocks the test; the timer still
    // fires inside that window's event loop.
    m_impl->timer.setInterval(5);
    QObject::connect(&m_impl->timer, &QTimer::timeout,
                     [impl = m_impl.get(), look = std::move(look)]() {
                         QWidget *modal = QApplication::activeModalWidget();
                         // Ignores the case of no modal widget, the one that was there before, and
                         // one not yet shown.
                         if (!modal || modal == impl->before || !modal->isVisible())
                             return;
                         // Stopped before look runs, so the window is handled once, even while it
                         // is still closing.
                         impl->timer.stop();
                         impl->handled = true;
                         look(modal);
                         // A QDialog is rejected so that its exec returns; any other modal widget
                         // is closed.
                         if (auto *dialog = qobject_cast<QDialog *>(modal))
                             dialog->reject();
                         else
                             modal->close();
                     });
    m_impl->timer.start();
}

ModalWatcher::~ModalWatcher() = default;

bool ModalWatcher::Handled() const
{
    return m_impl->handled;
}
