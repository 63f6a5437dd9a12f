/*
 * Checks IniFile on profiles as the Windows tool writes them, and checks where AppProfile places
 * its profile. Lookups ignore case in section and key names and trim spaces around values. A write
 * changes a key's value where it stands, adds a new key after its section's last non-blank line,
 * or adds a new section at the end. It keeps every other byte and each line's own ending. Input
 * that could not be read back unchanged is refused, and the file stays as it was.
 */
#include "core/IniFile.h"
#include "core/AppProfile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// A profile as the Windows tool leaves it: CRLF, backslashes in paths, keys
// and sections in mixed case, a comment and blank lines.
const QByteArray kWindowsProfile = "[DEVICELIST]\r\n"
                                   "Device1=PALDO-100 S\r\n"
                                   "\r\n"
                                   "[Logo]\r\n"
                                   "LOGOFILE1=C:\\Users\\kim\\logo one.bmp\r\n"
                                   "logofile2=D:\\img\\\xEB\xA1\x9C\xEA\xB3\xA0.png\r\n"
                                   "; a comment=not a key\r\n"
                                   "\r\n"
                                   "[USER]\r\n"
                                   "R_BUF_SZ0 = 64 \r\n";

TEST(Profile, ReadsWindowsProfileUnchanged)
{
    ScopedWorkDir dir;
    const QString path = dir.File("prtool.INI");
    WriteFileBytes(path, kWindowsProfile);
    IniFile ini(path);

    // "LOGO" and "Logofile1" find "[Logo]" and "LOGOFILE1"; the value keeps its backslashes and
    // inner space.
    EXPECT_EQ(ini.GetString("LOGO", "Logofile1"), "C:\\Users\\kim\\logo one.bmp");
    EXPECT_EQ(ini.GetString("logo", "LOGOFILE2"), QString::fromUtf8("D:\\img\\로고.png"));
    // The line "R_BUF_SZ0 = 64 " reads as "64": spaces around the name and the value are dropped.
    EXPECT_EQ(ini.GetString("User", "r_buf_sz0"), "64");
    EXPECT_EQ(ini.GetString("DEVICELIST", "Device1"), "PALDO-100 S");
    EXPECT_EQ(ini.GetString("LOGO", "Logofile3", "none"), "none");
    EXPECT_EQ(ini.GetString("NOSECTION", "x"), "");
    // A comment line is never a key, even though it holds '='.
    EXPECT_EQ(ini.GetString("LOGO", "; a comment"), "");
}

TEST(Profile, KeyNamesListOneSectionAsWritten)
{
    ScopedWorkDir dir;
    const QString path = dir.File("prtool.INI");
    WriteFileBytes(path, kWindowsProfile);
    const IniFile ini(path);

    // The section is found without regard to case; comments, blank lines
    // and the next section's keys are not keys of it.
    EXPECT_EQ(ini.KeyNames("LOGO"), (QList<QString>{"LOGOFILE1", "logofile2"}));
    EXPECT_EQ(ini.KeyNames("user"), (QList<QString>{"R_BUF_SZ0"}));
    EXPECT_TRUE(ini.KeyNames("FWDN15").isEmpty());
    EXPECT_TRUE(IniFile(dir.File("missing.INI")).KeyNames("LOGO").isEmpty());
}

TEST(Profile, WritesKeepEveryOtherByte)
{
    ScopedWorkDir dir;
    const QString path = dir.File("prtool.INI");
    WriteFileBytes(path, kWindowsProfile);
    IniFile ini(path);

    // The existing line keeps its written key name "logofile2"; only the value after '=' changes.
    ASSERT_TRUE(ini.WriteString("logo", "LogoFile2", "E:\\new.bmp"));
    // A new key is written as the caller spelled it, right after the comment that ends the section
    // and before the blank line ahead of [USER].
    ASSERT_TRUE(ini.WriteString("LOGO", "Logofile3", "E:\\three.bmp"));
    QByteArray expected = kWindowsProfile;
    expected.replace("logofile2=D:\\img\\\xEB\xA1\x9C\xEA\xB3\xA0.png", "logofile2=E:\\new.bmp");
    expected.replace("; a comment=not a key\r\n",
                     "; a comment=not a key\r\nLogofile3=E:\\three.bmp\r\n");
    EXPECT_EQ(ReadFileBytes(path), expected);

    ASSERT_TRUE(ini.DeleteKey("LOGO", "LOGOFILE1"));
    EXPECT_EQ(ini.GetString("LOGO", "Logofile1", "gone"), "gone");
    EXPECT_EQ(ini.GetString("LOGO", "Logofile3"), "E:\\three.bmp");
    EXPECT_FALSE(ReadFileBytes(path).contains("logo one"));
    EXPECT_TRUE(ReadFileBytes(path).contains("[DEVICELIST]\r\nDevice1=PALDO-100 S\r\n"));
}

TEST(Profile, WriteCreatesFileAndSections)
{
    ScopedWorkDir dir;
    const QString path = dir.File("new.INI");
    IniFile ini(path);
    EXPECT_EQ(ini.GetString("USER", "R_BUF_SZ0", "dflt"), "dflt");
    // The first write creates the missing file with "\r\n" endings. The new section [FWDN20] goes
    // at the end. R_BUF_SZ1 later joins [USER] after R_BUF_SZ0 and before [FWDN20].
    ASSERT_TRUE(ini.WriteString("USER", "R_BUF_SZ0", "64"));
    ASSERT_TRUE(ini.WriteString("FWDN20", "FILE", "/home/u/fw.bin"));
    ASSERT_TRUE(ini.WriteString("USER", "R_BUF_SZ1", "32"));
    EXPECT_EQ(ReadFileBytes(path),
              "[USER]\r\nR_BUF_SZ0=64\r\nR_BUF_SZ1=32\r\n[FWDN20]\r\nFILE=/home/u/fw.bin\r\n");
    // Deleting what is not there changes nothing.
    ASSERT_TRUE(ini.DeleteKey("LOGO", "Logofile1"));
    ASSERT_TRUE(ini.DeleteKey("USER", "nothing"));
    EXPECT_EQ(ini.GetString("USER", "R_BUF_SZ1"), "32");
}

TEST(Profile, LfFileStaysLf)
{
    ScopedWorkDir dir;
    const QString path = dir.File("lf.INI");
    WriteFileBytes(path, "[A]\nk=1\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("a", "j", "2"));
    EXPECT_EQ(ReadFileBytes(path), "[A]\nk=1\nj=2\n");
}

// A hand-edited profile may mix line endings: every line that is not
// written keeps its own, and a file that ends without one gets the file's.
TEST(Profile, MixedLineEndingsKeptLineByLine)
{
    ScopedWorkDir dir;
    const QString path = dir.File("mixed.INI");
    const QByteArray mixed = "[LOGO]\r\nA=1\nB=2\r\n[USER]\nC=3";
    WriteFileBytes(path, mixed);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("LOGO", "A", "9"));
    EXPECT_EQ(ReadFileBytes(path), "[LOGO]\r\nA=9\nB=2\r\n[USER]\nC=3");
    // The unterminated last line C=3 first gets "\r\n", and then D=4 is added with the same
    // ending.
    ASSERT_TRUE(ini.WriteString("USER", "D", "4"));
    EXPECT_EQ(ReadFileBytes(path), "[LOGO]\r\nA=9\nB=2\r\n[USER]\nC=3\r\nD=4\r\n");
    ASSERT_TRUE(ini.WriteString("NEW", "E", "5"));
    EXPECT_TRUE(ReadFileBytes(path).startsWith("[LOGO]\r\nA=9\nB=2\r\n[USER]\nC=3\r\nD=4\r\n"));
    // Removing B takes its own line ending with it; the lines around it keep theirs.
    ASSERT_TRUE(ini.DeleteKey("LOGO", "B"));
    EXPECT_TRUE(ReadFileBytes(path).startsWith("[LOGO]\r\nA=9\n[USER]\nC=3\r\n"));
    EXPECT_EQ(ini.GetString("logo", "a"), "9");
    EXPECT_EQ(ini.GetString("new", "e"), "5");
}

// A value with a line break would add lines of its own (a file name may hold
// one), a key with '=' would be read as another key: refused, file untouched.
TEST(Profile, WhatCannotReadBackIsRefused)
{
    // Refused cases, in order: a value with '\n' or '\r', a key holding '=', a section holding ']'
    // or '\n', a blank key, and keys starting with ';' or '['.
    ScopedWorkDir dir;
    const QString path = dir.File("prtool.INI");
    WriteFileBytes(path, kWindowsProfile);
    IniFile ini(path);
    const struct {
        const char *section, *key, *value;
    } refused[] = {
        {"LOGO", "LOGOFILE1", "/tmp/a\n[USER]\nR_BUF_SZ0=99.bmp"},
        {"LOGO", "LOGOFILE1", "a\rb"},
        {"LOGO", "Device1=x", "1"},
        {"LOGO]x", "k", "1"},
        {"LO\nGO", "k", "1"},
        {"LOGO", " ", "1"},
        {"LOGO", "; note", "1"},
        {"LOGO", "[k", "1"},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(ini.WriteString(r.section, r.key, r.value)) << r.key << " " << r.value;
        EXPECT_EQ(ReadFileBytes(path), kWindowsProfile) << r.key << " " << r.value;
    }
    // The value that the first refused write tried to replace still reads back unchanged.
    EXPECT_EQ(ini.GetString("USER", "R_BUF_SZ0"), "64");
}

TEST(Profile, AppProfileFollowsWorkingDirectory)
{
    QString first, second;
    {
        // ScopedWorkDir makes its directory current, and SetUpProfile puts prtool.INI in the
        // canonical current directory. The second call, made in a new directory, moves the shared
        // AppProfile there, so the key written first is not found.
        ScopedWorkDir dir;
        AppProfile().SetUpProfile("prtool");
        first = AppProfile().ProfilePath();
        EXPECT_EQ(first, QDir(dir.Path()).canonicalPath() + "/prtool.INI");
        AppProfile().WriteProfileString("LOGO", "Logofile1", "a.bmp");
        EXPECT_TRUE(QFile::exists(dir.File("prtool.INI")));
    }
    {
        ScopedWorkDir dir;
        AppProfile().SetUpProfile("prtool");
        second = AppProfile().ProfilePath();
        EXPECT_EQ(AppProfile().GetProfileString("LOGO", "Logofile1"), "");
    }
    EXPECT_NE(first, second);
}

} // namespace
