/*
 * Checks the byte-exact output of the logo command builders. It covers the 12-byte values command
 * for several combinations of choices, including how oversized numbers and justifications are
 * folded, and the logo header text. It also checks the sample receipt: its fixed length, its
 * closing bytes, the width of each line, its columns and its 12-hour time, across dates and times
 * of different widths.
 */
#include "tests/logo/jobs/JobTestSupport.h"
#include "logo/jobs/LogoCommands.h"

#include <gtest/gtest.h>

namespace {

TEST(LogoValues, CommandCarriesEveryChoice)
{
    struct Case {
        LogoValues values;
        const char *bytes;
    };
    // Each case lists the seven fields in LogoValues' brace order, next to the expected hex. In
    // the last case 265 is 0x109, so only 09 is kept, and justifications 4 and 5 come out as 01
    // and 02.
    const Case cases[] = {
        // top on, 3, right, at power-on; bottom off, 2, centre
        {{true, 3, kLogoAlignRight, true, false, 2, kLogoAlignCenter},
         "1C 01 30 01 03 06 00 02 01 1C 02 30"},
        // the page's defaults: both off, 1 and 2, centred
        {{}, "1C 01 30 00 01 01 00 02 01 1C 02 30"},
        {{false, 255, kLogoAlignLeft, false, true, 17, kLogoAlignRight},
         "1C 01 30 00 FF 00 01 11 02 1C 02 30"},
        // a number keeps its low 8 bits; a justification is taken modulo 3
        {{true, 256 + 9, 4, false, true, 1, 5}, "1C 01 30 01 09 01 01 01 02 1C 02 30"},
    };
    for (const Case &c : cases) {
        const QByteArray command = LogoValuesCommand(c.values);
        // The size check fails on a line of its own when the command grows or shrinks, apart from
        // the byte comparison, which also prints the expected hex.
        EXPECT_EQ(command.size(), 12);
        EXPECT_EQ(command, Hex(c.bytes)) << c.bytes;
    }
}

TEST(LogoHeader, NamesTheLogo)
{
    EXPECT_EQ(LogoHeaderText(12), QByteArray("--- Logo 12 ---\n"));
    EXPECT_EQ(LogoHeaderText(255), QByteArray("--- Logo 255 ---\n"));
}

// Splits on LF and drops one trailing CR from each piece, so CR LF lines compare by their text
// alone. Text that ends in CR LF leaves an empty last piece.
QList<QByteArray> ReceiptLines(const QByteArray &receipt)
{
    QList<QByteArray> lines = receipt.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

TEST(SampleReceipt, IsExactly1031BytesWhateverTheTime)
{
    // Dates and times of every width: the columns after them do not move.
    const QDateTime times[] = {
        QDateTime(QDate(2015, 3, 2), QTime(20, 28)),
        QDateTime(QDate(2024, 12, 31), QTime(0, 5)),
        QDateTime(QDate(2009, 1, 1), QTime(12, 0)),
        QDateTime(QDate(2030, 11, 9), QTime(11, 59)),
    };
    for (const QDateTime &now : times) {
        const QByteArray receipt = SampleReceipt(now);
        // Both the literal 1031 and kSampleReceiptSize are checked, so the constant cannot drift
        // away from the real length.
        EXPECT_EQ(receipt.size(), 1031) << now.toString().toStdString();
        EXPECT_EQ(receipt.size(), kSampleReceiptSize);
        // The last 10 bytes are a fixed tail after the text. The next test strips them with
        // left(size - 10).
        EXPECT_TRUE(receipt.endsWith(Hex("1B 61 06 0D 0A 1B 69 20 0D 0A")));
    }
}

TEST(SampleReceipt, LinesStandWhereTheyBelong)
{
    const QByteArray receipt = SampleReceipt(QDateTime(QDate(2015, 3, 2), QTime(20, 28)));
    // Without the 10-byte tail, the text ends in the last line's CR LF.
    const QByteArray text = receipt.left(receipt.size() - 10);
    ASSERT_TRUE(text.endsWith("\r\n"));
    QList<QByteArray> lines = ReceiptLines(text);
    lines.removeLast(); // after the last CR LF
    ASSERT_EQ(lines.size(), 29);
    EXPECT_EQ(text.count("\r\n"), 29);

    const int lengths[29] = {40, 40, 40, 40, 40, 40, 0,  39, 39, 0, 39, 40, 31, 39, 38,
                             38, 38, 39, 38, 38, 39, 38, 38, 38, 0, 38, 38, 38, 0};
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(lines[i].size(), lengths[i]) << "line " << i + 1 << ": " << lines[i].constData();

    // The shop's lines are centred.
    for (int i = 0; i < 4; ++i) {
        const QByteArray line = lines[i];
        qsizetype first = 0;
        while (first < line.size() && line[first] == ' ')
            ++first;
        qsizetype last = line.size() - 1;
        while (last > 0 && line[last] == ' ')
            --last;
        // A line made only of spaces leaves first at size and last at 0, so it fails here rather
        // than passing the balance check.
        ASSERT_LT(first, last) << line.constData();
        // first counts the leading spaces and line.size() - 1 - last counts the trailing ones. For
        // example, a 40-wide line with 10 leading and 11 trailing spaces passes.
        EXPECT_LE(std::abs((line.size() - 1 - last) - first), 1) << line.constData();
    }
    // The columns are fixed: the date sits at column 0 and the order number at 19 on one line, the
    // time at 0 and the customer at 19 on the next. 2015-03-02 20:28 shows as 03/02/15 and 8:28
    // pm.
    EXPECT_EQ(lines[7].mid(0, 9), QByteArray(" 03/02/15"));
    EXPECT_EQ(lines[7].mid(19, 13), QByteArray("Order    # 51"));
    EXPECT_EQ(lines[8].mid(0, 8), QByteArray(" 8:28 pm"));
    EXPECT_EQ(lines[8].mid(19, 12), QByteArray("Customer # 0"));
    EXPECT_TRUE(lines[10].startsWith(" Sales Person:"));
    EXPECT_EQ(lines[11], QByteArray(40, '='));
    EXPECT_EQ(lines[12].at(0), ' ');
    EXPECT_NE(lines[12].at(1), ' ');
    EXPECT_EQ(lines[13], QByteArray("     1  @     13.99 each         13.99*"));
    EXPECT_EQ(lines[14], QByteArray(16, ' ') + QByteArray(22, '='));
    EXPECT_EQ(lines[16], QByteArray(16, ' ') + QByteArray(22, '-'));
    EXPECT_EQ(lines[17], QByteArray("                Tax[7.125]:       1.00*"));
    EXPECT_EQ(lines[19], QByteArray("                     Total:      14.99"));
    EXPECT_EQ(lines[20], QByteArray(39, ' '));
    EXPECT_EQ(lines[23], QByteArray("                    Change:       0.00"));
    EXPECT_TRUE(lines[25].startsWith(" T h a n k "));
    EXPECT_TRUE(lines[26].startsWith("   Y o u "));
}

TEST(SampleReceipt, TimeReadsAsOnAShopClock)
{
    struct Case {
        QTime time;
        const char *text;
    };
    // Midnight reads 12 am and noon 12 pm. The hour has no leading zero, so " 9:07 am" is one
    // column shorter than " 12:05 am".
    const Case cases[] = {{QTime(0, 5), " 12:05 am"},
                          {QTime(9, 7), " 9:07 am"},
                          {QTime(12, 0), " 12:00 pm"},
                          {QTime(23, 59), " 11:59 pm"}};
    for (const Case &c : cases) {
        const QList<QByteArray> lines =
            ReceiptLines(SampleReceipt(QDateTime(QDate(2020, 6, 1), c.time)));
        // The added space requires the time to be followed by exactly one space, not by more
        // characters.
        EXPECT_TRUE(lines[8].startsWith(QByteArray(c.text) + ' ')) << lines[8].constData();
    }
}

} // namespace
