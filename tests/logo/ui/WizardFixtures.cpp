/*
 * Shared fixture and helpers for the wizard page tests. SetUp resets the shared logo globals,
 * points the profile at an INI file in the test's directory and installs an Open File hook. The
 * hook returns path lists queued with ScriptFiles and counts each run. TearDown removes the hook
 * and clears the shared list again. The remaining helpers write test images, profile keys and a
 * locale file, and TypeText and Click send synthetic key and mouse events directly to a widget.
 */
#include "tests/logo/ui/WizardFixtures.h"

#include "logo/protocol/Bmp2NV.h"
#include "logo/jobs/LogoList.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

void WizardTest::SetUp()
{
    g_strLogoFiles = CLogoFiles{};
    g_nMaxWidth = 512;
    g_nThreshold = 128;
    g_nModel = 1;
    g_strPort = QStringLiteral("FILE");
    g_Port.m_byJob = 0;
    AppProfile().m_bLogoInit = false;
    AppProfile().SetProfilePath(m_dir.File(QStringLiteral("prtool.INI")));
    // The queue and the run counter are shared pointers captured by value, so the hook keeps them
    // alive for as long as it is installed, until TearDown removes it.
    m_dialogs = std::make_shared<std::deque<QStringList>>();
    m_dialogRuns = std::make_shared<int>(0);
    auto dialogs = m_dialogs;
    auto runs = m_dialogRuns;
    SetLogoFileDialog([dialogs, runs](QStringList &paths) {
        // A run is counted even when the queue is empty.
        ++*runs;
        if (dialogs->empty())
            return false;
        paths = dialogs->front();
        dialogs->pop_front();
        // An empty queue or an empty path list reports a cancelled dialog.
        return !paths.isEmpty();
    });
}

void WizardTest::TearDown()
{
    SetLogoFileDialog(nullptr);
    g_strLogoFiles = CLogoFiles{};
    AppProfile().m_bLogoInit = false;
    g_nModel = 1;
}

QString WizardTest::Image(int width, int height, const QString &name)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The left quarter is black, at least one column wide, so even 1- to 3-pixel-wide images
    // contain black.
    QPainter(&image).fillRect(0, 0, std::max(width / 4, 1), height, Qt::black);
    const QString path = m_dir.File(name);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

QImage MakePhotoImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the same noisy gradient on every run, so the expected pictures stay
    // stable.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The noise lies in -20..20.
            const int noise = static_cast<int>((seed >> 16) % 41) - 20;
            const int base =
                (x * 255 / std::max(width - 1, 1) + y * 255 / std::max(height - 1, 1)) / 2;
            const int v = std::clamp(base + noise, 0, 255);
            image.setPixel(x, y, qRgb(v, std::clamp(v + 30, 0, 255), 255 - v));
        }
    }
    return image;
}

QString WizardTest::Photo(int width, int height, const QString &name)
{
    const QString path = m_dir.File(name);
    EXPECT_TRUE(MakePhotoImage(width, height).save(path, "PNG"));
    return path;
}

void WizardTest::ScriptFiles(const QStringList &paths)
{
    m_dialogs->push_back(paths);
}

void WizardTest::ScriptFiles(std::initializer_list<QStringList> dialogs)
{
    for (const QStringList &paths : dialogs)
        m_dialogs->push_back(paths);
}

void WizardTest::StoreProfileKey(int k, const QString &path)
{
    ASSERT_TRUE(AppProfile().WriteProfileString(QStringLiteral("LOGO"),
                                                QStringLiteral("Logofile%1").arg(k), path));
}

std::unique_ptr<ScopedSystemLocale> WizardTest::KoreanSystem()
{
    const QString file = m_dir.File(QStringLiteral("locale-ko"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The locale file the returned object is built from.
    f.write("LANG=ko_KR.UTF-8\n");
    f.close();
    return std::make_unique<ScopedSystemLocale>(file);
}

QStringList WizardTest::Numbers()
{
    return g_strLogoFiles.m_arrNo;
}

QStringList WizardTest::Names()
{
    return g_strLogoFiles.m_arrName;
}

void TypeText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // Select all, then Delete clears the old text, so the typed text replaces it.
    edit->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(edit, &del);
    for (const QChar c : text) {
        // The key code is the upper-case character and the event text is the character itself, as
        // a real key press would report them.
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

void Click(QWidget *widget, const QPoint &pos, Qt::KeyboardModifiers modifiers)
{
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    // A press followed by a release at the same point makes a full left click; the release carries
    // no held buttons.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(widget, &release);
}
