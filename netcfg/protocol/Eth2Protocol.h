#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

// The printer's network settings record: 35 bytes, multi-byte fields in
// network order, sent as one datagram (over USB as one block).
struct Eth2NetRecord {
    std::uint8_t lead[2] = {0xAA, 0xAA};
    std::uint8_t code = 0;
    std::uint8_t ip[4] = {};
    std::uint8_t subnet[4] = {};
    std::uint8_t gateway[4] = {};
    std::uint8_t mac[6] = {};
    std::uint8_t dhcp = 0;
    std::uint8_t port[2] = {}; // high byte first
    std::uint8_t model = 0;
    std::uint8_t reserved[8] = {};
    std::uint8_t trail[2] = {0x55, 0x55};

    static constexpr int kSize = 35;

    QByteArray ToBytes() const;
    // The first 35 bytes of data; empty when there are fewer.
    static std::optional<Eth2NetRecord> FromBytes(const QByteArray &data);

    int Port() const { return port[0] * 256 + port[1]; }
    void SetPort(int value);
};
static_assert(sizeof(Eth2NetRecord) == Eth2NetRecord::kSize, "the record is sent as it lies");

// Codes of byte 2.
constexpr std::uint8_t kEth2Search = 0x00;
constexpr std::uint8_t kEth2Set = 0x02;
constexpr std::uint8_t kEth2Commit = 0x04;
constexpr std::uint8_t kEth2SetUsb = 0x32;
// Model code of the PALDO-100 family in replies.
constexpr std::uint8_t kEth2ModelPaldo = 100;

// The search request: AA AA 00, thirty zero bytes, 55 55.
Eth2NetRecord Eth2_SearchRequest();

// The codes other PCs send as requests. Another PC's search, set or commit
// reaches this PC's listening port too; it never stands for a printer.
bool Eth2_IsRequestCode(std::uint8_t code);

// A datagram that lists a printer: exactly 35 bytes, byte 0 = AA, byte 34 =
// 55 and a code that is no request's.
bool Eth2_IsPrinterReply(const QByteArray &datagram);

// Exactly 35 bytes with both lead bytes (AA AA) and both trail bytes (55 55).
bool Eth2_IsRecord(const QByteArray &bytes);

// The printer's answer to a set request: a record, no request, carrying the
// MAC the request names. Replies carry nothing else that ties them to a
// request, so an answer of another printer, or another PC's request for the
// same MAC, must not pass for it.
bool Eth2_AnswersSet(const QByteArray &datagram, const Eth2NetRecord &request);

// The first record among bytes a printer sent, found by its lead and trail
// bytes: what came before it (automatic status blocks) is skipped.
std::optional<Eth2NetRecord> Eth2_FindRecord(const QByteArray &bytes);

// A record for a set request from the dialog's texts: each address text is cut
// at its dots (a missing part repeats the last), the MAC text at its colons.
Eth2NetRecord Eth2_TextToRecord(const QString &ip, const QString &subnet, const QString &gateway,
                                const QString &mac, int port, bool dhcp, std::uint8_t code);

// The row texts of a record: IP, PORT, Subnet, Gateway, Mac Address, ID.
enum Eth2Column { kColIp, kColPort, kColSubnet, kColGateway, kColMac, kColId, kColumnCount };
QStringList Eth2_RowTexts(const Eth2NetRecord &record);
// The column titles, in the same order.
QStringList Eth2_ColumnTitles();

// The row's IP text shows DHCP: a "D" after its first character.
bool Eth2_RowShowsDhcp(const QString &ipText);

// The data port a printer may be given.
constexpr int kEth2PortMin = 1024;
constexpr int kEth2PortMax = 65534;
bool Eth2_PortInRange(int port);

// The version number in a printer's firmware version text: the decimal number
// that starts one character before the first "."; empty without a ".".
std::optional<float> Eth2_FirmwareVersion(const QByteArray &text);
// Firmware newer than 1.04 knows the network commands.
bool Eth2_FirmwareSupportsNetwork(float version);

// A USB printer without an Ethernet interface answers with FF in bytes 4 to 7.
bool Eth2_ReplyHasNoEthernet(const QByteArray &reply);

// The commands of the network settings over USB.
QByteArray Eth2_UsbInit();          // 1B 40
QByteArray Eth2_UsbFirmwareQuery(); // 1D 49 41
QByteArray Eth2_UsbRecordQuery();   // 08 04 30 01 01
QByteArray Eth2_UsbRecordHeader();  // 08 04 32 23, the record follows
