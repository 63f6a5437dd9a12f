/*
 * Checks the pure protocol functions: the 35-byte record's layout and round trip, conversion from
 * texts to records and from records to row texts, which datagrams count as printer replies or as
 * answers to a set, finding a record among other bytes, and the small DHCP, port, firmware and USB
 * helpers. Records are written as hex; Reply puts 22 field bytes between the lead and code bytes
 * and the eight zero bytes before the trail. The last test runs under a comma-decimal LC_NUMERIC
 * to show that firmware versions are read the same way in any language.
 */
#include "netcfg/protocol/Eth2Protocol.h"
#include "tests/support/CommaLocale.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *text)
{
    // Every byte literal in these tests goes through this, two hex digits per byte.
    return QByteArray::fromHex(QByteArray(text));
}

// A reply as a printer sends it.
QByteArray Reply(const char *ipPortEtc)
{
    // 3 + 22 + 8 + 2 = 35 bytes, so a caller must pass exactly 22 field bytes, that is 44 hex
    // digits.
    return Hex("AAAA01") + Hex(ipPortEtc) + QByteArray(8, '\0') + Hex("5555");
}

TEST(Eth2Record, LayoutIsThirtyFiveBytesBigEndian)
{
    Eth2NetRecord record;
    record.code = kEth2Set;
    record.ip[0] = 192;
    record.SetPort(6001);
    record.model = kEth2ModelPaldo;
    const QByteArray bytes = record.ToBytes();
    // Offsets: lead bytes 0 and 1, code at 2, IP from 3, port big-endian at 22 and 23, model at
    // 24, trail in the last two. For example, 6001 is written as 17 71.
    ASSERT_EQ(bytes.size(), 35);
    EXPECT_EQ(bytes.left(4), Hex("AAAA02C0"));
    EXPECT_EQ(bytes.mid(22, 3), Hex("177164"));
    EXPECT_EQ(bytes.right(2), Hex("5555"));
    // FromBytes accepts only the full length; 34 bytes give no record.
    EXPECT_EQ(Eth2NetRecord::FromBytes(bytes)->ToBytes(), bytes);
    EXPECT_FALSE(Eth2NetRecord::FromBytes(bytes.left(34)).has_value());
    // A search request is code 00 with all fields zero.
    EXPECT_EQ(Eth2_SearchRequest().ToBytes(), Hex("AAAA00") + QByteArray(30, '\0') + Hex("5555"));
}

TEST(Eth2Record, TextsCutAtDotsAndColons)
{
    struct Case {
        const char *ip, *subnet, *gateway, *mac;
        int port;
        bool dhcp;
        std::uint8_t code;
        const char *expected; // bytes 2..23
    };
    const Case cases[] = {
        {"192.168.0.254", "255.255.255.0", "192.168.0.1", "00:1A:2B:3C:4D:5E", 6001, false, 0x02,
         "02"
         "C0A800FE"
         "FFFFFF00"
         "C0A80001"
         "001A2B3C4D5E"
         "00"
         "1771"},
        // A missing part repeats the last one.
        {"10.1", "255.255", "10", "00:00:00:00:00:01", 9100, true, 0x32,
         "32"
         "0A010101"
         "FFFFFFFF"
         "0A0A0A0A"
         "000000000001"
         "01"
         "238C"},
        // Parts convert as decimal text: leading digits only, 256 keeps its
        // low byte, no digits give 0.
        {"1a.256.x.-1", "", " 7.8.9.10", "AB:cd:G1:", 65534, false, 0x02,
         "02"
         "010000FF"
         "00000000"
         "0708090A"
         "AB"
         "64"
         "71"
         "D0D0D0"
         "00"
         "FFFE"},
    };
    for (const Case &c : cases) {
        const Eth2NetRecord record = Eth2_TextToRecord(
            QString::fromLatin1(c.ip), QString::fromLatin1(c.subnet),
            QString::fromLatin1(c.gateway), QString::fromLatin1(c.mac), c.port, c.dhcp, c.code);
        const QByteArray bytes = record.ToBytes();
        EXPECT_EQ(bytes.mid(2, 22).toHex().toUpper(), QByteArray(c.expected)) << c.ip;
        EXPECT_EQ(bytes.left(2), Hex("AAAA"));
        // For built records, everything from the model byte up to the trail is zero.
        EXPECT_EQ(bytes.mid(24), QByteArray(9, '\0') + Hex("5555")) << c.ip;
    }
}

TEST(Eth2Record, RowTextsOfReplies)
{
    struct Case {
        const char *fields; // bytes 3..24
        const char *row[6];
    };
    // The DHCP byte being nonzero (01 or 05 here) adds " (DHCP)" to the IP text. Only the case
    // with model byte 64 shows PALDO-100; 00 and 65 both show TAMRO.
    const Case cases[] = {
        {"C0A800FE"
         "FFFFFF00"
         "C0A80001"
         "001A2B3C4D5E"
         "00"
         "1771"
         "64",
         {"192.168.0.254", "6001", "255.255.255.0", "192.168.0.1", "00:1A:2B:3C:4D:5E",
          "PALDO-100"}},
        {"0A000005"
         "FF000000"
         "00000000"
         "ABCDEF012345"
         "05"
         "238C"
         "00",
         {"10.0.0.5 (DHCP)", "9100", "255.0.0.0", "0.0.0.0", "AB:CD:EF:01:23:45", "TAMRO"}},
        {"FFFFFFFF"
         "00000000"
         "01020304"
         "000000000000"
         "01"
         "FFFF"
         "65",
         {"255.255.255.255 (DHCP)", "65535", "0.0.0.0", "1.2.3.4", "00:00:00:00:00:00", "TAMRO"}},
    };
    EXPECT_EQ(Eth2_ColumnTitles(),
              QStringList({"IP", "PORT", "Subnet", "Gateway", "Mac Address", "ID"}));
    for (const Case &c : cases) {
        // Each case is wrapped by Reply, so its code byte is 01.
        const auto record = Eth2NetRecord::FromBytes(Reply(c.fields));
        ASSERT_TRUE(record.has_value());
        const QStringList row = Eth2_RowTexts(*record);
        ASSERT_EQ(row.size(), kColumnCount);
        for (int i = 0; i < kColumnCount; ++i)
            EXPECT_EQ(row[i], QString::fromLatin1(c.row[i])) << c.fields << " column " << i;
    }
}

TEST(Eth2Record, WhichDatagramsArePrinterReplies)
{
    const QByteArray good = Reply("C0A800FE"
                                  "FFFFFF00"
                                  "C0A80001"
                                  "001A2B3C4D5E"
                                  "00"
                                  "1771"
                                  "64");
    struct Case {
        const char *what;
        QByteArray datagram;
        bool listed;
    };
    QByteArray code0 = good;
    code0[2] = 0;
    QByteArray lead = good;
    lead[0] = 0x55;
    QByteArray trail = good;
    trail[34] = 0xAA;
    QByteArray secondLead = good;
    secondLead[1] = 0; // only bytes 0 and 34 are checked
    // Other PCs' requests reach the listening port as well.
    QByteArray set = good;
    set[2] = kEth2Set;
    QByteArray commit = good;
    commit[2] = kEth2Commit;
    QByteArray usbCode = good;
    usbCode[2] = kEth2SetUsb;
    // A reply needs exactly 35 bytes, an intact byte 0 and byte 34, and a printer's code. Code 01
    // and the USB set code pass; code 0 and other PCs' set and commit do not.
    const Case cases[] = {
        {"reply", good, true},
        {"code 0", code0, false},
        {"another PC's set", set, false},
        {"another PC's commit", commit, false},
        {"code 32", usbCode, true},
        {"lead", lead, false},
        {"trail", trail, false},
        {"36 bytes", good + "x", false},
        {"34 bytes", good.left(34), false},
        {"second lead", secondLead, true},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Eth2_IsPrinterReply(c.datagram), c.listed) << c.what;
}

// Only the printer of the set's MAC answers it with its record; nothing else
// that reaches the listening port does.
TEST(Eth2Record, WhatAnswersASet)
{
    const Eth2NetRecord request = Eth2_TextToRecord(
        QStringLiteral("10.0.0.7"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
        QStringLiteral("00:1A:2B:3C:4D:5E"), 9100, false, kEth2Set);
    const QByteArray answer = Reply("C0A800FE"
                                    "FFFFFF00"
                                    "C0A80001"
                                    "001A2B3C4D5E"
                                    "00"
                                    "1771"
                                    "64");
    // Copies the answer with one byte changed, for the near-miss cases.
    auto with = [&answer](int at, char byte) {
        QByteArray changed = answer;
        changed[at] = byte;
        return changed;
    };
    struct Case {
        const char *what;
        QByteArray datagram;
        bool answers;
    };
    // Byte 20 is the MAC's last byte, so changing it makes another printer's record. Unlike the
    // reply check, bytes 1 and 33 count here too.
    const Case cases[] = {
        {"the printer's record", answer, true},
        {"another printer's record", with(20, 0x5F), false},
        {"the set itself", request.ToBytes(), false},
        {"another PC's search", with(2, kEth2Search), false},
        {"another PC's set for the MAC", with(2, kEth2Set), false},
        {"another PC's commit for the MAC", with(2, kEth2Commit), false},
        {"second lead byte", with(1, 0x00), false},
        {"first trail byte", with(33, 0x00), false},
        {"36 bytes", answer + "x", false},
        {"34 bytes", answer.left(34), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Eth2_AnswersSet(c.datagram, request), c.answers) << c.what;
}

TEST(Eth2Record, RecordFoundByItsLeadAndTrailBytes)
{
    const QByteArray record = Reply("C0A80109"
                                    "FFFFFF00"
                                    "C0A80101"
                                    "001D9A010203"
                                    "00"
                                    "1771"
                                    "64");
    // Four other bytes placed before and after the record; the finder must skip them.
    const QByteArray status = Hex("1400000F");
    struct Case {
        const char *what;
        QByteArray bytes;
        bool found;
    };
    const Case cases[] = {
        {"alone", record, true},
        {"after a status block", status + record, true},
        {"after two, one after it", status + status + record + status, true},
        {"cut short", status + record.left(34), false},
        {"trail broken", status + record.left(33) + Hex("5500"), false},
        {"status blocks only", status + status, false},
        {"nothing", QByteArray(), false},
    };
    // A found record must equal the original bytes, wherever in the buffer it started.
    for (const Case &c : cases) {
        const std::optional<Eth2NetRecord> got = Eth2_FindRecord(c.bytes);
        EXPECT_EQ(got.has_value(), c.found) << c.what;
        if (got) {
            EXPECT_EQ(got->ToBytes(), record) << c.what;
        }
    }
    EXPECT_TRUE(Eth2_IsRecord(record));
    // IsRecord wants the whole buffer to be a record, unlike FindRecord, which searches within it.
    EXPECT_FALSE(Eth2_IsRecord(status + record));
}

TEST(Eth2Record, DhcpPortFirmwareAndEthernetChecks)
{
    EXPECT_TRUE(Eth2_RowShowsDhcp(QStringLiteral("10.0.0.5 (DHCP)")));
    EXPECT_FALSE(Eth2_RowShowsDhcp(QStringLiteral("10.0.0.5")));
    EXPECT_FALSE(Eth2_RowShowsDhcp(QStringLiteral("D"))); // only after the first character

    // Valid ports run from 1024 to 65534; 1023, 65535 and 515 are refused.
    const std::pair<int, bool> ports[] = {{1023, false}, {1024, true},   {6001, true},
                                          {65534, true}, {65535, false}, {515, false}};
    for (const auto &[port, ok] : ports)
        EXPECT_EQ(Eth2_PortInRange(port), ok) << port;

    struct Version {
        QByteArray text;
        std::optional<float> version;
        bool supported;
    };
    // Network support starts at 1.05, so 1.04 and 0.99 are refused. Text without a dot, or empty
    // text, gives no version at all.
    const Version versions[] = {
        {"1.11", 1.11f, true},
        {"1.05", 1.05f, true},
        {"1.04", 1.04f, false},
        {"0.99", 0.99f, false},
        {QByteArray("\x00V12.50x", 8), 2.5f, true}, // the number starts one before the dot
        {"no dot", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Version &v : versions) {
        const auto got = Eth2_FirmwareVersion(v.text);
        EXPECT_EQ(got, v.version) << v.text.constData();
        if (got) {
            EXPECT_EQ(Eth2_FirmwareSupportsNetwork(*got), v.supported) << v.text.constData();
        }
    }

    // Four FF bytes at offsets 4 to 7 of a 35-byte reply mean no Ethernet; changing the last of
    // them, or a short buffer, does not.
    EXPECT_TRUE(Eth2_ReplyHasNoEthernet(Hex("AAAA0100FFFFFFFF") + QByteArray(27, '\0')));
    EXPECT_FALSE(Eth2_ReplyHasNoEthernet(Hex("AAAA0100FFFFFFFE") + QByteArray(27, '\0')));
    EXPECT_FALSE(Eth2_ReplyHasNoEthernet(Hex("AAAA01FFFF")));

    // The USB commands are fixed byte strings and are compared verbatim.
    EXPECT_EQ(Eth2_UsbInit(), Hex("1B40"));
    EXPECT_EQ(Eth2_UsbFirmwareQuery(), Hex("1D4941"));
    EXPECT_EQ(Eth2_UsbRecordQuery(), Hex("0804300101"));
    EXPECT_EQ(Eth2_UsbRecordHeader(), Hex("08043223"));
}

} // namespace

// Qt sets LC_NUMERIC from the user's language at start-up; the printer's
// "1.11" must still read as 1.11 where the decimal mark is a comma.
TEST(Eth2ProtocolLocaleTest, FirmwareVersionReadsTheSameInACommaDecimalLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Builds the comma-decimal locale in the temporary directory; Why gives the reason when it
    // cannot be built.
    const CommaLocale comma(dir.path());
    ASSERT_TRUE(comma.Ok()) << comma.Why().toStdString();
    // Switches LC_NUMERIC to that locale for the rest of this scope.
    const ScopedNumericLocale numeric(comma);
    ASSERT_TRUE(numeric.Ok());
    // The language really reads the printer's text differently.
    ASSERT_EQ(std::strtof("1.11", nullptr), 1.0f);

    const std::pair<const char *, float> versions[] = {
        {"1.11", 1.11f}, {"1.05", 1.05f}, {"1.04", 1.04f}, {"V2.50x", 2.5f}};
    // The same texts give the same values as under the default locale, so the parser does not
    // follow LC_NUMERIC.
    for (const auto &[text, version] : versions)
        EXPECT_EQ(Eth2_FirmwareVersion(QByteArray(text)), std::optional<float>(version)) << text;
    EXPECT_TRUE(Eth2_FirmwareSupportsNetwork(*Eth2_FirmwareVersion("1.11")));
    // A comma is no decimal mark in the printer's text.
    EXPECT_EQ(Eth2_FirmwareVersion("1,11.0"), std::optional<float>(1.0f));
}
