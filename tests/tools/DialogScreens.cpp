// Renders the program's dialogs to PNG files, in English and in Korean, so a
// person can look at them without a display:
//   dialog-screens OUTDIR
#include "ethernet/ui/EthernetIIDlg.h"
#include "logo/ui/ListCtrlS.h"
#include "logo/jobs/LogoList.h"
#include "logo/ui/LogoWizard.h"
#include "logo/ui/Page1Selection.h"
#include "logo/ui/Page2Preview.h"
#include "logo/ui/Print.h"
#include "logo/jobs/PrintJob.h"
#include "logo/ui/Prograss.h"
#include "ports/Transport.h"
#include "logo/jobs/UploadJob.h"
#include "ports/Ports.h"
#include "app/Select.h"
#include "core/AppProfile.h"
#include "app/TamroToolDlg.h"
#include "widgets/UiLanguage.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// adjustSize before show gives the grab the widget's preferred size, and processEvents lets layout
// and painting happen before grab(); each saved path is printed so the caller sees every file
// written.
void Save(QWidget &widget, const QString &path)
{
    widget.adjustSize();
    widget.show();
    QApplication::processEvents();
    widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Image files for the logo wizard's list: a drawn logo and a photo-like
// picture (smooth gradients with noise).
QStringList MakeLogoImages(const QString &dir)
{
    QImage logo(300, 120, QImage::Format_RGB32);
    logo.fill(Qt::white);
    {
        QPainter p(&logo);
        p.setPen(QPen(Qt::black, 6));
        p.drawEllipse(10, 10, 100, 100);
        QFont font = p.font();
        font.setPixelSize(48);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(120, 0, 180, 120), Qt::AlignCenter, QStringLiteral("SHOP"));
    }
    QImage photo(640, 400, QImage::Format_RGB32);
    // A fixed seed and the linear congruential step make the noise the same on every run; bits 16
    // and up modulo 31, minus 15, give noise in -15..15.
    quint32 seed = 1;
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 31) - 15;
            const int dx = x - 320, dy = y - 200;
            // ring grows with the squared distance from (320,200): at (639,399) it is
            // (319²+199²)/300 = 471, so v = (255+471)/2 plus noise, about 363, is clamped to 255.
            const int ring = (dx * dx + dy * dy) / 300;
            const int v = std::clamp((x * 255 / 639 + ring) / 2 + noise, 0, 255);
            // Green runs against v with its own noise; blue wraps round through (v*3)%256.
            photo.setPixel(x, y, qRgb(v, std::clamp(255 - v + noise, 0, 255), (v * 3) % 256));
        }
    }
    const QStringList paths = {dir + QStringLiteral("/shop_logo.png"),
                               dir + QStringLiteral("/holiday_photo_from_the_beach_2015.jpg"),
                               dir + QStringLiteral("/small.bmp")};
    logo.save(paths[0]);
    photo.save(paths[1]);
    // small.bmp is the same logo scaled down to 120 by 48.
    logo.scaled(120, 48).save(paths[2]);
    return paths;
}

void SaveLogoWizard(const QString &out, const QString &lang, const QStringList &images)
{
    // The list is emptied and m_bLogoInit cleared while CProcess adds the three images; its scope
    // ends, and the flag is set again, before the wizard is built.
    g_strLogoFiles = CLogoFiles{};
    AppProfile().m_bLogoInit = false;
    g_nModel = 7;
    {
        CProcess process;
        for (const QString &path : images)
            process.AddFile(0, path);
    }
    AppProfile().m_bLogoInit = true;
    g_strLogoFiles.m_nCenter[1] = 1;
    CMyProperty sheet;
    sheet.show();
    // The sheet is shown and its events handled before a row is selected in its list.
    QApplication::processEvents();
    sheet.m_page1->m_ListCtrl->SelectRow(1);
    Save(sheet, out + QStringLiteral("/logo-select-%1.png").arg(lang));
    // m_nSelected is set before the tab switch so the preview page is entered with it.
    g_strLogoFiles.m_nSelected = 1;
    sheet.m_tabs->setCurrentIndex(1);
    Save(sheet, out + QStringLiteral("/logo-preview-%1.png").arg(lang));
    g_strLogoFiles.m_nSelected = 0;
    // Switching to tab 0 and back to 1 makes the preview page be entered again, now with
    // m_nSelected 0, for the third picture.
    sheet.m_tabs->setCurrentIndex(0);
    sheet.m_tabs->setCurrentIndex(1);
    Save(sheet, out + QStringLiteral("/logo-preview-logo-%1.png").arg(lang));
    // Leaves the list empty for the next language's pass.
    g_strLogoFiles.ClearEntries();
}

// Takes the bytes and sends them nowhere: the progress dialogs are shown in
// the middle of a job.
class NowhereLink final : public PrinterLink {
public:
    // Open succeeds, every write reports all its bytes taken and every read gives nothing, so a
    // job runs without a printer.
    bool Open() override { return true; }
    int Write(const void *, int length) override { return length; }
    int Read(void *, int) override { return 0; }
    void Close() override {}
};

template <class Dialog>
void SaveProgress(Dialog &dialog, int value, int maximum, const QString &status,
                  const QString &path)
{
    dialog.show();
    QApplication::processEvents(); // the dialog starts its job; the picture is of one moment
    // The bar and status are set after the first event pass, over whatever the job's start put
    // there.
    dialog.m_Progress->setRange(0, maximum);
    dialog.m_Progress->setValue(value);
    dialog.m_strStatus->setText(status);
    Save(dialog, path);
}

void SaveUploadAndPrint(const QString &out, const QString &lang, const QStringList &images)
{
    g_strLogoFiles = CLogoFiles{};
    g_nModel = 7;
    g_strPort = QStringLiteral("USB");
    {
        CProcess process;
        for (const QString &path : images)
            process.AddFile(0, path);
    }
    AppProfile().m_bLogoInit = true;
    {
        // The sheet lives in its own scope, so it is gone before the progress dialogs are made.
        CMyProperty sheet;
        sheet.show();
        QApplication::processEvents();
        sheet.m_tabs->setCurrentIndex(2);
        Save(sheet, out + QStringLiteral("/logo-upload-%1.png").arg(lang));
        sheet.m_tabs->setCurrentIndex(3);
        Save(sheet, out + QStringLiteral("/logo-print-%1.png").arg(lang));
    }
    // One link serves both jobs; it is declared before their scopes, so it outlives both dialogs.
    NowhereLink link;
    {
        UploadJob job(link);
        CPrograss dialog(job);
        SaveProgress(
            dialog, 128, 409,
            QStringLiteral("Updating(12800/40960)...holiday_photo_from_the_beach_2015.jpg"),
            out + QStringLiteral("/logo-uploading-%1.png").arg(lang));
    }
    {
        PrintJob job(link, PrintJob::Range::All, 0, false);
        CPrint dialog(job);
        SaveProgress(dialog, 80, 255, QStringLiteral("Printing... 80/255"),
                     out + QStringLiteral("/logo-printing-%1.png").arg(lang));
    }
    g_strLogoFiles.ClearEntries();
}

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a QT_QPA_PLATFORM already set, so the tool can also render on a
    // real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir work;
    // The working directory and the profile go into a temporary directory, so a run leaves only
    // the pictures behind.
    QDir::setCurrent(work.path());
    AppProfile().SetProfilePath(work.filePath(QStringLiteral("prtool.INI")));

    QTemporaryDir localeDir;
    // The Korean locale file lives in a second temporary directory; the English pass uses
    // "/nonexistent", a system without a locale file.
    const QString koreanFile = localeDir.filePath(QStringLiteral("locale"));
    {
        QFile f(koreanFile);
        f.open(QIODevice::WriteOnly);
        f.write("LANG=ko_KR.UTF-8\n");
    }

    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("ko")}) {
        // Setting the variable and then calling InstallUiLanguage makes every dialog made in this
        // pass speak its language; the variable is never unset, as the process ends after the
        // loop.
        qputenv("PRTOOL_SYSTEM_LOCALE_FILE", lang == QLatin1String("ko")
                                                 ? koreanFile.toLocal8Bit()
                                                 : QByteArray("/nonexistent"));
        InstallUiLanguage();
        {
            // Each dialog has its own scope, so it is destroyed right after its picture is saved.
            CTamroToolDlg dlg;
            Save(dlg, out + QStringLiteral("/main-%1.png").arg(lang));
        }
        {
            g_nModel = 7;
            g_strPort = QStringLiteral("ETHERNET_II");
            CSelect menu;
            Save(menu, out + QStringLiteral("/menu-%1.png").arg(lang));
        }
        // Each call makes the images afresh under the same names, overwriting the previous ones.
        SaveLogoWizard(out, lang, MakeLogoImages(work.path()));
        SaveUploadAndPrint(out, lang, MakeLogoImages(work.path()));
    }
    return 0;
}
