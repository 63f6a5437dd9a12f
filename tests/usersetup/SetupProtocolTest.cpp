/*
 * Tests of the setup protocol along both of its paths. Outgoing, SetupValues are turned by
 * BuildWriteFrame into one write frame, and no frame is made while the margin or the code has no
 * usable value. Incoming, bytes go one at a time into a SetupReplyParser, which yields
 * SetupRecords. DecodeReply turns each record into a DecodedReply (an lParam and a buffer), and
 * ApplyDecodedReply writes that onto SetupValues for a given model. ClearSetting, ApplyDefaults,
 * the code-page and receive-buffer lists and the test page pieces are checked as well.
 */
#include "usersetup/protocol/SetupProtocol.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Turns spaced hex text such as "1D 28" into its bytes by dropping the spaces before fromHex; an
// empty text gives an empty array, which the cases below use to mean "no frame".
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Each frame is the 1D 28 45 header, a two-byte little-endian count and then the function byte
// with its payload; the count covers the function byte too, so a request for 250 carries 02 00,
// then function 06, then FA.
TEST(SetupFrames, FixedFrames)
{
    EXPECT_EQ(SetupInFrame(), Hex("1D 28 45 03 00 01 49 4E"));
    EXPECT_EQ(SetupOutFrame(), Hex("1D 28 45 04 00 02 4F 55 54"));
    EXPECT_EQ(SetupRequestFrame(250), Hex("1D 28 45 02 00 06 FA"));
    EXPECT_EQ(AsbOffFrame(), Hex("1D 61 00"));
}

// Function 5 carries items: the margin as FA plus two little-endian bytes (300 = 0x012C gives 2C
// 01), then the code as FF, four little-endian bytes and 04; the count 0x0A is 1 + 3 + 6.
TEST(SetupFrames, MarginOnlyWritesMarginAndCode)
{
    SetupValues v;
    v.leftMargin = 300;
    v.customizeCode = QStringLiteral("0");
    EXPECT_EQ(BuildWriteFrame(v, {}).bytes, Hex("1D 28 45 0A 00 05 FA 2C 01 FF 00 00 00 00 04"));
    v.leftMargin = 512;
    // Offset 6 skips the five header bytes and the function byte; 512, the top of the range, still
    // fits the two bytes as 00 02.
    EXPECT_EQ(BuildWriteFrame(v, {}).bytes.mid(6, 3), Hex("FA 00 02"));
}

// A nullopt margin or an empty code means no value; missing lists the item numbers MissingForWrite
// should report, margin before code.
struct MissingCase {
    const char *name;
    std::optional<int> margin;
    const char *code;
    std::vector<int> missing;
};

class MissingForWriteTest : public ::testing::TestWithParam<MissingCase> {};

// The margin and the code go into every frame: without a value for either no
// frame is made, instead of one carrying 0 for it.
TEST_P(MissingForWriteTest, NoFrameWithoutMarginAndCode)
{
    SetupValues v;
    // Emulation is set so that a complete frame has an item ahead of the margin, CC 01 00 at
    // offset 6; the ZeroesGiven case shows that 0 and "0" count as given.
    v.emulation = 1;
    v.leftMargin = GetParam().margin;
    v.customizeCode = QString::fromLatin1(GetParam().code);
    EXPECT_EQ(MissingForWrite(v), GetParam().missing);
    const WriteFrame frame = BuildWriteFrame(v, {});
    if (GetParam().missing.empty())
        EXPECT_EQ(frame.bytes.mid(6, 3), Hex("CC 01 00"));
    else
        EXPECT_TRUE(frame.bytes.isEmpty());
}

// The last argument names each instance after its case, so a failure reads as, for example,
// Cases/MissingForWriteTest.NoFrameWithoutMarginAndCode/NoCode.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingForWriteTest,
    ::testing::Values(MissingCase{"Both", 300, "1A", {}}, MissingCase{"ZeroesGiven", 0, "0", {}},
                      MissingCase{"NoMargin", std::nullopt, "1A", {kSetLeftMargin}},
                      MissingCase{"NoCode", 300, "", {kSetCustomizeCode}},
                      MissingCase{
                          "Neither", std::nullopt, "", {kSetLeftMargin, kSetCustomizeCode}}),
    [](const ::testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

TEST(SetupFrames, MarginRange)
{
    // The range is 0 to 512 with both ends included; anything below 0 or above 512 is rejected.
    for (const int margin : {0, 1, 512})
        EXPECT_TRUE(IsLeftMarginInRange(margin)) << margin;
    for (const int margin : {-1, -5, 513, 65531})
        EXPECT_FALSE(IsLeftMarginInRange(margin)) << margin;
}

struct CodeCase {
    const char *text;
    // The code item a valid text must end the frame with; for an invalid text right(6) of the
    // empty frame is empty and equals Hex("").
    const char *item; // empty: no frame at all
};

class CustomizeCodeTest : public ::testing::TestWithParam<CodeCase> {};

// A code that is not up to 8 hexadecimal digits makes no frame, and the text
// stays as typed: 0 never goes out in its place.
TEST_P(CustomizeCodeTest, ItemOrNoFrameAndTheTextKept)
{
    SetupValues v;
    v.leftMargin = 0;
    v.customizeCode = QString::fromLatin1(GetParam().text);
    const QByteArray frame = BuildWriteFrame(v, {}).bytes;
    // The last six bytes are the code item: FF, the value in four little-endian bytes, then 04;
    // "1a2b" reads as 0x1A2B and goes out as 2B 1A 00 00.
    EXPECT_EQ(frame.right(6), Hex(GetParam().item));
    EXPECT_EQ(frame.isEmpty(), QByteArray(GetParam().item).isEmpty());
    // The margin is 0 and valid, so whether a frame is made depends on the code alone and must
    // match IsCustomizeCodeValid.
    EXPECT_EQ(IsCustomizeCodeValid(v.customizeCode), !frame.isEmpty());
    // BuildWriteFrame may write into v, as colorDensity shows below, but it must leave the typed
    // code untouched.
    EXPECT_EQ(v.customizeCode, QString::fromLatin1(GetParam().text));
}

// "XYZ" and "fi" hold characters that are not hex digits, and "123456789" has nine digits, one
// more than the eight that fit.
INSTANTIATE_TEST_SUITE_P(Codes, CustomizeCodeTest,
                         ::testing::Values(CodeCase{"1a2b", "FF 2B 1A 00 00 04"},
                                           CodeCase{"FFFFFFFF", "FF FF FF FF FF 04"},
                                           CodeCase{"XYZ", ""}, CodeCase{"fi", ""},
                                           CodeCase{"123456789", ""}));

TEST(SetupHex, HexToValue)
{
    EXPECT_EQ(HexToValue(QStringLiteral("1a2b")), 0x1A2Bu);
    EXPECT_EQ(HexToValue(QStringLiteral("0")), 0u);
    // An empty text reads as 0 rather than as no value, so the NoCode case above relies on
    // MissingForWrite to treat "" as missing.
    EXPECT_EQ(HexToValue(QStringLiteral("")), 0u);
    EXPECT_FALSE(HexToValue(QStringLiteral("G")));
    // Nine digits exceed 32 bits and give no value, while eight f digits give the largest value.
    EXPECT_FALSE(HexToValue(QStringLiteral("123456789")));
    EXPECT_EQ(HexToValue(QStringLiteral("ffffffff")), 0xFFFFFFFFu);
}

// Every item in the program's order with the encodings of the table.
TEST(SetupFrames, EveryItemInOrder)
{
    SetupValues v;
    v.upsidePrint = 1; // Disable FF
    v.fontSelect = 1;  // KOR 01
    v.kbOperation = 1; // Board Buzzer 01
    v.emulation = 1;   // STAR 01
    v.autoCut = 1;     // OFF 02
    v.kitchenBell = 1; // ON 01
    v.selfTest = 1;    // HexaDump 01
    v.density = 3;     // 03
    v.usbMode = 1;     // COM 02
    v.lcdPassword = 1; // Don't touch FF
    v.wifiKeep = 0;    // Enable 01 0A
    v.paperWidth = 1;  // 58 mm
    v.paperColumn = 1; // 32 Column: 03
    v.paperType = 1;   // 2Color 01 01; density without value: MEDIUM 55
    v.waterMark = 1;   // Enable 00 Image#
    v.imageNo = 5;
    v.cutPosition = 1; // ON 01 Lines
    v.lines = 7;
    v.drawerOnCut = 1; // Enable 00 01
    v.bellType = 5;    // DK2 code 5, times without value: 2
    v.codePage = 8;    // "16| PC1252"
    v.nvUserMemory = 2;
    v.nvGraphicMemory = 6;
    v.cutMode = 1;        // Full Cut 01 01
    v.printSpeed = 0;     // 220 DC 00
    v.boldKorean = 1;     // ON 00 01
    v.drawerSelfTest = 1; // Disable 01 01
    v.stopBits = 1;       // TWO 01 01
    v.receiveBuffer = 3;  // "04"
    v.leftMargin = 260;
    v.customizeCode = QStringLiteral("10");
    const WriteFrame frame = BuildWriteFrame(v, {});
    // Both flags report that the frame carries the stop bits and USB mode items, since both values
    // are set here.
    EXPECT_TRUE(frame.hasStopBits);
    EXPECT_TRUE(frame.hasUsbMode);
    // A paper type with no colorDensity makes BuildWriteFrame pick MEDIUM and store its index, 1,
    // back into v.
    EXPECT_EQ(v.colorDensity, 1);
    // Items run in the order of the comments above; every item is three bytes except the six-byte
    // code item at the end, and the receive buffer goes out as two digit characters, here "04".
    const QByteArray items = Hex("C5 FF 00 C3 01 00 C6 01 00 CC 01 00 CE 02 00 CD 01 00 CF 01 00"
                                 " D0 03 00 D2 02 00 D6 FF 00 C7 01 0A 03 03 00 74 01 01 76 55 00"
                                 " F2 00 05 F3 01 07 F4 00 01 F5 05 02 F6 10 00 01 02 00 02 06 00"
                                 " F7 01 01 F9 DC 00 F8 00 01 FB 01 01 FD 01 01 FC 30 34 FA 04 01"
                                 " FF 10 00 00 00 04");
    // The count byte is the item bytes plus the function byte; it fits one byte, so the high count
    // byte is 0.
    const int count = static_cast<int>(items.size()) + 1;
    EXPECT_EQ(frame.bytes, Hex("1D 28 45") + QByteArray(1, char(count)) + QByteArray(1, 0) +
                               QByteArray(1, 5) + items);
}

struct ItemCase {
    const char *name;
    void (*set)(SetupValues &);
    const char *item;
};

class SingleItemTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(SingleItemTest, WritesTheItemBeforeMarginAndCode)
{
    // Margin 0 and code "0" are always written and make up the frame's last nine bytes (three for
    // FA, six for FF), so only the item the case sets stays between them and the six leading
    // bytes.
    SetupValues v;
    v.leftMargin = 0;
    v.customizeCode = QStringLiteral("0");
    GetParam().set(v);
    // The list is what the receiveBuffer index picks from: index 0 gives "64", index 4 gives "8",
    // written padded as "08".
    const QByteArray bytes =
        BuildWriteFrame(v, {QStringLiteral("64"), QStringLiteral("32"), QStringLiteral("20"),
                            QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16")})
            .bytes;
    // An empty item means the case's setter added nothing to the frame, as for colorDensity or
    // bellTimes set alone.
    EXPECT_EQ(bytes.mid(6, bytes.size() - 6 - 9), Hex(GetParam().item));
}

INSTANTIATE_TEST_SUITE_P(
    Items, SingleItemTest,
    ::testing::Values(
        ItemCase{"Width80", [](SetupValues &v) { v.paperWidth = 0; }, "03 06 00"},
        ItemCase{"Width58Col30",
                 [](SetupValues &v) {
                     v.paperWidth = 1;
                     v.paperColumn = 0;
                 },
                 "03 02 00"},
        ItemCase{"Width58NoColumn", [](SetupValues &v) { v.paperWidth = 1; }, "03 06 00"},
        ItemCase{"BlackLight",
                 [](SetupValues &v) {
                     v.paperType = 0;
                     v.colorDensity = 0;
                 },
                 "74 01 00 76 46 00"},
        ItemCase{"DensityAloneNotWritten", [](SetupValues &v) { v.colorDensity = 2; }, ""},
        ItemCase{"WaterMarkOff", [](SetupValues &v) { v.waterMark = 0; }, "F2 00 00"},
        ItemCase{"CutOff", [](SetupValues &v) { v.cutPosition = 0; }, "F3 00 00"},
        ItemCase{"DrawerDisable", [](SetupValues &v) { v.drawerOnCut = 0; }, "F4 00 00"},
        ItemCase{"BellDk1Times5",
                 [](SetupValues &v) {
                     v.bellType = 4;
                     v.bellTimes = 4;
                 },
                 "F5 00 04"},
        ItemCase{"BellTimesAloneNotWritten", [](SetupValues &v) { v.bellTimes = 1; }, ""},
        ItemCase{"CodePageSpace", [](SetupValues &v) { v.codePage = 26; }, "F6 FE 00"},
        ItemCase{"Speed150", [](SetupValues &v) { v.printSpeed = 3; }, "F9 96 00"},
        ItemCase{"Partial", [](SetupValues &v) { v.cutMode = 0; }, "F7 00 01"},
        ItemCase{"BoldOff", [](SetupValues &v) { v.boldKorean = 0; }, "F8 01 01"},
        ItemCase{"SelfTestDrawerEnable", [](SetupValues &v) { v.drawerSelfTest = 0; }, "FB 00 01"},
        ItemCase{"StopOne", [](SetupValues &v) { v.stopBits = 0; }, "FD 00 01"},
        ItemCase{"Buffer64", [](SetupValues &v) { v.receiveBuffer = 0; }, "FC 36 34"},
        ItemCase{"Buffer20", [](SetupValues &v) { v.receiveBuffer = 2; }, "FC 32 30"},
        ItemCase{"FifthEntryTwoDigits", [](SetupValues &v) { v.receiveBuffer = 4; }, "FC 30 38"},
        ItemCase{"SixthEntry", [](SetupValues &v) { v.receiveBuffer = 5; }, "FC 31 36"},
        ItemCase{"WifiDisable", [](SetupValues &v) { v.wifiKeep = 1; }, "C7 00 0A"},
        ItemCase{"LcdReset", [](SetupValues &v) { v.lcdPassword = 0; }, "D6 00 00"},
        ItemCase{"FontStd", [](SetupValues &v) { v.fontSelect = 0; }, "C3 FF 00"},
        ItemCase{"UpsideEnable", [](SetupValues &v) { v.upsidePrint = 0; }, "C5 01 00"}),
    [](const ::testing::TestParamInfo<ItemCase> &info) { return std::string(info.param.name); });

TEST(SetupValuesTest, EmptyMeansNothingToWrite)
{
    // A default SetupValues has nothing set, so it counts as empty.
    SetupValues v;
    EXPECT_TRUE(v.IsEmpty());
    v.imageNo = 9; // Image# and Lines alone do not count
    v.lines = 3;
    EXPECT_TRUE(v.IsEmpty());
    v.leftMargin = 1;
    EXPECT_FALSE(v.IsEmpty());
    v.leftMargin = 0;
    v.customizeCode = QStringLiteral("1");
    EXPECT_FALSE(v.IsEmpty());
    v.customizeCode = QStringLiteral("0");
    // Margin 0 together with code "0" still counts as empty, yet density 0 right after makes it
    // non-empty, so a zero value counts for that field.
    EXPECT_TRUE(v.IsEmpty()); // margin 0 and code "0" alone
    v.density = 0;
    EXPECT_FALSE(v.IsEmpty());
}

TEST(SetupLists, ReceiveBufferEntriesAndCodePages)
{
    EXPECT_TRUE(IsReceiveBufferEntry(QStringLiteral("8")));
    EXPECT_TRUE(IsReceiveBufferEntry(QStringLiteral("64")));
    EXPECT_FALSE(IsReceiveBufferEntry(QStringLiteral("128")));
    EXPECT_FALSE(IsReceiveBufferEntry(QStringLiteral("4K")));
    // Only entries of the list count; "128", "4K" and an empty text do not.
    EXPECT_FALSE(IsReceiveBufferEntry(QString()));
    EXPECT_EQ(CodePageList().size(), 27);
    EXPECT_EQ(CodePageNumber(QStringLiteral("16| PC1252 (Windows CP)")), 16);
    // CodePageNumber reads the number before the bar, and CodePageIndex maps a page number back to
    // its list position, giving -1 for a number the list lacks, such as 15.
    EXPECT_EQ(CodePageIndex(254), 26);
    EXPECT_EQ(CodePageIndex(15), -1);
}

// ---- the reply parser ----

QByteArray Record(const char *number, const char *text)
{
    // One reply record as the fake printer sends it: the 7' header, the number in digits, the 0x1F
    // separator, the text and a closing NUL.
    return QByteArray("7'") + number + '\x1f' + text + QByteArray(1, '\0');
}

// cuts must be ascending and no larger than the stream; equal cuts give an empty piece, and the
// bytes of every piece go into the same parser one at a time.
std::vector<SetupRecord> FeedAll(const QByteArray &stream, const std::vector<int> &cuts)
{
    SetupReplyParser parser;
    std::vector<SetupRecord> records;
    int from = 0;
    std::vector<int> bounds = cuts;
    bounds.push_back(static_cast<int>(stream.size()));
    for (const int to : bounds) {
        // Each piece arrives on its own; the parser keeps its state across them.
        for (int i = from; i < to; ++i) {
            SetupRecord record;
            // Feed returns true only when a record has just been finished, and then record holds
            // it.
            if (parser.Feed(static_cast<std::uint8_t>(stream.at(i)), record))
                records.push_back(record);
        }
        from = to;
    }
    return records;
}

TEST(SetupParser, EverySplitGivesTheSameRecords)
{
    // The stream opens with a nine-byte block holding NULs, so its length is passed explicitly;
    // "7x" has the header's first byte only and must yield nothing.
    const QByteArray stream = QByteArray("\x10\x00\x00\x0fnoise", 9) + Record("242", "15") +
                              Record("250", "200") + QByteArray("7x") + Record("2420", "0") +
                              Record("255", "4660");
    const std::vector<SetupRecord> whole = FeedAll(stream, {});
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[0].number, 242);
    EXPECT_EQ(whole[0].text, QByteArray("15"));
    EXPECT_EQ(whole[1].number, 250);
    EXPECT_EQ(whole[2].number, 242); // the fourth digit is ignored
    EXPECT_EQ(whole[3].text, QByteArray("4660"));
    // a takes every position and b every third position from a, so splits fall inside headers,
    // numbers, separators and texts.
    for (int a = 0; a <= stream.size(); ++a) {
        for (int b = a; b <= stream.size(); b += 3) {
            const std::vector<SetupRecord> split = FeedAll(stream, {a, b});
            ASSERT_EQ(split.size(), whole.size()) << a << "," << b;
            for (size_t i = 0; i < split.size(); ++i) {
                EXPECT_EQ(split[i].number, whole[i].number);
                EXPECT_EQ(split[i].text, whole[i].text);
            }
        }
    }
}

TEST(SetupParser, OverlongTextDropsTheRecordOnly)
{
    // 100 text characters drop the record while 99 still fit, and the record that follows is read
    // normally.
    const QByteArray stream = Record("250", QByteArray(100, '1').constData()) + Record("3", "6");
    const std::vector<SetupRecord> records = FeedAll(stream, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, 3);
    const std::vector<SetupRecord> fits =
        FeedAll(Record("250", QByteArray(99, '1').constData()), {});
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0].text.size(), 99);
}

class CutRecordTest : public ::testing::TestWithParam<const char *> {};

// A record cut off anywhere after its header, followed by the next record, is
// dropped: the next one is read whole and nothing of the two is joined.
TEST_P(CutRecordTest, DroppedNotJoined)
{
    // Every cut text starts with a full header, so the parser is always inside a record when the
    // next 7' arrives.
    const QByteArray cut(GetParam());
    const QByteArray stream = cut + Record("251", "1") + Record("3", "6");
    for (int a = 0; a <= stream.size(); ++a) {
        // A single cut at every position, including 0 and the end, must give the same two records.
        const std::vector<SetupRecord> records = FeedAll(stream, {a});
        ASSERT_EQ(records.size(), 2u) << a;
        EXPECT_EQ(records[0].number, 251);
        EXPECT_EQ(records[0].text, QByteArray("1"));
        EXPECT_EQ(records[1].number, 3);
        EXPECT_EQ(records[1].text, QByteArray("6"));
    }
}

// The literals are split after \x1f because a following hex digit such as 1 or 2 would otherwise
// become part of the escape.
INSTANTIATE_TEST_SUITE_P(Cuts, CutRecordTest,
                         ::testing::Values("7'", "7'2", "7'25", "7'250", "7'250\x1f",
                                           "7'250\x1f"
                                           "1",
                                           "7'250\x1f"
                                           "17",
                                           "7'245\x1f"
                                           "2"));

TEST(SetupParser, NumberWrapsModulo256)
{
    // Record numbers are kept as one byte, so 300 comes out as 44.
    const std::vector<SetupRecord> records = FeedAll(Record("300", "1"), {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, 300 % 256);
}

struct DecodeCase {
    int number;
    const char *text;
    // The lParam and buffer fields hold the message DecodeReply should produce for the number and
    // text.
    long long lParam; // -1: no message
    const char *buffer;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Message)
{
    const DecodeCase &c = GetParam();
    const std::optional<DecodedReply> reply =
        DecodeReply({static_cast<std::uint8_t>(c.number), QByteArray(c.text)});
    if (c.lParam < 0) {
        EXPECT_FALSE(reply);
        return;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->lParam, c.lParam);
    EXPECT_EQ(reply->buffer, QByteArray(c.buffer));
}

// Some texts split into an lParam and a buffer: 242 "15" gives 2 with "5", read by
// ApplyDecodedReply below as watermark on with image 5, while 245 "13" gives 0x31 with "3".
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(
        DecodeCase{1, "5", 4, ""}, DecodeCase{1, "2", 1, ""}, DecodeCase{1, "9", 0, ""},
        DecodeCase{2, "1", 0, ""}, DecodeCase{2, "6", 5, ""}, DecodeCase{2, "7", 6, ""},
        DecodeCase{3, "2", 2, ""}, DecodeCase{3, "3", 3, ""}, DecodeCase{3, "6", 1, ""},
        DecodeCase{3, "9", -1, ""}, DecodeCase{116, "1", 1, ""}, DecodeCase{116, "257", 2, ""},
        DecodeCase{116, "2", -1, ""}, DecodeCase{118, "100", 0, "100"},
        DecodeCase{242, "15", 2, "5"}, DecodeCase{242, "0", 1, ""}, DecodeCase{242, "x", -1, ""},
        DecodeCase{243, "112", 2, "12"}, DecodeCase{244, "1", 2, ""}, DecodeCase{247, "0", 1, ""},
        DecodeCase{248, "7", -1, ""}, DecodeCase{245, "13", 0x31, "3"},
        DecodeCase{246, "16", 2, "16"}, DecodeCase{249, "220", 1, "220"},
        DecodeCase{250, "14", 1, "14"}, DecodeCase{251, "1", 2, ""}, DecodeCase{251, "0", 1, ""},
        DecodeCase{252, "64", 64, ""}, DecodeCase{252, "04", 4, ""}, DecodeCase{252, "4", 4, ""},
        DecodeCase{252, "48", 4, ""}, DecodeCase{252, "480", -1, ""}, DecodeCase{252, "8", -1, ""},
        DecodeCase{253, "0", 1, ""}, DecodeCase{253, "1", 2, ""}, DecodeCase{255, "4660", 4660, ""},
        DecodeCase{254, "1", -1, ""}));

// Answers that are not a number, or a number the table does not list, are no
// answer: no message goes out, so nothing takes a default in their place.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, DecodeTest,
    ::testing::Values(
        DecodeCase{1, "", -1, ""}, DecodeCase{2, "x", -1, ""}, DecodeCase{251, "?", -1, ""},
        DecodeCase{253, "", -1, ""}, DecodeCase{253, "2", -1, ""}, DecodeCase{1, "2x", -1, ""},
        DecodeCase{3, "6x", -1, ""}, DecodeCase{118, "", -1, ""}, DecodeCase{118, "7O", -1, ""},
        DecodeCase{242, "1x", -1, ""}, DecodeCase{242, "1256", -1, ""}, DecodeCase{243, "", -1, ""},
        DecodeCase{244, "", -1, ""}, DecodeCase{245, "", -1, ""}, DecodeCase{245, "?2", -1, ""},
        DecodeCase{246, "15", -1, ""}, DecodeCase{246, "", -1, ""},
        DecodeCase{246, "1234567890123456789", -1, ""}, DecodeCase{249, "fast", -1, ""},
        DecodeCase{250, "", -1, ""}, DecodeCase{250, "5999", -1, ""},
        DecodeCase{250, "12345", -1, ""}, DecodeCase{250, "1 4", -1, ""},
        DecodeCase{252, "4x", -1, ""}, DecodeCase{255, "", -1, ""}, DecodeCase{255, "12ab", -1, ""},
        DecodeCase{255, "4294967296", -1, ""}, DecodeCase{247, "-1", -1, ""}));

// The readings' fall-backs stay for numbers: what the table gives a number
// it does not name one by one.
INSTANTIATE_TEST_SUITE_P(NumbersWithFallBacks, DecodeTest,
                         ::testing::Values(DecodeCase{1, "1", 0, ""}, DecodeCase{251, "0", 1, ""},
                                           DecodeCase{251, "7", 1, ""},
                                           DecodeCase{118, "85", 0, "85"},
                                           DecodeCase{242, "1", 2, ""},
                                           DecodeCase{250, "2000", 1, "2000"},
                                           DecodeCase{255, "4294967295", 4294967295LL, ""},
                                           DecodeCase{245, "2", 0x32, ""}));

TEST(SetupApply, RepliesBecomeValues)
{
    SetupValues v;
    // A failed ASSERT_TRUE inside the lambda returns from the lambda only, so the test goes on and
    // later checks may fail too; model 1 is the default.
    const auto apply = [&](int number, const char *text, int model = 1) {
        const std::optional<DecodedReply> r =
            DecodeReply({static_cast<std::uint8_t>(number), QByteArray(text)});
        ASSERT_TRUE(r);
        ApplyDecodedReply(v, *r, model);
    };
    apply(242, "15");
    EXPECT_EQ(v.waterMark, 1);
    EXPECT_EQ(v.imageNo, 5);
    apply(250, "200");
    // A margin text of two or more digits is read as its first digit for the high byte and the
    // rest for the low byte: "200" gives 2*256 + 0 = 512, "14" gives 260, "1255" gives 511; a
    // single digit such as "7" is the value itself.
    EXPECT_EQ(v.leftMargin, 512);
    apply(250, "14");
    EXPECT_EQ(v.leftMargin, 260);
    apply(250, "1255");
    EXPECT_EQ(v.leftMargin, 255 + 256);
    apply(250, "7");
    EXPECT_EQ(v.leftMargin, 7);
    apply(116, "257");
    apply(118, "100");
    EXPECT_EQ(v.paperType, 1);
    EXPECT_EQ(v.colorDensity, 2);
    apply(3, "6");
    EXPECT_EQ(v.paperWidth, 0);
    EXPECT_EQ(v.paperColumn, -1);
    apply(3, "3");
    EXPECT_EQ(v.paperColumn, 1);
    apply(245, "53");
    EXPECT_EQ(v.bellType, 5);
    EXPECT_EQ(v.bellTimes, 2);
    apply(245, "9");
    EXPECT_EQ(v.bellType, 4);
    EXPECT_EQ(v.bellTimes, -1);
    apply(246, "99");
    EXPECT_EQ(v.codePage, 25);
    apply(255, "6699");
    // 6699 is 0x1A2B, and the code is stored as upper-case hex text.
    EXPECT_EQ(v.customizeCode, QStringLiteral("1A2B"));
    apply(249, "150", 1);
    // On model 1 a speed reply leaves printSpeed without a value; model 6 takes 150 as index 3,
    // and an unlisted 999 falls back to 0.
    EXPECT_EQ(v.printSpeed, -1);
    apply(249, "150", 6);
    EXPECT_EQ(v.printSpeed, 3);
    apply(249, "999", 6);
    EXPECT_EQ(v.printSpeed, 0);
    apply(253, "1");
    EXPECT_EQ(v.stopBits, 1);
    apply(248, "0");
    EXPECT_EQ(v.boldKorean, 1);
}

// A setting that did not answer goes back to no value, and only that one.
TEST(SetupApply, ClearingASettingLeavesTheOthers)
{
    SetupValues read;
    ApplyDefaults(read, false);
    read.customizeCode = QStringLiteral("1A");
    read.leftMargin = 300;
    SetupValues v = read;
    // On model 6 every asked-for setting is cleared, so only imageNo, lines and the three settings
    // never asked for keep their values.
    for (const int number : SerialGetOrder())
        ClearSetting(v, number, 6);
    SetupValues none;
    none.imageNo = read.imageNo;
    none.lines = read.lines;
    none.kbOperation = read.kbOperation; // never asked for
    none.fontSelect = read.fontSelect;
    none.upsidePrint = read.upsidePrint;
    EXPECT_EQ(v, none);
    v = read;
    // On model 1 clearing print speed changes nothing, and clearing the margin leaves the code as
    // it was.
    ClearSetting(v, kSetPrintSpeed, 1); // a reply sets it only on models 5 and 6
    EXPECT_EQ(v, read);
    ClearSetting(v, kSetLeftMargin, 1);
    EXPECT_FALSE(v.leftMargin.has_value());
    EXPECT_EQ(v.customizeCode, QStringLiteral("1A"));
}

TEST(SetupDefaults, DefaultKeepsTheNewOptions)
{
    SetupValues v;
    v.emulation = 1;
    v.density = 2;
    // Values already set by hand survive the defaults, while the unset ones take the values
    // checked below.
    ApplyDefaults(v, false);
    EXPECT_EQ(v.emulation, 1);
    EXPECT_EQ(v.density, 2);
    EXPECT_EQ(v.receiveBuffer, 3);
    EXPECT_EQ(v.drawerSelfTest, 1);
    EXPECT_EQ(v.bellTimes, 2);
    EXPECT_EQ(v.nvGraphicMemory, 6);
    // With true, receiveBuffer and drawerSelfTest change even though the first call already set
    // them, so that variant overrides those two.
    ApplyDefaults(v, true);
    EXPECT_EQ(v.receiveBuffer, 2);
    EXPECT_EQ(v.drawerSelfTest, 0);
}

TEST(SetupTestPage, PiecesAndKoreanLine)
{
    const std::vector<QByteArray> english = TestPagePieces(false);
    const std::vector<QByteArray> korean = TestPagePieces(true);
    // The Korean page has exactly one piece more than the English one.
    EXPECT_EQ(korean.size(), english.size() + 1);
    EXPECT_EQ(english.front(), Hex("1B 40"));
    EXPECT_EQ(english[1].size(), 32);
    EXPECT_EQ(english.back(), Hex("1B 69"));
    QByteArray all;
    for (const QByteArray &piece : english)
        all += piece;
    // The total length of the English pieces must equal this fixed sum, which includes five
    // repeated groups of 7 + 11 + 7 + 11 bytes.
    EXPECT_EQ(all.size(), 2 + 32 + 5 * (7 + 11 + 7 + 11) + 2 + 128 + 2 + 2 + 2 + 6 + 2);
}

} // namespace
