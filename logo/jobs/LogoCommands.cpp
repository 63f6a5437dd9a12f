/*
 * Builds the byte streams this job layer sends: the twelve-byte logo values command, the header
 * text printed above a logo, and a fixed-layout sample receipt stamped with a given time. The
 * padding helpers lay the receipt out on a 40-column grid. SampleReceipt then cuts each line to 40
 * columns, ends it with CR LF and appends the kClosing pieces. SampleReceiptRest walks the same
 * kClosing table back from the end of a receipt, so the table's order and sizes tie the two
 * functions together.
 */
#include "logo/jobs/LogoCommands.h"

#include <QByteArrayView>

namespace {

constexpr int kReceiptColumns = 40;

// Only lengthens: text already at or beyond width comes back unchanged, and cutting is left to
// SampleReceipt. For example, "ab" at width 4 gives "ab  ".
QByteArray Padded(QByteArray text, int width)
{
    if (text.size() < width)
        text.append(QByteArray(width - text.size(), ' '));
    return text;
}

QByteArray Centred(const QByteArray &text, int width)
{
    // The left margin is half the spare space, rounded down: a 20-byte text at width 40 gets 10
    // blanks and a 21-byte text gets 9. Padded then fills the right side.
    const qsizetype left = text.size() < width ? (width - text.size()) / 2 : 0;
    return Padded(QByteArray(left, ' ') + text, width);
}

// Text that starts at a 1-based column of the line built so far.
void PutAt(QByteArray &line, int column, const QByteArray &text)
{
    // A line already longer than column - 1 is not cut, so the text would then follow it directly.
    // " 01/02/24" (9 bytes) is padded to 19, putting the text at column 20.
    line = Padded(line, column - 1);
    line.append(text);
}

QByteArray DateText(const QDateTime &now)
{
    const QDate d = now.date();
    // Month first, and the year modulo 100 gives two digits, so 2024 prints as "24".
    return QString::asprintf("%02d/%02d/%02d", d.month(), d.day(), d.year() % 100).toLatin1();
}

// "8:28 pm": twelve-hour clock without a leading zero.
QByteArray TimeText(const QDateTime &now)
{
    const QTime t = now.time();
    // Hours 0 and 12 both print as 12: 0:05 gives "12:05 am", 12:05 gives "12:05 pm" and 20:28
    // gives "8:28 pm".
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QString::asprintf("%d:%02d %s", hour, t.minute(), t.hour() < 12 ? "am" : "pm")
        .toLatin1();
}

// The receipt's closing bytes, as the commands and the text they are.
struct ClosingPiece {
    QByteArrayView bytes;
    // Marks the pieces whose cut-off remainder SampleReceiptRest completes; text pieces are never
    // completed.
    bool command;
};
constexpr ClosingPiece kClosing[] = {
    {QByteArrayView("\x1B\x61\x06", 3), true}, // ESC a 6
    {QByteArrayView("\r\n", 2), false},
    {QByteArrayView("\x1B\x69", 2), true}, // ESC i
    {QByteArrayView(" \r\n", 3), false},
};

// 3 + 2 + 2 + 3 = 10 bytes, which is where the closing begins counted back from the receipt's end.
qsizetype ClosingSize()
{
    qsizetype size = 0;
    for (const ClosingPiece &piece : kClosing)
        size += piece.bytes.size();
    return size;
}

} // namespace

QByteArray LogoValuesCommand(const LogoValues &values)
{
    // Keeps only the low 8 bits, so 257 becomes 1 and -1 becomes 0xFF.
    const auto byte = [](int v) { return static_cast<char>(v & 0xFF); };
    QByteArray out("\x1C\x01\x30", 3);
    out.append(byte(values.topLogo ? 1 : 0));
    out.append(byte(values.topLogoNo));
    // C++ % keeps the sign, so the double modulo maps any justification into 0..2: -1 % 3 = -1,
    // plus 3 is 2, and 2 % 3 = 2. Power-on adds 4, so a centred top logo with power-on gives 5.
    out.append(byte(((values.topAlign % 3) + 3) % 3 + (values.powerOnLogo ? 4 : 0)));
    out.append(byte(values.bottomLogo ? 1 : 0));
    out.append(byte(values.bottomLogoNo));
    out.append(byte(((values.bottomAlign % 3) + 3) % 3));
    out.append("\x1C\x02\x30", 3);
    return out;
}

QByteArray LogoHeaderText(int number)
{
    return QString::asprintf("--- Logo %d ---\n", number).toLatin1();
}

QByteArray SampleReceipt(const QDateTime &now)
{
    // 16 blanks prefix each 22-character rule, giving 38 bytes.
    const QByteArray rule16(16, ' ');
    QByteArray dateLine(" ");
    dateLine.append(DateText(now));
    PutAt(dateLine, 20, "Order    # 51");
    QByteArray timeLine(" ");
    timeLine.append(TimeText(now));
    PutAt(timeLine, 20, "Customer # 0");

    const QByteArray lines[] = {
        Centred("HARBOR STREET BAKERY", kReceiptColumns),
        Centred("1520 Harbor Street", kReceiptColumns),
        Centred("Springfield, IL 62704", kReceiptColumns),
        Centred("Tel. (217) 555-0134", kReceiptColumns),
        QByteArray(kReceiptColumns, ' '),
        QByteArray(kReceiptColumns, ' '),
        QByteArray(),
        Padded(dateLine, 39),
        Padded(timeLine, 39),
        QByteArray(),
        Padded(" Sales Person:", 39),
        QByteArray(kReceiptColumns, '='),
        Padded(" Blueberry muffins, box of 6", 31),
        "     1  @     13.99 each         13.99*",
        rule16 + QByteArray(22, '='),
        "                 Sub-Total:      13.99",
        rule16 + QByteArray(22, '-'),
        "                Tax[7.125]:       1.00*",
        rule16 + QByteArray(22, '='),
        "                     Total:      14.99",
        QByteArray(39, ' '),
        rule16 + QByteArray(22, '='),
        "                Total Paid:       0.00",
        "                    Change:       0.00",
        QByteArray(),
        Padded(" T h a n k", 38),
        Padded("   Y o u", 38),
        QByteArray(38, ' '),
        QByteArray(),
    };

    QByteArray out;
    // The text lines sum to 963 bytes because the date and time stay left of column 20. Adding 29
    // CR LF pairs (58 bytes) and the 10 closing bytes gives the 1031 reserved.
    out.reserve(kSampleReceiptSize);
    for (const QByteArray &line : lines) {
        // The widest line here is 40 bytes, so left() cuts nothing in this table.
        out.append(line.left(kReceiptColumns));
        out.append("\r\n");
    }
    for (const ClosingPiece &piece : kClosing)
        out.append(piece.bytes);
    return out;
}

QByteArray SampleReceiptRest(const QByteArray &receipt, int sent)
{
    // A count of 0 or less, or one that covers the whole receipt, leaves nothing to complete.
    if (sent <= 0 || sent >= receipt.size())
        return QByteArray();
    // For a 1031-byte receipt the walk starts at 1021: ESC a 6 covers 1021..1023, CR LF
    // 1024..1025, ESC i 1026..1027 and " CR LF" 1028..1030.
    qsizetype start = receipt.size() - ClosingSize();
    for (const ClosingPiece &piece : kClosing) {
        const qsizetype end = start + piece.bytes.size();
        // Only a cut strictly inside a command piece returns bytes. sent = 1022 gives mid(1022,
        // 2), the last two bytes of ESC a 6, while a cut at a boundary or in text gives nothing.
        if (piece.command && sent > start && sent < end)
            return receipt.mid(sent, end - sent);
        start = end;
    }
    return QByteArray();
}
