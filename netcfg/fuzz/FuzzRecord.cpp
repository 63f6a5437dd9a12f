// Fuzzes the network settings record and its texts. Input: five texts as a
// user types them in the set dialog (IP, subnet, gateway, MAC, port; each a
// length byte and its bytes), a DHCP byte, then a datagram. A datagram gives
// a record only when it holds 35 bytes, and the record is those bytes; the
// row texts of a record give the same record back; the texts a user typed
// make a record whose row texts make it again.

#include "netcfg/protocol/Eth2Protocol.h"
#include "tests/support/FuzzInput.h"

#include <cstring>

namespace {

void CheckSameSettings(const Eth2NetRecord &a, const Eth2NetRecord &b)
{
    FUZZ_CHECK(std::memcmp(a.ip, b.ip, 4) == 0);
    FUZZ_CHECK(std::memcmp(a.subnet, b.subnet, 4) == 0);
    FUZZ_CHECK(std::memcmp(a.gateway, b.gateway, 4) == 0);
    FUZZ_CHECK(std::memcmp(a.mac, b.mac, 6) == 0);
    FUZZ_CHECK((a.dhcp != 0) == (b.dhcp != 0));
    FUZZ_CHECK(a.Port() == b.Port());
}

// The record the dialog's set request makes from a row of the list.
Eth2NetRecord FromRow(const QStringList &row, std::uint8_t code)
{
    FUZZ_CHECK(row.size() == kColumnCount);
    const bool dhcp = Eth2_RowShowsDhcp(row[kColIp]);
    const QString ip = row[kColIp].section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    const int port = row[kColPort].toInt(&ok);
    FUZZ_CHECK(ok);
    return Eth2_TextToRecord(ip, row[kColSubnet], row[kColGateway], row[kColMac], port, dhcp, code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QString ip = in.Text();
    const QString subnet = in.Text();
    const QString gateway = in.Text();
    const QString mac = in.Text();
    const int port = static_cast<int>(in.Word());
    const bool dhcp = in.Bit();
    std::size_t length = 0;
    const std::uint8_t *bytes = in.Take(in.Left(), &length);
    // The datagram's bytes as they lie in the input: a read past them is seen.
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes),
                                                        static_cast<qsizetype>(length));

    const std::optional<Eth2NetRecord> record = Eth2NetRecord::FromBytes(datagram);
    FUZZ_CHECK(record.has_value() == (datagram.size() >= Eth2NetRecord::kSize));
    const bool reply = Eth2_IsPrinterReply(datagram);
    FUZZ_CHECK(!reply || record.has_value());
    Eth2_ReplyHasNoEthernet(datagram);
    if (record) {
        FUZZ_CHECK(record->ToBytes() == datagram.left(Eth2NetRecord::kSize));
        const QStringList row = Eth2_RowTexts(*record);
        FUZZ_CHECK(row.size() == Eth2_ColumnTitles().size());
        FUZZ_CHECK(Eth2_RowShowsDhcp(row[kColIp]) == (record->dhcp != 0));
        const Eth2NetRecord again = FromRow(row, kEth2Set);
        CheckSameSettings(again, *record);
        FUZZ_CHECK(again.code == kEth2Set);
        FUZZ_CHECK(again.lead[0] == 0xAA && again.lead[1] == 0xAA);
        FUZZ_CHECK(again.trail[0] == 0x55 && again.trail[1] == 0x55);
    }

    // What the user typed: the record it makes is the one its texts make.
    const Eth2NetRecord typed = Eth2_TextToRecord(ip, subnet, gateway, mac, port, dhcp, kEth2Set);
    FUZZ_CHECK(typed.Port() == (port & 0xFFFF));
    CheckSameSettings(FromRow(Eth2_RowTexts(typed), kEth2Commit), typed);
    return 0;
}
