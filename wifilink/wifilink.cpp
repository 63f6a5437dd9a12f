#include "wifilink/wifilink.h"

#include "core/MsgCatalog.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

QString NotAvailableText()
{
    return IsKoreanSystem() ? QString::fromUtf8("이 프로그램에서는 WLAN 설정을 사용할 수 없습니다.")
                            : QStringLiteral("WLAN set-up is not available in this build.");
}

int TellNotAvailable(void *window, const QString &caption)
{
    const QString text = NotAvailableText();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return 0;
    }
    QWidget *parent = qobject_cast<QWidget *>(static_cast<QObject *>(window));
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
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
