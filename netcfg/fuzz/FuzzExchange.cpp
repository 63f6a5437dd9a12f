// Fuzzes the datagram filter of the network search and change. Real datagrams
// on loopback: a far end bound to 127.0.0.2 takes the request and answers with
// the input's datagrams, each sent from 127.0.0.<n> with n from the input, to
// the port the exchange listens on. Input: a byte choosing which of eight
// addresses are the PC's own, a byte for the change's reply limit, then
// datagrams (a sender byte, then a length byte and the bytes).
//
// The search reports the 35-byte printer records (AA first, 55 last, a code
// that is no request's) that came from another host, in order, each answer
// once per sender, and names the MACs reported more than once; the change
// takes the first record (AA AA ... 55 55, no request) from another host that
// carries its MAC as the answer (within its limit, counting 35-byte datagrams
// only), and sends its commit with the same record in every case.

#include "netcfg/jobs/Eth2Exchange.h"
#include "tests/support/FuzzInput.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Datagram {
    std::uint8_t host; // 127.0.0.<host>
    QByteArray bytes;
};

// The exchanges' port: one the system had free when the target started.
quint16 g_port = 0;
int g_farEnd = -1;
// Eight addresses of which the input picks the PC's own; senders come from
// these and eight more.
constexpr int kFirstHost = 10;

sockaddr_in Loopback(std::uint8_t host, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | host);
    a.sin_port = htons(port);
    return a;
}

int UdpSocket(std::uint8_t host, quint16 port, bool reuse)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    if (reuse)
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Loopback(host, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The next datagram to the far end, empty after the wait.
QByteArray Receive(int waitMs)
{
    pollfd p{g_farEnd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return QByteArray();
    char buffer[128];
    const ssize_t n = ::recv(g_farEnd, buffer, sizeof buffer, 0);
    return n < 0 ? QByteArray() : QByteArray(buffer, static_cast<qsizetype>(n));
}

void Drain()
{
    while (!Receive(0).isEmpty()) {
    }
}

// Sends the datagrams to the exchange's listening port, each from its host.
void Answer(const std::vector<Datagram> &datagrams)
{
    const sockaddr_in to = Loopback(1, g_port);
    for (const Datagram &d : datagrams) {
        const int fd = UdpSocket(d.host, 0, false);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(::sendto(fd, d.bytes.constData(), static_cast<size_t>(d.bytes.size()), 0,
                            reinterpret_cast<const sockaddr *>(&to), sizeof to) == d.bytes.size());
        ::close(fd);
    }
}

QString HostText(std::uint8_t host)
{
    return QStringLiteral("127.0.0.%1").arg(host);
}

bool IsRequest(const QByteArray &b)
{
    return b[2] == 0x00 || b[2] == 0x02 || b[2] == 0x04;
}

bool IsPrinterRecord(const QByteArray &b)
{
    return b.size() == 35 && static_cast<std::uint8_t>(b[0]) == 0xAA &&
           static_cast<std::uint8_t>(b[34]) == 0x55 && !IsRequest(b);
}

bool IsWholeRecord(const QByteArray &b)
{
    return IsPrinterRecord(b) && static_cast<std::uint8_t>(b[1]) == 0xAA &&
           static_cast<std::uint8_t>(b[33]) == 0x55;
}

// The MAC of the change's record.
const QByteArray kMac = QByteArray::fromHex("001D9A000001");

// One printer's answer as the search tells answers apart.
struct Heard {
    std::uint8_t host;
    QStringList row;
    bool operator==(const Heard &other) const { return host == other.host && row == other.row; }
};

Heard HeardOf(const Datagram &d)
{
    return {d.host, Eth2_RowTexts(*Eth2NetRecord::FromBytes(d.bytes))};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A port free now, held by the far end on 127.0.0.2 (the exchange listens
    // on every address with the same port beside it).
    for (int attempt = 0; attempt < 20 && g_farEnd < 0; ++attempt) {
        const int probe = UdpSocket(1, 0, false);
        if (probe < 0)
            return 1;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(probe);
        g_port = ntohs(a.sin_port);
        g_farEnd = UdpSocket(2, g_port, true);
    }
    return g_farEnd >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t ownMask = in.Byte();
    const int changeLimit = in.Byte() % 8 + 1;
    QStringList own;
    for (int i = 0; i < 8; ++i) {
        if (ownMask & (1 << i))
            own << HostText(static_cast<std::uint8_t>(kFirstHost + i));
    }
    // Never empty: an empty list would mean this machine's own addresses.
    own << HostText(kFirstHost + 20);
    std::vector<Datagram> datagrams;
    while (!in.Empty() && datagrams.size() < 24) {
        const auto host = static_cast<std::uint8_t>(kFirstHost + in.Byte() % 16);
        QByteArray bytes = in.Piece();
        if (bytes.size() >= 2) // mostly record-shaped
            bytes[0] = static_cast<char>(0xAA);
        if (bytes.size() == 35) {
            bytes[34] = static_cast<char>(0x55);
            // Bits of the IP's first octet: the whole lead and trail, the
            // change's MAC.
            if ((bytes[3] & 2) == 0) {
                bytes[1] = static_cast<char>(0xAA);
                bytes[33] = static_cast<char>(0x55);
            }
            if (bytes[3] & 1)
                bytes.replace(15, 6, kMac);
        }
        datagrams.push_back({host, bytes});
    }

    Eth2NetSettings settings;
    settings.broadcastAddress = QStringLiteral("127.0.0.2");
    settings.port = g_port;
    settings.ownAddresses = own;
    // Generous limits: the exchanges end on their counts below, not on time.
    settings.receiveTimeoutMs = 5000;
    settings.listenLimitMs = 20000;

    // The search: what it reports is the filtered list; one more printer
    // record from another host at the end reaches its limit, so it ends at once.
    QList<QByteArray> expected;
    std::vector<Heard> heard;
    auto report = [&](const Datagram &d) {
        if (own.contains(HostText(d.host)) || !IsPrinterRecord(d.bytes))
            return false;
        const Heard h = HeardOf(d);
        if (std::find(heard.begin(), heard.end(), h) != heard.end())
            return false;
        heard.push_back(h);
        expected << d.bytes;
        return true;
    };
    for (const Datagram &d : datagrams)
        report(d);
    // The last answer is one not heard before, so that it ends the search.
    QByteArray last(35, '\x01');
    last[0] = last[1] = static_cast<char>(0xAA);
    last[33] = last[34] = static_cast<char>(0x55);
    Datagram lastAnswer{kFirstHost + 15, last};
    while (!report(lastAnswer))
        ++lastAnswer.bytes[6];
    last = lastAnswer.bytes;
    std::vector<Datagram> searchAnswers = datagrams;
    searchAnswers.push_back(lastAnswer);
    settings.maxPrinters = static_cast<int>(expected.size());
    QStringList macs;
    QStringList shared;
    for (const Heard &h : heard) {
        if (macs.contains(h.row[kColMac]) && !shared.contains(h.row[kColMac]))
            shared << h.row[kColMac];
        macs << h.row[kColMac];
    }

    Drain();
    std::thread farEnd([&] {
        const QByteArray request = Receive(5000);
        FUZZ_CHECK(request.size() == 35 && request[2] == 0);
        Answer(searchAnswers);
    });
    QList<QByteArray> reported;
    const Eth2SearchResult found =
        Eth2_Search(settings, [&](const Eth2NetRecord &record) { reported << record.ToBytes(); });
    farEnd.join();
    FUZZ_CHECK(found.request.Sent());
    FUZZ_CHECK(found.found == reported.size());
    FUZZ_CHECK(reported == expected);
    FUZZ_CHECK(static_cast<qsizetype>(found.printers.size()) == reported.size());
    FUZZ_CHECK(found.SharedMacs() == shared);

    // The change: within the first changeLimit datagrams of 35 bytes, is one
    // from another host? Datagrams of the PC's own fill up the limit after
    // them, so that it ends at once when none is.
    bool answer = false;
    int counted = 0;
    for (const Datagram &d : datagrams) {
        if (d.bytes.size() != 35)
            continue;
        if (++counted > changeLimit)
            break;
        if (!own.contains(HostText(d.host)) && IsWholeRecord(d.bytes) &&
            d.bytes.mid(15, 6) == kMac) {
            answer = true;
            break;
        }
    }
    std::vector<Datagram> changeAnswers = datagrams;
    for (int i = 0; i < changeLimit; ++i)
        changeAnswers.push_back({kFirstHost + 20, last});
    settings.maxChangeReplies = changeLimit;
    Eth2NetRecord record;
    record.ip[3] = ownMask;
    record.SetPort(9100);
    std::memcpy(record.mac, kMac.constData(), sizeof record.mac);

    Drain();
    QByteArray set;
    QByteArray commit;
    std::thread changeFarEnd([&] {
        set = Receive(5000);
        Answer(changeAnswers);
        commit = Receive(5000);
    });
    Eth2ChangeResult changed;
    {
        Eth2ChangeExchange change(settings);
        change.Prepare();
        changed = change.Change(record);
    }
    changeFarEnd.join();
    FUZZ_CHECK(changed.set.Sent() && changed.commit.Sent());
    FUZZ_CHECK(changed.answered == answer);
    FUZZ_CHECK(changed.Confirmed() == answer);
    Eth2NetRecord sent = record;
    sent.code = kEth2Set;
    FUZZ_CHECK(set == sent.ToBytes());
    sent.code = kEth2Commit;
    FUZZ_CHECK(commit == sent.ToBytes());
    return 0;
}
