/*
 * Exports two C entry points that show the same "not available" notice, each under its own
 * caption, and always return 0. A ScopedLibraryLanguage held for the call translates the notice.
 * Without a widget application the text goes to stderr; otherwise it appears as a modal message
 * box over the caller's window.
 */
#include "wifilink/wifilink.h"

#include "widgets/UiLanguage.h"
#include "widgets/WidgetHooks.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

int TellNotAvailable(void *window, const QString &caption)
{
    // Lives until return, so the translation covers both making the text and showing the box.
    const ScopedLibraryLanguage language;
    // The captions name the program's buttons and read the same in both
    // languages.
    const QString text =
        QCoreApplication::translate("WifiLink", "WLAN set-up is not available in this build.");
    // QMessageBox needs a QApplication; a core-only application gets the text on stderr.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return 0;
    }
    // A null window or a QObject that is not a widget gives the box no parent.
    QWidget *parent = qobject_cast<QWidget *>(static_cast<QObject *>(window));
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    WidenForCaption(box);
    box.exec();
    return 0;
}

} // namespace

extern "C" {

int WifiInfraSetting(void *window)
{
    return TellNotAvailable(window, QStringLiteral("Infrastructure"));
}

int WifiLimitedApSetting(void *window)
{
    return TellNotAvailable(window, QStringLiteral("Limited AP"));
}

} // extern "C"
