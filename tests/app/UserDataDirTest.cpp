// The per-user data folder the desktop menu entry starts the program in
// (prtool --user-data-dir): where it is, that it is made private, and that
// the profile and the error log land in it.

#include "app/TamroToolApp.h"
#include "app/TamroToolDlg.h"
#include "app/UserDataDir.h"
#include "core/AppProfile.h"
#include "core/MsgLog.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct PathCase {
    const char *xdgDataHome; // nullptr: unset
    const char *home;
    const char *expected;
};

// Trailing slashes are dropped. An unset, empty or relative XDG_DATA_HOME falls back to
// HOME/.local/share. An empty or relative HOME then gives no folder at all, shown by the empty
// expected path.
const PathCase kPathCases[] = {
    {"/x/data", "/home/u", "/x/data/prtool"},
    {"/x/data/", "/home/u", "/x/data/prtool"},
    {nullptr, "/home/u", "/home/u/.local/share/prtool"},
    {"", "/home/u", "/home/u/.local/share/prtool"},
    // A relative XDG_DATA_HOME is to be ignored.
    {"data", "/home/u", "/home/u/.local/share/prtool"},
    {nullptr, "", ""},
    {"", "relative", ""},
};

TEST(UserDataDir, FolderFollowsXdgDataHomeElseHome)
{
    for (const PathCase &c : kPathCases) {
        ScopedEnv home("HOME", QString::fromUtf8(c.home));
        // The variable goes through ScopedEnv first and is then unset, so the null rows have no
        // XDG_DATA_HOME at all rather than an empty one.
        ScopedEnv xdg("XDG_DATA_HOME", QString::fromUtf8(c.xdgDataHome ? c.xdgDataHome : ""));
        if (!c.xdgDataHome)
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(UserDataDirPath(), QString::fromUtf8(c.expected))
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " " << c.home;
    }
}

// Returns the permission and special bits (mask 07777) of path, for example 0700 for a private
// folder, or -1 when stat fails.
int ModeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

TEST(UserDataDir, MadePrivateWithItsParentsAndEntered)
{
    ScopedWorkDir start;
    const QString xdg = start.File("deep/data");
    ScopedEnv env("XDG_DATA_HOME", xdg);
    QString folder;
    QString error;
    // EnterUserDataDir reports the folder it chose and changes into it; on failure its error text
    // is streamed.
    ASSERT_TRUE(EnterUserDataDir(&folder, &error)) << error.toStdString();
    EXPECT_EQ(folder, xdg + "/prtool");
    EXPECT_EQ(QDir::currentPath(), QDir(folder).canonicalPath());
    // Every folder the call had to create, including the deep parent, gets mode 0700.
    for (const QString &made : {start.File("deep"), xdg, folder})
        EXPECT_EQ(ModeOf(made), 0700) << made.toStdString();

    // A second start finds it and leaves it (and what is in it) as it is.
    ASSERT_TRUE(QFile(folder + "/prtool.INI").open(QIODevice::WriteOnly));
    // The mode is widened to 0750 before the second call, so the check below shows that an
    // existing folder's mode is left as found.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    // Leaving the folder first makes the second call change directory again.
    QDir::setCurrent(start.Path());
    ASSERT_TRUE(EnterUserDataDir(&folder, &error)) << error.toStdString();
    EXPECT_EQ(QDir::currentPath(), QDir(folder).canonicalPath());
    EXPECT_EQ(ModeOf(folder), 0750);
    // The relative name resolves in the entered folder, so the file kept there is still found.
    EXPECT_TRUE(QFile::exists("prtool.INI"));
}

TEST(UserDataDir, FolderThatCannotBeMadeIsReportedAndCwdKept)
{
    ScopedWorkDir start;
    // A file where a folder of the path should be: refused even for root.
    ASSERT_TRUE(QFile(start.File("blocker")).open(QIODevice::WriteOnly));
    ScopedEnv env("XDG_DATA_HOME", start.File("blocker/data"));
    QString folder;
    QString error;
    EXPECT_FALSE(EnterUserDataDir(&folder, &error));
    // The error is the full folder path, then a colon and the system's text for the failure.
    EXPECT_EQ(error, start.File("blocker/data/prtool") + ": Not a directory");
    // The working directory stays where it was when entering fails.
    EXPECT_EQ(QDir::currentPath(), QDir(start.Path()).canonicalPath());

    // The folder's own name taken by a file.
    ScopedEnv env2("XDG_DATA_HOME", start.Path());
    // Here the parent exists but the name prtool itself is a file, which gives the same error with
    // the shorter path.
    ASSERT_TRUE(QFile(start.File("prtool")).open(QIODevice::WriteOnly));
    EXPECT_FALSE(EnterUserDataDir(&folder, &error));
    EXPECT_EQ(error, start.File("prtool") + ": Not a directory");
}

TEST(UserDataDir, ProfileOfTheStartedProgramIsInTheFolder)
{
    ScopedWorkDir start;
    ScopedEnv english("PRTOOL_SYSTEM_LOCALE_FILE", "/nonexistent");
    ScopedEnv env("XDG_DATA_HOME", start.File("data"));
    QString folder;
    QString error;
    // The folder is entered before InitInstance, so the start-up's relative profile and log land
    // in it.
    ASSERT_TRUE(EnterUserDataDir(&folder, &error)) << error.toStdString();

    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (auto *dlg = qobject_cast<CTamroToolDlg *>(QApplication::activeModalWidget())) {
            shown = true;
            dlg->reject();
        }
    });
    EXPECT_FALSE(theApp.InitInstance());
    g_MsgLog.Close();
    EXPECT_TRUE(shown);
    const QString canonical = QDir(folder).canonicalPath();
    // The profile path uses the folder's canonical form.
    EXPECT_EQ(QFileInfo(AppProfile().ProfilePath()).absolutePath(), canonical);
    // Writing a value is what makes the profile file exist on disk.
    EXPECT_TRUE(AppProfile().WriteProfileString("Test", "Key", "1"));
    EXPECT_TRUE(QFile::exists(folder + "/" + QFileInfo(AppProfile().ProfilePath()).fileName()));
    EXPECT_TRUE(QFile::exists(folder + "/error.log"));
    // The start folder holds no files: nothing went to the directory the test began in.
    EXPECT_EQ(QDir(start.Path()).entryList(QDir::Files), QStringList{});
}

// The program itself, as the desktop entry starts it.
TEST(UserDataDir, ProgramWithTheOptionWorksInTheFolder)
{
    QTemporaryDir temp;
    const QString start = temp.filePath("start");
    ASSERT_TRUE(QDir().mkpath(start));
    QProcess program;
    program.setWorkingDirectory(start);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // An XDG_DATA_HOME inside the temporary folder keeps the data folder out of the real home.
    env.insert("XDG_DATA_HOME", temp.filePath("xdg"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PRTOOL_BIN), {"--user-data-dir"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString folder = temp.filePath("xdg/prtool");
    const QString log = folder + "/error.log";
    // The same poll as the plain start: up to about ten seconds for the log to appear in the data
    // folder.
    for (int i = 0; i < 200 && !QFile::exists(log); ++i)
        program.waitForReadyRead(50);
    ASSERT_TRUE(QFile::exists(log));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    program.waitForFinished(5000);
    // It prints its working directory first.
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(),
              QDir(folder).canonicalPath());
    // The folder made for the option is private.
    EXPECT_EQ(ModeOf(folder), 0700);
    // Nothing was written to the directory the program was started in.
    EXPECT_TRUE(QDir(start).isEmpty());
}

TEST(UserDataDir, ProgramWithAFolderItCannotMakeSaysSoAndEnds)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QFile(temp.filePath("blocker")).open(QIODevice::WriteOnly));
    QProcess program;
    program.setWorkingDirectory(temp.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", temp.filePath("blocker"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PRTOOL_BIN), {"--user-data-dir"});
    // Without a usable folder the program ends by itself, so the test waits for it instead of
    // terminating it.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 1, the reason on standard error and nothing on standard output.
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()),
              "prtool: cannot use the data folder: " + temp.filePath("blocker/prtool") +
                  ": Not a directory\n");
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
    // Only the blocking file remains: no folder was made and no log written.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"blocker"});
}

} // namespace
