/*
 * Exercises the logo list that CProcess keeps in the global g_strLogoFiles: number assignment and
 * reuse, per-entry name, size and path, the 255-entry and 384 KB limits, profile keys refused for
 * lack of space, removal, the file dialog, images too large to convert, out-of-memory and profile
 * loading. The list, width limit, threshold, profile and dialog hook are shared globals, so the
 * fixture resets them around each test. Message boxes are caught by a recorder, and tests compare
 * their texts, icons and captions.
 */
#include "logo/protocol/Bmp2NV.h"
#include "tests/support/LargeImages.h"
#include "tests/logo/protocol/LogoFixtures.h"
#include "logo/jobs/LogoList.h"
#include "core/MsgCatalog.h"
#include "core/AppProfile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <new>

namespace {

class LogoListTest : public ::testing::Test {
protected:
    // Each test starts from an empty list, a 512-pixel width limit, threshold 128, a fresh profile
    // file in the work directory and no dialog hook.
    void SetUp() override
    {
        g_strLogoFiles = CLogoFiles{};
        g_nMaxWidth = 512;
        g_nThreshold = 128;
        AppProfile().m_bLogoInit = false;
        AppProfile().SetProfilePath(m_dir.File("prtool.INI"));
        SetLogoFileDialog(nullptr);
    }
    void TearDown() override
    {
        SetLogoFileDialog(nullptr);
        g_strLogoFiles = CLogoFiles{};
        AppProfile().m_bLogoInit = false;
    }

    // An image file of the given size (white PNG, a few hundred bytes).
    QString Image(int width, int height, const QString &name)
    {
        return SaveImage(MakeFlat(width, height, qRgb(255, 255, 255)), m_dir.File(name), "PNG");
    }
    QString Small(const QString &name) { return Image(8, 8, name); }

    // Copies the entry numbers in list order; they are right-aligned to three characters, so 1
    // reads as two spaces and 1.
    static QStringList Numbers()
    {
        QStringList out;
        for (const QString &no : std::as_const(g_strLogoFiles.m_arrNo))
            out << no;
        return out;
    }

    ScopedWorkDir m_dir;
    MessageRecorder m_messages;
};

TEST_F(LogoListTest, NumbersAreReusedLowestFirst)
{
    // Removed numbers are handed out again lowest first while new entries still go to the end, so
    // the list is not sorted by number: after removing 4 and 1, the next two additions get 1 and
    // then 4.
    CProcess process(g_strLogoFiles);
    const QString file = Small("a.png");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(process.AddFile(0, file));
    EXPECT_EQ(Numbers(), QStringList({"  1", "  2", "  3"}));

    process.RemoveFile(2);
    EXPECT_EQ(Numbers(), QStringList({"  1", "  3"}));
    ASSERT_TRUE(process.AddFile(0, file));
    ASSERT_TRUE(process.AddFile(0, file));
    EXPECT_EQ(Numbers(), QStringList({"  1", "  3", "  2", "  4"}));

    process.RemoveFile(4);
    process.RemoveFile(1);
    ASSERT_TRUE(process.AddFile(0, file));
    ASSERT_TRUE(process.AddFile(0, file));
    EXPECT_EQ(Numbers(), QStringList({"  3", "  2", "  1", "  4"}));
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  4 / 255");
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(LogoListTest, EntriesCarryNameSizeAndPath)
{
    CProcess process(g_strLogoFiles);
    // 600 x 100 counts as 5632 bytes (11 x 512 once shrunk to the 512 limit) and 100 x 10 as 208
    // (2 x 104); the 5840 total shows as 6 KB because kilobytes round up.
    const QString wide = Image(600, 100, "wide.png");
    const QString small = Image(100, 10, "small.png");
    ASSERT_TRUE(process.AddFile(0, wide));
    ASSERT_TRUE(process.AddFile(0, small));
    EXPECT_EQ(g_strLogoFiles.m_arrName, QStringList({"wide.png", "small.png"}));
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({wide, small}));
    EXPECT_EQ(g_strLogoFiles.m_arrSize,
              QStringList({QString::asprintf("%15d", 5632), QString::asprintf("%15d", 208)}));
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 5840);
    EXPECT_EQ(process.TotalBytes(), 5840);
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  2 / 255");
    EXPECT_EQ(g_strLogoFiles.m_strKByte, "  6 / 384 KByte");
}

// The expected bytes fit the shrunk width rounded up to a multiple of 8 times the shrunk height in
// whole 8-row bands: 600 x 100 shrinks to 512 x 85, 11 bands of 512; 100 x 10 is 104 x 2 bands; 1
// x 1 still costs one 8-wide band.
TEST(LogoEstimate, SizesShrinkToTheMaximumWidth)
{
    struct Case {
        int width, height, maxWidth, bytes;
    };
    const Case cases[] = {
        {600, 100, 512, 11 * 512}, // height 85
        {100, 10, 512, 2 * 104},   {512, 8, 512, 512}, {1, 1, 512, 8},
        {600, 100, 384, 8 * 384}, // height 64
        {5000, 1, 512, 0},        // shrinks to no rows
    };
    for (const Case &c : cases)
        EXPECT_EQ(EstimateRasterBytes(c.width, c.height, c.maxWidth), c.bytes)
            << c.width << "x" << c.height << " max " << c.maxWidth;
}

TEST(LogoTexts, KilobytesRoundUpAndFilesAreNamedAfterTheLastSeparator)
{
    EXPECT_EQ(FormatKByte(0, 384), "  0 / 384 KByte");
    EXPECT_EQ(FormatKByte(1024, 384), "  1 / 384 KByte");
    EXPECT_EQ(FormatKByte(1025, 384), "  2 / 384 KByte");
    EXPECT_EQ(FormatKByte(393216, 384), "384 / 384 KByte");
    EXPECT_EQ(FormatCount(7), "  7 / 255");
    EXPECT_EQ(FormatCount(255), "255 / 255");
    // The name is whatever follows the last slash or backslash, so mixed separators and spaces are
    // kept.
    EXPECT_EQ(FileNameOfPath("/home/kim/logo.bmp"), "logo.bmp");
    EXPECT_EQ(FileNameOfPath("C:\\Users\\kim\\logo one.bmp"), "logo one.bmp");
    EXPECT_EQ(FileNameOfPath("/mnt/c/x\\y.png"), "y.png");
    EXPECT_EQ(FileNameOfPath("plain.gif"), "plain.gif");
}

TEST_F(LogoListTest, The256thFileIsRefused)
{
    CProcess process(g_strLogoFiles);
    const QString file = Small("a.png");
    // 255 entries is the ceiling: the next addition returns false, shows message 43 and leaves 255
    // as the last number.
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(process.AddFile(0, file));
    EXPECT_EQ(g_strLogoFiles.m_strCount, "255 / 255");
    EXPECT_FALSE(process.AddFile(0, file));
    EXPECT_EQ(m_messages.Texts(), QStringList({MsgText(43)}));
    EXPECT_EQ(g_strLogoFiles.EntryCount(), 255);
    EXPECT_EQ(process.Count(), 255);
    EXPECT_EQ(g_strLogoFiles.m_arrNo.last(), "255");
}

TEST_F(LogoListTest, CapacityRefusals)
{
    CProcess process(g_strLogoFiles);
    // 512 x 6144 fills the 384 KB exactly; any more does not fit.
    ASSERT_TRUE(process.AddFile(0, Image(512, 6144, "full.png")));
    EXPECT_EQ(g_strLogoFiles.m_strKByte, "384 / 384 KByte");
    const QString small = Small("a.png");
    // 512 x 6144 is 512 x 768 bands, exactly 393216 bytes; a user addition (number 0) that does
    // not fit is refused with message 46 and not recorded.
    EXPECT_FALSE(process.AddFile(0, small));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, MsgText(46));
    EXPECT_EQ(process.Count(), 1);

    // From the profile: numbers kept for later, message 47 once, with a warning icon.
    m_messages.Clear();
    // Additions carrying a profile key are refused with message 47 only the first time; each key
    // is kept in m_nFailNo.
    EXPECT_FALSE(process.AddFile(4, small));
    EXPECT_FALSE(process.AddFile(6, small));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, MsgText(47));
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Warning);
    EXPECT_EQ(g_strLogoFiles.m_nFailCount, 2);
    EXPECT_EQ(g_strLogoFiles.m_nFailNo[0], 4);
    EXPECT_EQ(g_strLogoFiles.m_nFailNo[1], 6);
    EXPECT_EQ(process.RefusedCount(), 2);

    // Room again: the refused numbers go to the next additions.
    process.RemoveFile(1);
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 0);
    EXPECT_EQ(g_strLogoFiles.m_strKByte, "  0 / 384 KByte");
    // TakeRefused moves the kept keys into the free numbers, so the next additions use 4 and 6
    // first.
    process.TakeRefused();
    EXPECT_EQ(g_strLogoFiles.m_nFailCount, 0);
    EXPECT_EQ(process.FreeNumbers(), std::vector<int>({4, 6}));
    ASSERT_TRUE(process.AddFile(0, small));
    ASSERT_TRUE(process.AddFile(0, small));
    ASSERT_TRUE(process.AddFile(0, small));
    EXPECT_EQ(Numbers(), QStringList({"  4", "  6", "  3"}));

    // After a reset the first refusal is reported again.
    process.ResetList();
    m_messages.Clear();
    // 393216 bytes is exactly 384 KB in use without any file, so the next profile addition cannot
    // fit.
    process.SetTotalBytes(393216);
    EXPECT_FALSE(process.AddFile(9, small));
    EXPECT_EQ(m_messages.Texts(), QStringList({MsgText(47)}));
}

TEST_F(LogoListTest, ImageNumbersStayUnique)
{
    CProcess process(g_strLogoFiles);
    const QString small = Small("a.png");
    // Profile keys 1..4, key 2 refused for lack of space: entries 1, 3, 4.
    ASSERT_TRUE(process.AddFile(1, small));
    // Filling the total refuses key 2; 8 is the one 8 x 8 image's size, restoring the true total.
    process.SetTotalBytes(393216);
    EXPECT_FALSE(process.AddFile(2, small));
    process.SetTotalBytes(8);
    ASSERT_TRUE(process.AddFile(3, small));
    ASSERT_TRUE(process.AddFile(4, small));
    // Without taking the refused numbers the count would give 4 again.
    ASSERT_TRUE(process.AddFile(0, small));
    ASSERT_TRUE(process.AddFile(0, small));
    EXPECT_EQ(Numbers(), QStringList({"  1", "  3", "  4", "  2", "  5"}));
}

TEST_F(LogoListTest, RemovingMovesCentreFlagsWithTheirEntries)
{
    CProcess process(g_strLogoFiles);
    const QString small = Small("a.png");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(process.AddFile(0, small));
    g_strLogoFiles.m_nCenter = {};
    // Centre flags sit one slot after their entry's position; removing the first entry shifts
    // later flags down one, so the third entry's flag moves from slot 3 to 2 while slot 0 stays.
    g_strLogoFiles.m_nCenter[0] = 3;
    g_strLogoFiles.m_nCenter[3] = 1; // third entry centred
    process.RemoveFile(1);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 3);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[1], 0);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[2], 1);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[3], 0);
    // A number not in the list changes nothing.
    process.RemoveFile(77);
    EXPECT_EQ(process.Count(), 2);
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  2 / 255");
    // The total never goes below 0.
    g_strLogoFiles.m_nTotalBytes = 5;
    process.RemoveFile(2);
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 0);
    EXPECT_EQ(process.TotalBytes(), 0);
    process.SyncCount();
    EXPECT_EQ(process.Count(), 1);
}

TEST_F(LogoListTest, OpenFilesAddsTheChosenFilesUntilOneFails)
{
    CProcess process(g_strLogoFiles);
    const QString a = Small("a.png");
    const QString b = Small("b.png");
    const QString broken = m_dir.File("broken.png");
    WriteFileBytes(broken, "not a png");

    QStringList chosen;
    bool confirm = false;
    // The hook stands in for the file dialog: it fills the chosen paths and returns whether the
    // choice was confirmed.
    SetLogoFileDialog([&](QStringList &paths) {
        paths = chosen;
        return confirm;
    });
    chosen = {a, b};
    EXPECT_TRUE(process.OpenFiles()); // cancelled
    EXPECT_EQ(g_strLogoFiles.EntryCount(), 0);

    confirm = true;
    chosen = {};
    EXPECT_FALSE(process.OpenFiles()); // confirmed without a file

    chosen = {a, broken, b};
    // Adding stops at the first file that does not decode, with no message box; NotAdded keeps it
    // and every file after it.
    EXPECT_TRUE(process.OpenFiles());
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({a}));
    EXPECT_TRUE(m_messages.Texts().isEmpty());
    // The refused file and those after it, for the dialog to name.
    EXPECT_EQ(process.NotAdded(), QStringList({broken, b}));

    chosen = {b, a};
    EXPECT_TRUE(process.OpenFiles());
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({a, b, a}));
    EXPECT_EQ(Numbers(), QStringList({"  1", "  2", "  3"}));

    // With 254 entries, the second of three files is refused and the third not tried.
    for (int i = 3; i < 254; ++i)
        ASSERT_TRUE(process.AddFile(0, a));
    chosen = {a, b, a};
    EXPECT_TRUE(process.OpenFiles());
    EXPECT_EQ(g_strLogoFiles.EntryCount(), 255);
    EXPECT_EQ(m_messages.Texts(), QStringList({MsgText(43)}));
}

TEST_F(LogoListTest, AFileTooLargeToConvertIsNamedAndEndsTheChoice)
{
    CProcess process(g_strLogoFiles);
    const QString a = Small("a.png");
    const QString b = Small("b.png");
    const QString huge = m_dir.File("huge.png");
    // A header-only PNG of 60000 x 60000 pixels, 3600 megapixels against the 268 limit.
    WriteFileBytes(huge, PngHeaderOnly(60000, 60000, 1, 0));
    SetLogoFileDialog([&](QStringList &paths) {
        paths = {a, huge, b};
        return true;
    });
    EXPECT_TRUE(process.OpenFiles());
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({a}));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    const MessageRequest box = m_messages.Messages()[0];
    // The warning names the path, the size and the limit under the application's caption.
    EXPECT_EQ(box.text, huge + QStringLiteral("\nThe image is too large (60000 x 60000 pixels).\n"
                                              "At most 268 megapixels can be converted."));
    EXPECT_EQ(box.text, ImageTooLargeText(huge, QSize(60000, 60000)));
    EXPECT_EQ(box.icon, MsgIcon::Warning);
    EXPECT_EQ(box.caption, AppTitle());

    // Reset reads the profile through AddFile: the file is named, the keys
    // after it are still read.
    m_messages.Clear();
    AppProfile().WriteProfileString("LOGO", "Logofile1", huge);
    AppProfile().WriteProfileString("LOGO", "Logofile2", b);
    // Reload names the key-1 file and goes on to key 2, which keeps its key number.
    EXPECT_EQ(ReloadLogoListFromProfile(process), 2);
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({b}));
    EXPECT_EQ(Numbers(), QStringList({"  2"}));
    EXPECT_EQ(m_messages.Texts(), QStringList({ImageTooLargeText(huge, QSize(60000, 60000))}));
}

TEST_F(LogoListTest, AProfileFileTooLargeToConvertIsNamedWhereTheLoadingStops)
{
    const QString one = Small("one.png");
    const QString huge = m_dir.File("huge.jpg");
    WriteFileBytes(huge, JpegHeaderOnly(30000, 20000));
    AppProfile().WriteProfileString("LOGO", "Logofile1", one);
    AppProfile().WriteProfileString("LOGO", "Logofile2", huge);
    AppProfile().WriteProfileString("LOGO", "Logofile3", Small("three.png"));
    CProcess process(g_strLogoFiles);
    // The opening load names the 600-megapixel key 2 and stops there, so key 3 is never read.
    EXPECT_EQ(LoadLogoListFromProfile(process), 1);
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({one}));
    EXPECT_EQ(m_messages.Texts(), QStringList({ImageTooLargeText(huge, QSize(30000, 20000))}));
}

TEST(ImageTooLarge, TheRefusalSpeaksTheCataloguesLanguage)
{
    ScopedWorkDir dir;
    WriteFileBytes(dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    {
        ScopedEnv korean("PRTOOL_SYSTEM_LOCALE_FILE", dir.File("locale"));
        // The language comes from the locale file named by the environment when
        // SelectCatalogLanguage runs; leaving the scope does not switch it back.
        SelectCatalogLanguage();
    }
    // The catalogue chosen at start-up decides, not the system's locale now.
    EXPECT_TRUE(IsCatalogKorean());
    EXPECT_EQ(ImageTooLargeText(QStringLiteral("/scans/a4.tif"), QSize(20000, 15000)),
              QString::fromUtf8("/scans/a4.tif\n이미지가 너무 큽니다 (20000 x 15000 픽셀).\n"
                                "최대 268 메가픽셀까지 변환할 수 있습니다."));
    ScopedEnv english("PRTOOL_SYSTEM_LOCALE_FILE", QStringLiteral("/nonexistent"));
    SelectCatalogLanguage();
    EXPECT_FALSE(IsCatalogKorean());
    EXPECT_EQ(ImageTooLargeText(QStringLiteral("/scans/a4.tif"), QSize(20000, 15000)),
              QStringLiteral("/scans/a4.tif\nThe image is too large (20000 x 15000 pixels).\n"
                             "At most 268 megapixels can be converted."));
}

class FailingProcess : public CProcess {
public:
    FailingProcess() : CProcess(g_strLogoFiles) {}

protected:
    // Every append throws, to check that AddFile reports message 16 as an error and leaves count,
    // byte total and entries at 0.
    void AppendEntry(const QString &, const QString &, const QString &, const QString &) override
    {
        throw std::bad_alloc();
    }
};

TEST_F(LogoListTest, OutOfMemoryLeavesTheListAsItWas)
{
    FailingProcess process;
    EXPECT_FALSE(process.AddFile(0, Small("a.png")));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, MsgText(16));
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Error);
    EXPECT_EQ(process.Count(), 0);
    EXPECT_EQ(process.TotalBytes(), 0);
    EXPECT_EQ(g_strLogoFiles.EntryCount(), 0);
}

TEST_F(LogoListTest, ProfileLoadingStopsAtTheFirstKeyThatDoesNotDecode)
{
    const QString one = Small("one.png");
    const QString three = Image(16, 16, "three.png");
    AppProfile().WriteProfileString("LOGO", "Logofile1", one);
    AppProfile().WriteProfileString("LOGO", "Logofile3", three);
    CProcess process(g_strLogoFiles);
    // The opening load stops at the first missing key, here 2, so key 3 is never read.
    EXPECT_EQ(LoadLogoListFromProfile(process), 1);
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({one}));
    EXPECT_EQ(Numbers(), QStringList({"  1"}));
    EXPECT_TRUE(AppProfile().m_bLogoInit);
    EXPECT_EQ(g_strLogoFiles.m_nStored, 1);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 1);

    // Key 2 names a file deleted from disk: the opening lists image 1 only,
    // Reset lists 1 and 3 with their key numbers.
    AppProfile().WriteProfileString("LOGO", "Logofile2", m_dir.File("deleted.png"));
    // Reload skips the key whose file is gone and keeps key numbers, listing 1 and 3; the bytes
    // are 8 for the 8 x 8 image plus 32 for the 16 x 16 one.
    EXPECT_EQ(LoadLogoListFromProfile(process), 1);
    EXPECT_EQ(Numbers(), QStringList({"  1"}));
    EXPECT_EQ(ReloadLogoListFromProfile(process), 3);
    EXPECT_EQ(Numbers(), QStringList({"  1", "  3"}));
    EXPECT_EQ(g_strLogoFiles.m_arrPath, QStringList({one, three}));
    EXPECT_EQ(g_strLogoFiles.m_nStored, 3);
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  2 / 255");
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 8 + 32);

    // Key 1 does not decode: nothing is loaded and the flag is cleared.
    AppProfile().WriteProfileString("LOGO", "Logofile1", m_dir.File("gone.bmp"));
    // When key 1 fails, the opening load lists nothing, clears m_bLogoInit and shows no message.
    EXPECT_EQ(LoadLogoListFromProfile(process), 0);
    EXPECT_FALSE(AppProfile().m_bLogoInit);
    EXPECT_EQ(g_strLogoFiles.EntryCount(), 0);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 0);
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  0 / 255");
    EXPECT_EQ(g_strLogoFiles.m_strKByte, "  0 / 384 KByte");
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(LogoListTest, ProfileEntriesBeyondTheCapacityAreKeptForLater)
{
    // Each 512 x 6000 image takes 384000 bytes, so only one fits under 393216; keys 2 and 3 are
    // refused with a single message 47 and kept.
    const QString big = Image(512, 6000, "big.png");
    for (int k = 1; k <= 3; ++k)
        AppProfile().WriteProfileString("LOGO", QString::asprintf("Logofile%d", k), big);
    CProcess process(g_strLogoFiles);
    EXPECT_EQ(LoadLogoListFromProfile(process), 3);
    EXPECT_EQ(Numbers(), QStringList({"  1"}));
    EXPECT_EQ(m_messages.Texts(), QStringList({MsgText(47)}));
    EXPECT_EQ(g_strLogoFiles.m_nFailCount, 2);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 3);
}

TEST_F(LogoListTest, DefaultsAndTheNvNotice)
{
    // Model 2 limits the width to 384 pixels; model 7 gives 512 and restores threshold 128.
    SetLogoDefaults(2);
    EXPECT_EQ(g_nMaxWidth, 384);
    g_nThreshold = 40;
    SetLogoDefaults(7);
    EXPECT_EQ(g_nMaxWidth, 512);
    EXPECT_EQ(g_nThreshold, 128);
    CProcess process(g_strLogoFiles);
    EXPECT_EQ(g_strLogoFiles.m_nMaxKB, 384);

    struct Case {
        int model;
        const char *text;
        bool notice;
    };
    // The notice is due only for model 7 with more than 128 KB in use; other models and an empty
    // text never get it.
    const Case cases[] = {{7, "129 / 384 KByte", true},  {7, "128 / 384 KByte", false},
                          {7, "  0 / 384 KByte", false}, {1, "300 / 384 KByte", false},
                          {2, "129 / 384 KByte", false}, {7, "", false}};
    for (const Case &c : cases)
        EXPECT_EQ(NeedsNvNotice(c.model, c.text), c.notice) << c.model << " " << c.text;

    EXPECT_FALSE(ShowNvNoticeIfNeeded(7, "100 / 384 KByte"));
    EXPECT_TRUE(ShowNvNoticeIfNeeded(7, "200 / 384 KByte"));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, "PALDO-100 NV graphic memory size is 128Kbytes.");
    EXPECT_EQ(m_messages.Messages()[0].caption, "Notice");
    EXPECT_STREQ(kLogoFileFilter, "Image (*.bmp,*.jpg,*.png,*.gif,*.tiff)|*.bmp;*.jpg;*png;*.gif;*."
                                  "tiff|All Files(*.*)|*.*||");
}

} // namespace
