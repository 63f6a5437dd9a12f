// Renders the program's dialogs to PNG files, in English and in Korean, so a
// person can look at them without a display:
//   dialog-screens OUTDIR
#include "EthernetIIDlg.h"
#include "Ports.h"
#include "Select.h"
#include "TamroToolApp.h"
#include "TamroToolDlg.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

void Save(QWidget &widget, const QString &path)
{
    widget.adjustSize();
    widget.show();
    QApplication::processEvents();
    widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    theApp.SetProfilePath(work.filePath(QStringLiteral("prtool.INI")));

    QTemporaryDir localeDir;
    const QString koreanFile = localeDir.filePath(QStringLiteral("locale"));
    {
        QFile f(koreanFile);
        f.open(QIODevice::WriteOnly);
        f.write("LANG=ko_KR.UTF-8\n");
    }

    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("ko")}) {
        qputenv("PRTOOL_SYSTEM_LOCALE_FILE", lang == QLatin1String("ko")
                                                 ? koreanFile.toLocal8Bit()
                                                 : QByteArray("/nonexistent"));
        {
            CTamroToolDlg dlg;
            Save(dlg, out + QStringLiteral("/main-%1.png").arg(lang));
        }
        {
            g_nModel = 7;
            g_strPort = QStringLiteral("ETHERNET_II");
            CSelect menu;
            Save(menu, out + QStringLiteral("/menu-%1.png").arg(lang));
        }
    }
    return 0;
}
