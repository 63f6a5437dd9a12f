/*
 * Converts network records between wire bytes, dialog texts and USB replies. A record's bytes are
 * its own memory, so Eth2NetRecord's layout is its wire layout. Incoming bytes are recognised by
 * their AA lead and 55 trail framing, checked more or less strictly for a datagram, a whole
 * record, and a record found inside a longer USB reply. Text fields are parsed leniently with atoi
 * and hex digits, and records are turned back into row texts in Eth2_ColumnTitles' order. The
 * firmware version is read in the C locale, and the USB commands are fixed byte strings.
 */
#include "netcfg/protocol/Eth2Protocol.h"

#include <cstdlib>
#include <clocale>
#include <locale.h>
#include <stdlib.h>
#include <cstddef>
#include <cstring>

namespace {

// Decimal text to integer: leading digits (after blanks and a sign), no error
// when there are none.
int TextToInt(const QString &text)
{
    // atoi reads the leading digits and yields 0 when there are none, so "abc" and "" both become
    // 0.
    return std::atoi(text.toLatin1().constData());
}

// Cuts one part off the front of text at sep; without sep the whole text is
// the part and stays as it is.
QString CutPart(QString &text, QChar sep)
{
    const int at = text.indexOf(sep);
    if (at < 0)
        return text;
    QString part = text.left(at);
    text = text.mid(at + 1);
    return part;
}

void TextToOctets(QString text, std::uint8_t *octets)
{
    for (int i = 0; i < 4; ++i)
        octets[i] = static_cast<std::uint8_t>(TextToInt(CutPart(text, QLatin1Char('.'))) & 0xFF);
}

int HexDigit(char c)
{
    // Uppercase hex letters only: 'A' gives 10 and '7' gives 7.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - '0';
}

// 35 bytes from at hold AA AA first and 55 55 last.
bool HasLeadAndTrail(const char *at)
{
    // Reads at[0] through at[kSize - 1], so the caller must have kSize bytes available from at.
    const auto byte = [at](int i) { return static_cast<std::uint8_t>(at[i]); };
    return byte(0) == 0xAA && byte(1) == 0xAA && byte(Eth2NetRecord::kSize - 2) == 0x55 &&
           byte(Eth2NetRecord::kSize - 1) == 0x55;
}

QString Dotted(const std::uint8_t *octets)
{
    return QString::asprintf("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

} // namespace

QByteArray Eth2NetRecord::ToBytes() const
{
    // Copies kSize bytes of this object's storage, so the fields must sit in wire order from its
    // first byte.
    return QByteArray(reinterpret_cast<const char *>(this), kSize);
}

std::optional<Eth2NetRecord> Eth2NetRecord::FromBytes(const QByteArray &data)
{
    // Shorter data gives no record; from longer data only the first kSize bytes are copied and the
    // rest is ignored.
    if (data.size() < kSize)
        return std::nullopt;
    Eth2NetRecord record;
    std::memcpy(&record, data.constData(), kSize);
    return record;
}

void Eth2NetRecord::SetPort(int value)
{
    // High byte first: 9100 (0x238C) gives 0x23 then 0x8C; bits above 16 are dropped.
    port[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    port[1] = static_cast<std::uint8_t>(value & 0xFF);
}

Eth2NetRecord Eth2_SearchRequest()
{
    Eth2NetRecord request;
    // Only the code is set; every other field keeps the record's default value.
    request.code = kEth2Search;
    return request;
}

bool Eth2_IsRequestCode(std::uint8_t code)
{
    // These are the three codes a PC sends. A datagram that carries one is a request, possibly
    // from another PC, and not a printer's answer.
    return code == kEth2Search || code == kEth2Set || code == kEth2Commit;
}

bool Eth2_IsPrinterReply(const QByteArray &datagram)
{
    // Needs exactly kSize bytes, AA at byte 0, 55 at byte 34 and a non-request code at byte 2;
    // only one lead byte and one trail byte are checked here.
    return datagram.size() == Eth2NetRecord::kSize &&
           static_cast<std::uint8_t>(datagram[0]) == 0xAA &&
           static_cast<std::uint8_t>(datagram[34]) == 0x55 &&
           !Eth2_IsRequestCode(static_cast<std::uint8_t>(datagram[2]));
}

bool Eth2_IsRecord(const QByteArray &bytes)
{
    // Stricter framing than Eth2_IsPrinterReply, since it checks two lead bytes and two trail
    // bytes.
    return bytes.size() == Eth2NetRecord::kSize && HasLeadAndTrail(bytes.constData());
}

bool Eth2_AnswersSet(const QByteArray &datagram, const Eth2NetRecord &request)
{
    if (!Eth2_IsRecord(datagram) || !Eth2_IsPrinterReply(datagram))
        return false;
    // Any framed printer record whose MAC equals the request's answers the set, whatever its other
    // fields. The MAC is compared at mac's offset in the raw datagram.
    return std::memcmp(datagram.constData() + offsetof(Eth2NetRecord, mac), request.mac,
                       sizeof request.mac) == 0;
}

std::optional<Eth2NetRecord> Eth2_FindRecord(const QByteArray &bytes)
{
    // Tries each start offset in turn, and the first window framed by AA AA and 55 55 wins: after
    // ten status bytes, a record is found at offset 10. Input shorter than kSize gives no record.
    for (qsizetype at = 0; at + Eth2NetRecord::kSize <= bytes.size(); ++at) {
        if (HasLeadAndTrail(bytes.constData() + at))
            return Eth2NetRecord::FromBytes(bytes.mid(at, Eth2NetRecord::kSize));
    }
    return std::nullopt;
}

Eth2NetRecord Eth2_TextToRecord(const QString &ip, const QString &subnet, const QString &gateway,
                                const QString &mac, int port, bool dhcp, std::uint8_t code)
{
    Eth2NetRecord record;
    record.code = code;
    TextToOctets(ip, record.ip);
    TextToOctets(subnet, record.subnet);
    TextToOctets(gateway, record.gateway);
    QString rest = mac;
    for (int i = 0; i < 6; ++i) {
        // Each group is cut at ':' and read as two hex digits, so "00:1A:2B:3C:4D:5E" gives 0x00,
        // 0x1A (1*16+10=26), and so on.
        const QByteArray group = CutPart(rest, QLatin1Char(':')).toLatin1();
        const char high = group.size() > 0 ? group[0] : '\0';
        const char low = group.size() > 1 ? group[1] : '\0';
        record.mac[i] = static_cast<std::uint8_t>((HexDigit(high) * 16 + HexDigit(low)) & 0xFF);
    }
    record.dhcp = dhcp ? 1 : 0;
    record.SetPort(port);
    return record;
}

QStringList Eth2_RowTexts(const Eth2NetRecord &record)
{
    QStringList row;
    // Eth2_RowShowsDhcp later looks for this " (DHCP)" suffix in the cell.
    row << (record.dhcp ? Dotted(record.ip) + QStringLiteral(" (DHCP)") : Dotted(record.ip));
    row << QString::asprintf("%u", static_cast<unsigned>(record.Port()));
    row << Dotted(record.subnet) << Dotted(record.gateway);
    row << QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", record.mac[0], record.mac[1],
                             record.mac[2], record.mac[3], record.mac[4], record.mac[5]);
    // Any model value other than kEth2ModelPaldo shows as TAMRO.
    row << (record.model == kEth2ModelPaldo ? QStringLiteral("PALDO-100")
                                            : QStringLiteral("TAMRO"));
    return row;
}

QStringList Eth2_ColumnTitles()
{
    return {QStringLiteral("IP"),      QStringLiteral("PORT"),        QStringLiteral("Subnet"),
            QStringLiteral("Gateway"), QStringLiteral("Mac Address"), QStringLiteral("ID")};
}

bool Eth2_RowShowsDhcp(const QString &ipText)
{
    return ipText.indexOf(QLatin1Char('D'), 1) >= 0;
}

bool Eth2_PortInRange(int port)
{
    // Inclusive at both kEth2PortMin and kEth2PortMax.
    return port >= kEth2PortMin && port <= kEth2PortMax;
}

std::optional<float> Eth2_FirmwareVersion(const QByteArray &text)
{
    const int dot = text.indexOf('.');
    if (dot < 0)
        return std::nullopt;
    // Starts one character before the first dot, so "F1.11" gives "1.11", while a dot at index 0
    // starts at the dot itself. strtof_l then stops at the first character that cannot be part of
    // a number.
    const QByteArray number = text.mid(dot > 0 ? dot - 1 : dot);
    // The printer writes "1.11" whatever the PC's language: read it in the C
    // locale, not in LC_NUMERIC (which Qt takes from the environment, and
    // which reads "1.11" as 1 where the decimal mark is a comma).
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return ::strtof_l(number.constData(), nullptr, c);
}

bool Eth2_FirmwareSupportsNetwork(float version)
{
    // Strictly greater: 1.04 itself fails, while 1.05 and 1.11 pass.
    return version > 1.04f;
}

bool Eth2_ReplyHasNoEthernet(const QByteArray &reply)
{
    // A reply shorter than eight bytes has no bytes 4 to 7, so it is not taken as a no-Ethernet
    // answer.
    if (reply.size() < 8)
        return false;
    for (int i = 4; i <= 7; ++i) {
        if (static_cast<std::uint8_t>(reply[i]) != 0xFF)
            return false;
    }
    return true;
}

QByteArray Eth2_UsbInit()
{
    return QByteArray("\x1b\x40", 2);
}

QByteArray Eth2_UsbFirmwareQuery()
{
    // Eth2_CheckFirmware reads the reply to this until seven bytes have arrived and passes them to
    // Eth2_FirmwareVersion.
    return QByteArray("\x1d\x49\x41", 3);
}

QByteArray Eth2_UsbRecordQuery()
{
    return QByteArray("\x08\x04\x30\x01\x01", 5);
}

QByteArray Eth2_UsbRecordHeader()
{
    // Eth2_UsbWriteRecord sends this ahead of the record's own kSize bytes, without reading back.
    return QByteArray("\x08\x04\x32\x23", 4);
}
