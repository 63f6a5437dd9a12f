/*
 * Drives the program's real start-up, theApp.InitInstance, inside the test process, and also runs
 * the built binary as a child process. InitInstance blocks in the main dialog's modal loop. Each
 * in-process test therefore queues a zero-delay timer, which fires once that loop is running,
 * looks at the active modal widget and rejects it, and InitInstance then returns false. Pointing
 * PRTOOL_SYSTEM_LOCALE_FILE at a missing file or at a written one picks an English or a Korean
 * system. Each in-process start is followed by g_MsgLog.Close.
 */
#include "core/MsgLog.h"
#include "ports/Ports.h"
#include "app/TamroToolApp.h"
#include "core/AppProfile.h"
#include "app/TamroToolDlg.h"
#include "tests/support/TestSupport.h"
#include "widgets/UiLanguage.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(Startup, InitInstanceRunsMainDialogAndClosesOpenPortOnCancel)
{
    ScopedWorkDir work;
    // A locale file that does not exist leaves the start-up with no Korean setting, so the dialog
    // title is compared in English.
    ScopedEnv english("PRTOOL_SYSTEM_LOCALE_FILE", "/nonexistent");
    const QString output = work.File("left-open.prn");
    // Any file name prompt during the test is answered with a path in the work folder instead of
    // asking.
    SetFileNamePrompt([&](QString &name) {
        name = output;
        return true;
    });

    QString shownTitle;
    // The timer fires only once the event loop runs, which is inside InitInstance's modal dialog;
    // if another widget is the active modal one, nothing is recorded and the title check below
    // fails.
    QTimer::singleShot(0, [&] {
        // A job left the port open; the program must close it on its way out.
        g_strPort = "FILE";
        g_Port.Open();
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dlg = qobject_cast<CTamroToolDlg *>(modal)) {
            shownTitle = dlg->windowTitle();
            dlg->reject();
        }
    });
    // InitInstance returns false when the dialog is cancelled; the prompt hook is cleared right
    // after so it does not reach later tests.
    EXPECT_FALSE(theApp.InitInstance());
    SetFileNamePrompt(nullptr);

    EXPECT_EQ(shownTitle, "PALDO Tool 1.21");
    // Both the connected flag and the handle must be reset, so the port opened inside the timer
    // was closed on the way out of InitInstance.
    EXPECT_FALSE(g_Port.m_bConnected);
    EXPECT_EQ(g_Port.m_hComm, 0);
    // The profile takes the executable's base name plus .INI and sits in the canonical working
    // directory, so a symlinked temporary path still compares equal.
    EXPECT_EQ(AppProfile().ProfilePath(),
              QDir(work.Path()).canonicalPath() + "/" +
                  QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".INI");
    // The error log is created at start-up but stays empty when nothing went wrong.
    EXPECT_TRUE(QFile::exists(work.File("error.log")));
    EXPECT_EQ(QFileInfo(work.File("error.log")).size(), 0);
    g_MsgLog.Close();
}

// Runs the program's start-up up to its main dialog, calls look while the
// dialog is open and cancels it.
void StartAndLook(const std::function<void(CTamroToolDlg &)> &look)
{
    // If no dialog is found, ASSERT_NE leaves the lambda early, looked stays false and the final
    // check fails.
    ScopedWorkDir work;
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<CTamroToolDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        look(*dlg);
        looked = true;
        dlg->reject();
    });
    EXPECT_FALSE(theApp.InitInstance());
    g_MsgLog.Close();
    EXPECT_TRUE(looked);
}

struct StandardButtonText {
    QMessageBox::StandardButton button;
    const char *english;
    const char *korean;
};

// Qt's own captions for each standard button, with the Korean ones expected from Qt's
// translations.
const StandardButtonText kStandardButtons[] = {
    {QMessageBox::Ok, "OK", "확인"},
    {QMessageBox::Cancel, "Cancel", "취소"},
    {QMessageBox::Yes, "&Yes", "예(&Y)"},
    {QMessageBox::No, "&No", "아니요(&N)"},
};

// A single box with all four buttons checks every row at once; the English caption is streamed on
// failure to tell the rows apart.
void ExpectStandardButtons(bool korean)
{
    QMessageBox box(QMessageBox::NoIcon, "PALDO Tool", "text",
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    for (const StandardButtonText &b : kStandardButtons) {
        QAbstractButton *button = box.button(b.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(korean ? b.korean : b.english)) << b.english;
    }
}

TEST(Startup, KoreanSystemGetsQtsKoreanStandardButtons)
{
    ScopedWorkDir dir;
    // A locale file whose LANG names Korean makes the next start choose Korean.
    WriteFileBytes(dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    {
        ScopedEnv korean("PRTOOL_SYSTEM_LOCALE_FILE", dir.File("locale"));
        StartAndLook([](CTamroToolDlg &) { ExpectStandardButtons(true); });
    }
    // Another start on an English system takes the Korean texts away again.
    ScopedEnv english("PRTOOL_SYSTEM_LOCALE_FILE", "/nonexistent");
    StartAndLook([](CTamroToolDlg &) { ExpectStandardButtons(false); });
    // After the English start, InstallUiLanguage returns false.
    EXPECT_FALSE(InstallUiLanguage());
}

TEST(Startup, EveryWindowGetsTheProgramsIcon)
{
    ScopedEnv english("PRTOOL_SYSTEM_LOCALE_FILE", "/nonexistent");
    // The application icon is cleared first, so only the start-up can have set it again.
    QApplication::setWindowIcon(QIcon());
    StartAndLook([](CTamroToolDlg &dlg) {
        EXPECT_FALSE(dlg.windowIcon().isNull());
        EXPECT_FALSE(QApplication::windowIcon().isNull());
        // The icon set must offer a 48 x 48 size.
        EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(48, 48)));
        // A window that sets none of its own has it too.
        QWidget other;
        // Equal cache keys mean the plain widget shows the application icon itself.
        EXPECT_EQ(other.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    });
}

TEST(Startup, ProgramStartsHeadlessInEmptyFolder)
{
    // A fresh empty folder, and the offscreen platform so that no display is needed.
    QTemporaryDir work;
    QProcess program;
    program.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PRTOOL_BIN), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The program prints its working directory first, then shows the dialog,
    // which opens the error log.
    const QString log = work.filePath("error.log");
    // Polls up to 200 times at 50 ms each, about ten seconds, for the log that appears once the
    // dialog is shown; waitForReadyRead serves only as the sleep.
    for (int i = 0; i < 200 && !QFile::exists(log); ++i)
        program.waitForReadyRead(50);
    ASSERT_TRUE(QFile::exists(log));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    program.waitForFinished(5000);
    // Output is read after termination, so it holds everything the program printed: just the
    // canonical working directory.
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(),
              QDir(work.path()).canonicalPath());
    EXPECT_EQ(QFileInfo(log).size(), 0);
    // The error log is the only file, so a plain start writes no profile.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{"error.log"});
}

} // namespace
