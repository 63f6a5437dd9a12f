/*
 * Builds the byte frames of the printer's user setup protocol and turns the printer's replies back
 * into SetupValues. Writing goes through BuildWriteFrame, which packs each set choice as a
 * three-byte item (number, low byte, high byte) behind a counted header and closes with the left
 * margin and the customize code; SetupInFrame and SetupOutFrame are the fixed frames that go
 * around it. Reading sends SetupRequestFrame for each number of the transport's get list.
 * SetupReplyParser::Feed assembles the reply bytes into records, IsReadableReply and DecodeReply
 * check a record and turn it into an lParam with an optional text buffer, and ApplyDecodedReply
 * stores that, while ClearSetting makes one setting unset again. Both directions share the option
 * lists: a SetupValues choice is an index into them, and a negative value means unset.
 */
#include "usersetup/protocol/SetupProtocol.h"

#include <algorithm>

namespace {

// Packs each int into one byte, truncating it, so fixed frames can be written as lists of numbers.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Appends one three-byte item.
void Item(QByteArray &frame, int number, int nL, int nH)
{
    frame.append(static_cast<char>(number));
    frame.append(static_cast<char>(nL & 0xFF));
    frame.append(static_cast<char>(nH & 0xFF));
}

// 58 mm "30 Column" 02, "32 Column" 03, 80 mm and anything else 06.
int PaperWidthCode(const SetupValues &v)
{
    // Unset widths would also give 0x06, but BuildWriteFrame calls this only when paperWidth is 0
    // or more; DecodeReply and ApplyDecodedReply map 2, 3 and 6 back to these same entries.
    if (v.paperWidth == 1 && v.paperColumn == 0)
        return 0x02;
    if (v.paperWidth == 1 && v.paperColumn == 1)
        return 0x03;
    return 0x06;
}

// Entries 0..3 write fixed digits whatever their text; later entries write
// their own text as two ASCII digits.
QByteArray ReceiveBufferDigits(int index, const QStringList &entries)
{
    static const char *const fixed[] = {"64", "32", "20", "04"};
    if (index >= 0 && index < 4)
        return QByteArray(fixed[index]);
    // Entries past the fourth must exist in the list and be one or two decimal digits; otherwise
    // the empty result makes BuildWriteFrame leave the item out. Example: entry text "8" is padded
    // to "08".
    if (index < 0 || index >= entries.size() || !IsReceiveBufferEntry(entries.at(index)))
        return QByteArray();
    return entries.at(index).trimmed().rightJustified(2, QLatin1Char('0')).toLatin1();
}

bool IsDecimal(const QByteArray &text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A flag followed by a count of at most 255 (Image#, Lines): "0", or "1" and
// the count, which may be left out.
bool IsFlagWithCount(const QByteArray &text)
{
    // A leading '0' is accepted whatever follows it; after a '1' the count may be empty, where
    // toInt gives 0, so "1" passes and "1300" fails on 300 > 255.
    if (!IsDecimal(text) || (text.at(0) != '0' && text.at(0) != '1'))
        return false;
    if (text.at(0) == '0')
        return true;
    const QByteArray count = text.mid(1);
    return count.size() <= 3 && count.toInt() <= 255;
}

} // namespace

QByteArray SetupInFrame()
{
    // The two bytes after 1D 28 45 are the low and high byte of how many bytes follow them: 3
    // here, 4 in the out frame, 2 in a request, and the items plus one in BuildWriteFrame.
    return Bytes({0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E});
}

QByteArray SetupOutFrame()
{
    return Bytes({0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54});
}

QByteArray SetupRequestFrame(int number)
{
    // Asks for one setting number; only its low byte is sent.
    return Bytes({0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, number & 0xFF});
}

QByteArray AsbOffFrame()
{
    return Bytes({0x1D, 0x61, 0x00});
}

bool SetupValues::IsEmpty() const
{
    // Every list choice uses a negative value for unset; the margin and the customize code also
    // count as empty at 0 and "0", the values ApplyDefaults gives them.
    const int choices[] = {nvUserMemory,  nvGraphicMemory, paperWidth,  paperColumn, paperType,
                           colorDensity,  waterMark,       cutPosition, drawerOnCut, bellType,
                           bellTimes,     codePage,        boldKorean,  printSpeed,  drawerSelfTest,
                           receiveBuffer, stopBits,        fontSelect,  upsidePrint, kbOperation,
                           wifiKeep,      emulation,       kitchenBell, autoCut,     selfTest,
                           density,       usbMode,         lcdPassword, cutMode};
    return std::all_of(std::begin(choices), std::end(choices), [](int c) { return c < 0; }) &&
           leftMargin.value_or(0) == 0 &&
           (customizeCode.isEmpty() || customizeCode == QLatin1String("0"));
}

const QStringList &CodePageList()
{
    static const QStringList list = {
        QStringLiteral("0| PC437 (USA, Std Europe)"),
        QStringLiteral("1| Katakana"),
        QStringLiteral("2| PC 850 (Multilingual)"),
        QStringLiteral("3| PC 860 (Portuguese)"),
        QStringLiteral("4| PC 863 (Canadian-French)"),
        QStringLiteral("5| PC 865 (Nordic)"),
        QStringLiteral("13| PC 857 (Turkish)"),
        QStringLiteral("14| PC 737 (Greek)"),
        QStringLiteral("16| PC1252 (Windows CP)"),
        QStringLiteral("17| PC 866 (Cyrillic #2)"),
        QStringLiteral("18| PC 852 (Latin 2)"),
        QStringLiteral("19| PC 858 (West Euro)"),
        QStringLiteral("27| FARSI"),
        QStringLiteral("33| PC 775 (Baltic)"),
        QStringLiteral("34| PC 855 (Cyrillic)"),
        QStringLiteral("36| PC 862 (Hebrew)"),
        QStringLiteral("37| PC 864 (Arabic)"),
        QStringLiteral("45| WPC1250"),
        QStringLiteral("46| WPC 1251 (Cyrillic)"),
        QStringLiteral("47| WPC1253"),
        QStringLiteral("49| WPC1255"),
        QStringLiteral("50| WPC1256"),
        QStringLiteral("51| WPC 1257 (Baltic)"),
        QStringLiteral("52| WPC1258 (Vietnamese)"),
        QStringLiteral("53| KZ1048  (Kazakhstan)"),
        QStringLiteral("99| IRAN SYSTEM (Arabic)"),
        QStringLiteral("254| SPACE PAGE"),
    };
    return list;
}

const QStringList &BellTypeList()
{
    static const QStringList list = {
        QStringLiteral("VELTO Bell"),      QStringLiteral("VELTO Melody 1"),
        QStringLiteral("VELTO Melody 2"),  QStringLiteral("VELTO Melody 3"),
        QStringLiteral("Other Bell(DK1)"), QStringLiteral("Other Bell(DK2)"),
    };
    return list;
}

const QStringList &PrintSpeedList()
{
    static const QStringList list = {QStringLiteral("220"), QStringLiteral("200"),
                                     QStringLiteral("180"), QStringLiteral("150")};
    return list;
}

const QStringList &NvUserMemoryList()
{
    static const QStringList list = {QStringLiteral("64"), QStringLiteral("128"),
                                     QStringLiteral("192"), QStringLiteral("256"),
                                     QStringLiteral("320")};
    return list;
}

const QStringList &NvGraphicMemoryList()
{
    static const QStringList list = {
        QStringLiteral("0"),   QStringLiteral("64"),  QStringLiteral("128"), QStringLiteral("192"),
        QStringLiteral("256"), QStringLiteral("320"), QStringLiteral("384")};
    return list;
}

int CodePageNumber(const QString &entry)
{
    // Takes the text before the first '|', or the whole text when there is none, so "13| PC 857
    // (Turkish)" gives 13; text that is not a number gives -1.
    const int bar = entry.indexOf(QLatin1Char('|'));
    bool ok = false;
    const int number = entry.left(bar < 0 ? entry.size() : bar).trimmed().toInt(&ok);
    return ok ? number : -1;
}

int CodePageIndex(int number)
{
    // Linear search; -1 when the number is not listed, which is how IsReadableReply refuses a code
    // page reply.
    const QStringList &list = CodePageList();
    for (int i = 0; i < list.size(); ++i) {
        if (CodePageNumber(list.at(i)) == number)
            return i;
    }
    return -1;
}

int BellTypeCode(int entry)
{
    // Entries 0..3 are sent as codes 1..4, entry 4 as 0 and entry 5 as 5; entries outside 0..5
    // give -1.
    static const int codes[] = {1, 2, 3, 4, 0, 5};
    return entry >= 0 && entry < 6 ? codes[entry] : -1;
}

int BellEntryForCode(unsigned char code)
{
    // Reply codes arrive as ASCII digit characters: '1'..'4' give entries 0..3, '5' gives 5, and
    // every other byte, '0' included, gives entry 4.
    if (code >= '1' && code <= '4')
        return code - '1';
    if (code == '5')
        return 5;
    return 4;
}

bool IsReceiveBufferEntry(const QString &text)
{
    const QString t = text.trimmed();
    // One or two decimal digits after trimming; blank or empty text is not an entry.
    return !t.isEmpty() && t.size() <= 2 && std::all_of(t.begin(), t.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

std::optional<std::uint32_t> HexToValue(const QString &text)
{
    const QString upper = text.toUpper();
    // More than 8 digits cannot fit in 32 bits and are refused before any arithmetic, so the loop
    // cannot overflow; lowercase digits pass through toUpper. Example: "1a" becomes 26.
    if (upper.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : upper) {
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

long long LeadingNumber(const QByteArray &text)
{
    // Reads decimal digits up to the first other character; text that does not start with a digit
    // gives 0. Example: "180x" gives 180.
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Keeps the result within 32 bits after each digit, so an overlong run of digits wraps
        // instead of overflowing.
        if (value > 0xFFFFFFFFLL)
            value &= 0xFFFFFFFFLL;
    }
    return value;
}

int LeftMarginFromReply(const QByteArray &text)
{
    // The count of leading digits chooses the split: the last digits are the low part and the rest
    // count 256 each. Example: "1256" gives 256 + 256 * 1 = 512 and "12" gives 2 + 256 = 258; one
    // digit, or five and more, are taken as they are.
    int digits = 0;
    while (digits < text.size() && text.at(digits) >= '0' && text.at(digits) <= '9')
        ++digits;
    const long long n = LeadingNumber(text);
    switch (digits) {
    case 4: return static_cast<int>(n % 1000 + 256 * (n / 1000));
    case 3: return static_cast<int>(n % 100 + 256 * (n / 100));
    case 2: return static_cast<int>(n % 10 + 256 * (n / 10));
    default: return static_cast<int>(n);
    }
}

std::vector<int> MissingForWrite(const SetupValues &values)
{
    // These are the two settings every write frame carries, and BuildWriteFrame builds nothing
    // while either is listed; a code of "0" is a value, and only an empty code is missing.
    std::vector<int> missing;
    if (!values.leftMargin)
        missing.push_back(kSetLeftMargin);
    if (values.customizeCode.isEmpty())
        missing.push_back(kSetCustomizeCode);
    return missing;
}

bool IsLeftMarginInRange(int margin)
{
    // Both bounds are inclusive: 512 passes, while 513 and negative margins fail.
    return margin >= 0 && margin <= 512;
}

bool IsCustomizeCodeValid(const QString &code)
{
    return HexToValue(code).has_value();
}

WriteFrame BuildWriteFrame(SetupValues &v, const QStringList &receiveBuffers)
{
    WriteFrame out;
    // An empty result tells the caller that the margin or the code is missing or that the code is
    // not hexadecimal.
    const std::optional<std::uint32_t> code = HexToValue(v.customizeCode);
    if (!MissingForWrite(v).empty() || !code)
        return out;
    QByteArray items;
    // Sends first when the choice is 0 and second for any other non-negative choice; a negative
    // (unset) choice adds no item. nH is the optional third byte.
    const auto pair = [&](int number, int value, int first, int second, int nH = 0) {
        if (value >= 0)
            Item(items, number, value == 0 ? first : second, nH);
    };
    pair(kSetUpsidePrint, v.upsidePrint, 0x01, 0xFF);
    pair(kSetFontSelect, v.fontSelect, 0xFF, 0x01);
    pair(kSetKbOperation, v.kbOperation, 0x02, 0x01);
    pair(kSetEmulation, v.emulation, 0x02, 0x01);
    pair(kSetAutoCut, v.autoCut, 0x01, 0x02);
    pair(kSetKitchenBell, v.kitchenBell, 0x02, 0x01);
    pair(kSetSelfTest, v.selfTest, 0x02, 0x01);
    if (v.density >= 0)
        Item(items, kSetDensity, v.density, 0);
    if (v.usbMode >= 0) {
        pair(kSetUsbMode, v.usbMode, 0x01, 0x02);
        // The caller learns from hasUsbMode that this frame carries a USB mode item.
        out.hasUsbMode = true;
    }
    pair(kSetLcdPassword, v.lcdPassword, 0x00, 0xFF);
    pair(kSetWifiKeep, v.wifiKeep, 0x01, 0x00, 0x0A);
    if (v.paperWidth >= 0)
        Item(items, kSetPaperWidth, PaperWidthCode(v), 0);
    if (v.paperType >= 0) {
        // A paper type item always brings a colour density item with it; an unset density is
        // written back into v as 1, which is why v is not const. The table's 0x46 and 0x64 are 70
        // and 100, the numbers ApplyDecodedReply maps to entries 0 and 2.
        Item(items, kSetPaperType, 0x01, v.paperType == 0 ? 0x00 : 0x01);
        if (v.colorDensity < 0)
            v.colorDensity = 1;
        static const int densities[] = {0x46, 0x55, 0x64};
        Item(items, kSetColorDensity, densities[std::clamp(v.colorDensity, 0, 2)], 0);
    }
    // The flag goes in the low byte and the image number or line count in the high byte; any other
    // waterMark or cutPosition value, unset included, adds no item.
    if (v.waterMark == 0)
        Item(items, kSetWaterMark, 0, 0);
    else if (v.waterMark == 1)
        Item(items, kSetWaterMark, 0, v.imageNo);
    if (v.cutPosition == 0)
        Item(items, kSetCutPosition, 0, 0);
    else if (v.cutPosition == 1)
        Item(items, kSetCutPosition, 1, v.lines);
    // Unlike the other pairs, the low byte is 0 either way and the choice goes in the high byte: 1
    // for choice 1, else 0.
    pair(kSetDrawerOnCut, v.drawerOnCut, 0x00, 0x00, v.drawerOnCut == 1 ? 0x01 : 0x00);
    if (v.bellType >= 0)
        Item(items, kSetBell, BellTypeCode(v.bellType), v.bellTimes < 0 ? 2 : v.bellTimes);
    if (v.codePage >= 0 && v.codePage < CodePageList().size())
        Item(items, kSetCodePage, CodePageNumber(CodePageList().at(v.codePage)), 0);
    if (v.nvUserMemory >= 0)
        Item(items, kSetNvUserMemory, v.nvUserMemory, 0);
    if (v.nvGraphicMemory >= 0)
        Item(items, kSetNvGraphicMemory, v.nvGraphicMemory, 0);
    pair(kSetCutMode, v.cutMode, 0x00, 0x01, 0x01);
    if (v.printSpeed >= 0 && v.printSpeed < PrintSpeedList().size()) {
        // The speed is split into a low and a high byte: 220 sends 0xDC and 0.
        const int speed = PrintSpeedList().at(v.printSpeed).toInt();
        Item(items, kSetPrintSpeed, speed & 0xFF, speed >> 8);
    }
    pair(kSetBoldKorean, v.boldKorean, 0x01, 0x00, 0x01);
    pair(kSetDrawerSelfTest, v.drawerSelfTest, 0x00, 0x01, 0x01);
    if (v.stopBits >= 0) {
        pair(kSetStopBits, v.stopBits, 0x00, 0x01, 0x01);
        out.hasStopBits = true;
    }
    if (v.receiveBuffer >= 0) {
        const QByteArray digits = ReceiveBufferDigits(v.receiveBuffer, receiveBuffers);
        // Only a two-digit result is sent, as its two ASCII digit bytes.
        if (digits.size() == 2)
            Item(items, kSetReceiveBuffer, static_cast<unsigned char>(digits.at(0)),
                 static_cast<unsigned char>(digits.at(1)));
    }
    // The margin is always present here because MissingForWrite was checked above; it goes low
    // byte first, so 300 sends 0x2C then 0x01.
    Item(items, kSetLeftMargin, *v.leftMargin & 0xFF, (*v.leftMargin >> 8) & 0xFF);

    const std::uint32_t value = *code;
    // Customize code trailer: 0xFF, the 32-bit code with its lowest byte first, then 0x04; "1A"
    // gives 1A 00 00 00.
    items.append(static_cast<char>(0xFF));
    for (int i = 0; i < 4; ++i)
        items.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    items.append(static_cast<char>(0x04));

    // The count covers the 0x05 that follows it plus every item byte, so 10 item bytes give a
    // count of 11.
    const int count = static_cast<int>(items.size()) + 1;
    out.bytes = Bytes({0x1D, 0x28, 0x45, count & 0xFF, (count >> 8) & 0xFF, 0x05}) + items;
    return out;
}

const std::vector<int> &SerialGetOrder()
{
    // Only the serial order asks for 253; apart from that it matches the Ethernet order.
    static const std::vector<int> order = {3,   116, 118, 242, 243, 244, 245, 246, 247,
                                           248, 249, 250, 251, 252, 253, 1,   2,   255};
    return order;
}

const std::vector<int> &EthernetGetOrder()
{
    static const std::vector<int> order = {3,   116, 118, 242, 243, 244, 245, 246, 247,
                                           248, 249, 250, 251, 252, 1,   2,   255};
    return order;
}

const std::vector<int> &ParallelGetList()
{
    // Holds the same numbers as the Ethernet order, but with 1 and 2 first instead of just before
    // 255.
    static const std::vector<int> list = {1,   2,   3,   116, 118, 242, 243, 244, 245,
                                          246, 247, 248, 249, 250, 251, 252, 255};
    return list;
}

void SetupReplyParser::Reset()
{
    // Goes back to waiting for the 0x37 header and forgets any partial number and text.
    m_bHeader = false;
    m_bIdentifier = false;
    m_number = 0;
    m_digits = 0;
    m_text.clear();
    m_previous = 0;
}

bool SetupReplyParser::Feed(std::uint8_t byte, SetupRecord &record)
{
    // Bytes before a 0x37 are skipped. After it, bytes are skipped until a 0x27, and the header
    // mark stays set meanwhile.
    if (!m_bHeader) {
        m_bHeader = byte == 0x37;
        return false;
    }
    if (!m_bIdentifier) {
        m_bIdentifier = byte == 0x27;
        // Cleared so that the header's own 0x37 cannot pair with a following 0x27 in the
        // cut-record check below.
        m_previous = 0;
        return false;
    }
    if (byte == 0x27 && m_previous == 0x37) {
        // The record was cut off: a new one begins at the 37 before.
        Reset();
        m_bHeader = true;
        m_bIdentifier = true;
        return false;
    }
    m_previous = byte;
    // Up to the 0x1F separator the bytes are the setting number's ASCII digits; only the first
    // three are used, and the byte arithmetic wraps modulo 256. Example: 37 27 31 31 38 1F 41 42
    // 00 gives number 118 with text "AB".
    if (m_digits >= 0) {
        if (byte == 0x1F) {
            m_digits = -1; // separator seen: the value text follows
            return false;
        }
        if (m_digits == 0)
            m_number = static_cast<std::uint8_t>(byte - 0x30);
        else if (m_digits < 3)
            m_number = static_cast<std::uint8_t>(m_number * 10 + byte - 0x30);
        ++m_digits;
        return false;
    }
    // A 0 byte ends the value text and hands the record out; the parser then starts over for the
    // next one.
    if (byte == 0x00) {
        record.number = m_number;
        record.text = m_text;
        Reset();
        return true;
    }
    if (m_text.size() >= kMaxText) {
        // Longer than any value the printer has: the record is dropped.
        Reset();
        return false;
    }
    m_text.append(static_cast<char>(byte));
    return false;
}

// Checks that a reply's text has the form its number needs; numbers without a case pass here, but
// DecodeReply returns nothing for them.
bool IsReadableReply(const SetupRecord &record)
{
    const QByteArray &t = record.text;
    const char first = t.isEmpty() ? '\0' : t.at(0);
    switch (record.number) {
    case kSetNvUserMemory:
    case kSetNvGraphicMemory:
    case kSetColorDensity:
    case kSetBell:
    case kSetPrintSpeed:
    case kSetDrawerSelfTest: return IsDecimal(t);
    case kSetPaperWidth: return IsDecimal(t) && (first == '2' || first == '3' || first == '6');
    case kSetPaperType: return t == "1" || t == "257";
    case kSetWaterMark:
    case kSetCutPosition: return IsFlagWithCount(t);
    case kSetDrawerOnCut:
    case kSetCutMode:
    case kSetBoldKorean:
    // Only the first digit is tested, so "10" passes just as "1" does.
    case kSetStopBits: return IsDecimal(t) && (first == '0' || first == '1');
    case kSetCodePage: return IsDecimal(t) && t.size() <= 3 && CodePageIndex(t.toInt()) >= 0;
    case kSetLeftMargin:
        // Allows at most four digits, and the margin they decode to must be within 0..512: "1257"
        // decodes to 513 and is refused.
        return IsDecimal(t) && t.size() <= 4 && IsLeftMarginInRange(LeftMarginFromReply(t));
    case kSetReceiveBuffer:
        // A reply of one or two digits that starts with '4' also counts, and DecodeReply treats it
        // as 4.
        return t == "64" || t == "32" || t == "20" || t == "04" ||
               (first == '4' && t.size() <= 2 && IsDecimal(t));
    case kSetCustomizeCode:
        // The code comes back in decimal, up to the 32-bit maximum.
        return IsDecimal(t) && t.size() <= 10 && t.toULongLong() <= 0xFFFFFFFFULL;
    default: return true;
    }
}

std::optional<DecodedReply> DecodeReply(const SetupRecord &record)
{
    if (!IsReadableReply(record))
        return std::nullopt;
    DecodedReply out;
    out.number = record.number;
    const QByteArray &t = record.text;
    const char first = t.isEmpty() ? '\0' : t.at(0);
    // Values that need their text travel as a truncated buffer with lParam as a marker; all other
    // values are carried entirely in lParam.
    const auto withBuffer = [&](const QByteArray &text, qintptr lParam) {
        out.hasBuffer = true;
        out.buffer = text.left(kSetupTextBufferSize - 1);
        out.lParam = lParam;
        return std::optional<DecodedReply>(out);
    };
    const auto value = [&](qintptr lParam) {
        out.lParam = lParam;
        return std::optional<DecodedReply>(out);
    };
    switch (record.number) {
    // Only the first digit is looked at: '2'..'5' give entries 1..4, and anything else gives entry
    // 0.
    case kSetNvUserMemory: return value(first >= '2' && first <= '5' ? first - '1' : 0);
    // '1'..'6' give entries 0..5, and anything else gives entry 6.
    case kSetNvGraphicMemory: return value(first >= '1' && first <= '6' ? first - '1' : 6);
    case kSetPaperWidth:
        // '2' and '3' pass through as 2 and 3, and '6' becomes 1; ApplyDecodedReply turns 1 into
        // width entry 0, and 2 or 3 into width 1 with column 0 or 1.
        if (first == '2' || first == '3')
            return value(first - '0');
        if (first == '6')
            return value(1);
        return std::nullopt;
    case kSetPaperType:
        if (t == "1")
            return value(1);
        if (t == "257")
            return value(2);
        return std::nullopt;
    case kSetColorDensity: return withBuffer(t, 0);
    // A reply starting with '1' sends its count text with marker 2; a '0' reply sends 1, which
    // ApplyDecodedReply reads as the first entry.
    case kSetWaterMark:
    case kSetCutPosition:
        if (first == '1')
            return withBuffer(t.mid(1), 2);
        if (first == '0')
            return value(1);
        return std::nullopt;
    case kSetDrawerOnCut:
    case kSetCutMode:
    case kSetBoldKorean:
        if (first == '1')
            return value(2);
        if (first == '0')
            return value(1);
        return std::nullopt;
    // The first character is itself the lParam, as the ASCII code BellEntryForCode expects, and
    // the rest is the times digit: "32" gives entry 2 with times entry 1.
    case kSetBell: return withBuffer(t.mid(1), static_cast<unsigned char>(first));
    case kSetCodePage: return withBuffer(t, 2);
    case kSetPrintSpeed:
    case kSetLeftMargin: return withBuffer(t, 1);
    case kSetDrawerSelfTest: return value(first == '1' ? 2 : 1);
    case kSetReceiveBuffer:
        if (t == "64")
            return value(64);
        if (t == "32")
            return value(32);
        if (t == "20")
            return value(20);
        if (t == "04" || (first == '4' && t.size() <= 2))
            return value(4);
        return std::nullopt;
    // '0' gives 1 and '1' gives 2; IsReadableReply lets no other first digit through.
    case kSetStopBits: return value(static_cast<unsigned char>(first) - 0x2F);
    // The decimal text becomes the number itself, and ApplyDecodedReply prints it back as
    // hexadecimal, so "255" becomes "FF".
    case kSetCustomizeCode: return value(static_cast<qintptr>(LeadingNumber(t)));
    default: return std::nullopt;
    }
}

bool ApplyDecodedReply(SetupValues &v, const DecodedReply &reply, int model)
{
    // Most cases read the low byte of lParam; the buffer cases read the buffer's leading number
    // instead.
    const int low = static_cast<int>(reply.lParam & 0xFF);
    const long long number = LeadingNumber(reply.buffer);
    switch (reply.number) {
    case kSetNvUserMemory: v.nvUserMemory = low; break;
    case kSetNvGraphicMemory: v.nvGraphicMemory = low; break;
    case kSetPaperWidth:
        if (low == 1) {
            v.paperWidth = 0;
            v.paperColumn = -1;
        } else {
            v.paperWidth = 1;
            v.paperColumn = low == 3 ? 1 : 0;
        }
        break;
    case kSetPaperType: v.paperType = low == 1 ? 0 : 1; break;
    // Any density other than 70 and 100, such as 85 (0x55), gives entry 1.
    case kSetColorDensity: v.colorDensity = number == 70 ? 0 : number == 100 ? 2 : 1; break;
    case kSetWaterMark:
        if (low == 1) {
            v.waterMark = 0;
        } else {
            v.waterMark = 1;
            v.imageNo = static_cast<int>(number);
        }
        break;
    case kSetCutPosition:
        if (low == 1) {
            v.cutPosition = 0;
        } else {
            v.cutPosition = 1;
            v.lines = static_cast<int>(number);
        }
        break;
    case kSetDrawerOnCut: v.drawerOnCut = low == 1 ? 0 : 1; break;
    case kSetBell: {
        v.bellType = BellEntryForCode(static_cast<unsigned char>(low));
        const int times = reply.buffer.isEmpty() ? -1 : reply.buffer.at(0) - '0' - 1;
        // A times digit outside "1".."5" leaves the list without a selection.
        v.bellTimes = times >= 0 && times <= 4 ? times : -1;
        break;
    }
    // The number is looked up in CodePageList, so "13" gives index 6; a number that is not listed
    // leaves -1.
    case kSetCodePage: v.codePage = CodePageIndex(static_cast<int>(number)); break;
    case kSetCutMode: v.cutMode = low == 1 ? 0 : 1; break;
    case kSetBoldKorean: v.boldKorean = low == 1 ? 1 : 0; break;
    case kSetPrintSpeed:
        // Print speed is taken only for models 5 and 6; a speed that is not in the list selects
        // entry 0. Example: "180" selects entry 2.
        if (model == 5 || model == 6) {
            const int index = static_cast<int>(PrintSpeedList().indexOf(QString::number(number)));
            v.printSpeed = index < 0 ? 0 : index;
        }
        break;
    case kSetLeftMargin: v.leftMargin = LeftMarginFromReply(reply.buffer); break;
    case kSetDrawerSelfTest: v.drawerSelfTest = low == 1 ? 0 : 1; break;
    case kSetReceiveBuffer:
        // Each known size maps to its fixed entry 0..3, and any other value clears the choice.
        v.receiveBuffer = low == 64 ? 0 : low == 32 ? 1 : low == 20 ? 2 : low == 4 ? 3 : -1;
        break;
    case kSetStopBits: v.stopBits = low == 1 ? 0 : 1; break;
    case kSetCustomizeCode:
        v.customizeCode = QString::number(static_cast<std::uint32_t>(reply.lParam), 16).toUpper();
        break;
    // Numbers without a case change nothing and return false.
    default: return false;
    }
    return true;
}

// Makes one setting unset again for the same numbers ApplyDecodedReply handles; print speed,
// likewise, only for models 5 and 6, and unknown numbers are ignored.
void ClearSetting(SetupValues &v, int number, int model)
{
    switch (number) {
    case kSetNvUserMemory: v.nvUserMemory = -1; break;
    case kSetNvGraphicMemory: v.nvGraphicMemory = -1; break;
    case kSetPaperWidth:
        v.paperWidth = -1;
        v.paperColumn = -1;
        break;
    case kSetPaperType: v.paperType = -1; break;
    case kSetColorDensity: v.colorDensity = -1; break;
    case kSetWaterMark: v.waterMark = -1; break;
    case kSetCutPosition: v.cutPosition = -1; break;
    case kSetDrawerOnCut: v.drawerOnCut = -1; break;
    case kSetBell:
        v.bellType = -1;
        v.bellTimes = -1;
        break;
    case kSetCodePage: v.codePage = -1; break;
    case kSetCutMode: v.cutMode = -1; break;
    case kSetBoldKorean: v.boldKorean = -1; break;
    case kSetPrintSpeed:
        if (model == 5 || model == 6)
            v.printSpeed = -1;
        break;
    case kSetLeftMargin: v.leftMargin.reset(); break;
    case kSetDrawerSelfTest: v.drawerSelfTest = -1; break;
    case kSetReceiveBuffer: v.receiveBuffer = -1; break;
    case kSetStopBits: v.stopBits = -1; break;
    case kSetCustomizeCode: v.customizeCode.clear(); break;
    default: break;
    }
}

// Sets only the fields listed here; usbMode, density, lcdPassword, wifiKeep, emulation,
// kitchenBell, autoCut and selfTest keep their values. Korean mode changes two of them: drawer
// self test gets entry 0 instead of 1, and receive buffer gets entry 2 (fixed "20") instead of 3
// ("04").
void ApplyDefaults(SetupValues &v, bool korean)
{
    v.stopBits = 0;
    v.paperType = 0;
    v.paperWidth = 0;
    v.paperColumn = 0;
    v.drawerOnCut = 0;
    v.bellType = 0;
    v.bellTimes = 2;
    v.printSpeed = 0;
    v.lines = 0;
    v.cutPosition = 0;
    v.cutMode = 0;
    v.imageNo = 1;
    v.waterMark = 0;
    v.nvGraphicMemory = 6;
    v.nvUserMemory = 0;
    v.boldKorean = 0;
    v.colorDensity = 1;
    v.codePage = 0;
    v.leftMargin = 0;
    v.customizeCode = QStringLiteral("0");
    v.drawerSelfTest = korean ? 0 : 1;
    v.receiveBuffer = korean ? 2 : 3;
    v.kbOperation = 0;
    v.fontSelect = 0;
    v.upsidePrint = 1;
}

// Returns the test page as a list of pieces in print order.
std::vector<QByteArray> TestPagePieces(bool korean)
{
    std::vector<QByteArray> pieces;
    pieces.push_back(Bytes({0x1B, 0x40}));
    // The length 32 includes the string's terminating 0 byte, as the 11 of the digit string does;
    // lf likewise ends with a 0.
    pieces.push_back(QByteArray("USER SETUP UTILITY TEST PRINT!\n", 32));
    const QByteArray digits("0123456789", 11);
    // Five rounds, each writing the digits once after each of two frames that differ only in their
    // last byte.
    for (int i = 0; i < 5; ++i) {
        pieces.push_back(Bytes({0x1D, 0x28, 0x4E, 0x02, 0x00, 0x30, 0x32}));
        pieces.push_back(digits);
        pieces.push_back(Bytes({0x1D, 0x28, 0x4E, 0x02, 0x00, 0x30, 0x31}));
        pieces.push_back(digits);
    }
    const QByteArray lf = Bytes({0x0A, 0x00});
    pieces.push_back(lf);
    QByteArray high;
    // All 128 byte values from 0x80 to 0xFF go out in one piece.
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(static_cast<char>(b));
    pieces.push_back(high);
    pieces.push_back(lf);
    pieces.push_back(Bytes({0x1B, 0x40}));
    pieces.push_back(lf);
    // This line is added only in Korean mode.
    if (korean) {
        pieces.push_back(
            Bytes({0xC7, 0xD1, 0xB1, 0xDB, 0xC3, 0xE2, 0xB7, 0xC2, 0xC5, 0xD7, 0xBD, 0xBA, 0xC6,
                   0xAE, 0x20, 0xF9, 0xD3, 0xED, 0xAD, 0x20, 0xC7, 0xD1, 0xB1, 0xDB, 0x20, 0x30,
                   0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x0A, 0x00}));
    }
    for (int i = 0; i < 3; ++i)
        pieces.push_back(lf);
    pieces.push_back(Bytes({0x1B, 0x69}));
    return pieces;
}
