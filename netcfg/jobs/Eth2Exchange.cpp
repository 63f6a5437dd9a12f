/*
 * Sends network-settings records to printers over UDP and collects their answers. Eth2_Search
 * opens a broadcast sending socket and a non-blocking listening socket on the settings' port,
 * sends one search request, and gathers distinct printer replies through Listener. Gathering ends
 * on the count limit, the quiet time-out, the overall limit or a stop request. Eth2ChangeExchange
 * keeps its two sockets from Prepare until Close; Change sends a set record, waits for an answer
 * from another host, then sends a commit with the same record unless a stop was requested. SendTo
 * spreads a limited broadcast over each usable interface.
 */
#include "netcfg/jobs/Eth2Exchange.h"

#include "core/Clock.h"
#include "core/StopFlag.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

void Report(const std::function<void(Eth2SetupFailure)> &onFailure, Eth2SetupFailure failure)
{
    if (onFailure)
        onFailure(failure);
}

// The descriptor is reset to -1, so a second call, as from Prepare and then the destructor, closes
// nothing twice.
void CloseSocket(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The sending socket, allowed to broadcast.
int MakeSendSocket(const std::function<void(Eth2SetupFailure)> &onFailure)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Report(onFailure, Eth2SetupFailure::SendSocket);
        return -1;
    }
    const int on = 1;
    // A refused broadcast option is reported, but the socket is still returned and used.
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        Report(onFailure, Eth2SetupFailure::BroadcastOption);
    return fd;
}

// The listening socket on any address. Printers (and the virtual printer on
// this machine) may hold the same port on an address of their own.
int MakeListenSocket(quint16 port, const std::function<void(Eth2SetupFailure)> &onFailure)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Report(onFailure, Eth2SetupFailure::ListenSocket);
        return -1;
    }
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    // A failed bind is reported, but the descriptor is still returned and used.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0)
        Report(onFailure, Eth2SetupFailure::Bind);
    // The receive time-out is kept by poll() on the clock seam; the socket
    // itself never blocks.
    const int flags = 1;
    // A nonzero FIONBIO value makes recvfrom in Listener return EAGAIN instead of blocking.
    if (::ioctl(fd, FIONBIO, &flags) != 0)
        Report(onFailure, Eth2SetupFailure::Timeout);
    return fd;
}

bool SendOnce(int fd, const QByteArray &bytes, const sockaddr_in &to, const Eth2Interface *by,
              QString *error)
{
    iovec iov{const_cast<char *>(bytes.constData()), static_cast<size_t>(bytes.size())};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in *>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    // The interface (and its address as the source) for this datagram only:
    // a limited broadcast with an outgoing interface needs no route.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // With an interface given, an IP_PKTINFO control message names its index and its address as
    // the source for this datagram alone.
    if (by) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(by->index);
        ::inet_pton(AF_INET, by->address.toLatin1().constData(), &info.ipi_spec_dst);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    ssize_t n;
    // A send interrupted by a signal is retried.
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A short send counts as failure: 20 of 35 bytes gives the text "20 of 35 bytes sent".
    if (n == bytes.size())
        return true;
    *error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                   : QStringLiteral("%1 of %2 bytes sent").arg(n).arg(bytes.size());
    return false;
}

Eth2SendResult SendTo(int fd, const Eth2NetSettings &settings, const Eth2NetRecord &record)
{
    Eth2SendResult result;
    // Each failure is written into refused, so the caller always gets a reason from Reason().
    if (fd < 0) {
        result.refused << QStringLiteral("%1: no socket").arg(settings.broadcastAddress);
        return result;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(settings.port);
    // The address must be dotted IPv4 text; a host name is refused here.
    if (::inet_pton(AF_INET, settings.broadcastAddress.toLatin1().constData(), &to.sin_addr) != 1) {
        result.refused << QStringLiteral("%1: not an IPv4 address").arg(settings.broadcastAddress);
        return result;
    }
    const QByteArray bytes = record.ToBytes();
    QString error;
    const std::vector<Eth2Interface> interfaces = to.sin_addr.s_addr == htonl(INADDR_BROADCAST)
                                                      ? Eth2_BroadcastInterfaces()
                                                      : std::vector<Eth2Interface>();
    for (const Eth2Interface &by : interfaces) {
        if (SendOnce(fd, bytes, to, &by, &error))
            result.sentOn << by.name;
        else
            result.refused << by.name + QStringLiteral(": ") + error;
    }
    // Another destination, or no interface to name: the system chooses.
    if (interfaces.empty()) {
        // This branch also runs when the limited broadcast finds no usable interface, as when
        // getifaddrs fails.
        if (SendOnce(fd, bytes, to, nullptr, &error))
            result.sentOn << settings.broadcastAddress;
        else
            result.refused << settings.broadcastAddress + QStringLiteral(": ") + error;
    }
    return result;
}

// Only the first 64 bytes are kept, but size keeps the real length, so a 100-byte datagram has 64
// bytes and size 100 and fails the record-size check.
struct Datagram {
    QByteArray bytes; // the first 64 bytes; size is the datagram's real size
    int size = 0;
    QString sender;
};

// The longest single wait for a datagram, so that a stop request is seen
// within a moment.
constexpr int kStopLookMs = 100;

// Waits for the next datagram: false once the receive time-out or the
// listening limit has passed, the socket fails, or a stop is requested
// (Stopped()).
class Listener {
public:
    // The overall deadline is fixed here and spans every Next call; the quiet time-out restarts in
    // each call.
    Listener(int fd, const Eth2NetSettings &settings)
        : m_fd(fd), m_settings(settings),
          m_deadline(SteadyClock::now() +
                     std::chrono::milliseconds(PeriodMs(settings.listenLimitMs)))
    {}

    bool Stopped() const { return m_bStopped; }

    bool Next(Datagram *datagram)
    {
        if (m_fd < 0)
            return false;
        const auto quiet =
            SteadyClock::now() + std::chrono::milliseconds(PeriodMs(m_settings.receiveTimeoutMs));
        for (;;) {
            if (StopRequested()) {
                m_bStopped = true;
                return false;
            }
            // With a 20000 ms limit and a 5000 ms time-out, each Next waits at most 5 s, and all
            // calls together end 20 s after construction.
            const auto end = std::min(m_deadline, quiet);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now())
                    .count();
            if (left <= 0)
                return false;
            pollfd pfd{m_fd, POLLIN, 0};
            // Each wait lasts at most kStopLookMs, so the stop flag and the time left are checked
            // again at least every 100 ms.
            const int ready =
                ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, kStopLookMs)));
            if ((ready < 0 && errno == EINTR) || ready == 0)
                continue;
            // An error event without POLLIN ends the wait.
            if (ready < 0 || (pfd.revents & POLLIN) == 0)
                return false;
            char buffer[64];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            // MSG_TRUNC gives the datagram's real length, so an over-long one
            // is recognised and skipped.
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_TRUNC,
                                         reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (n < 0) {
                // EAGAIN means poll reported the socket readable but nothing was left to read; the
                // loop waits again.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    continue;
                return false;
            }
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            datagram->size = static_cast<int>(n);
            datagram->bytes =
                QByteArray(buffer, static_cast<int>(std::min<ssize_t>(n, sizeof buffer)));
            datagram->sender = QString::fromLatin1(text);
            return true;
        }
    }

private:
    int m_fd;
    const Eth2NetSettings &m_settings;
    SteadyClock::time_point m_deadline;
    bool m_bStopped = false;
};

// Two answers are from the same printer when they share a sender and the row texts; raw bytes are
// not compared.
bool SamePrinter(const Eth2Answer &a, const Eth2Answer &b)
{
    return a.sender == b.sender && Eth2_RowTexts(a.record) == Eth2_RowTexts(b.record);
}

// An empty list means this machine's own addresses, looked up on each call.
QStringList OwnAddressesOf(const Eth2NetSettings &settings)
{
    return settings.ownAddresses.isEmpty() ? Eth2_OwnAddresses() : settings.ownAddresses;
}

} // namespace

Eth2NetSettings Eth2NetSettings::FromEnvironment()
{
    Eth2NetSettings settings;
    const QString address = qEnvironmentVariable("PRTOOL_NETCFG_BROADCAST");
    if (!address.isEmpty())
        settings.broadcastAddress = address;
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("PRTOOL_NETCFG_PORT", &ok);
    // A port that is not a number or lies outside 1..65535 keeps the default.
    if (ok && port > 0 && port <= 65535)
        settings.port = static_cast<quint16>(port);
    return settings;
}

// Each MAC is named once, in the order in which its second occurrence appears: MACs A, B, A, A, B
// give A, B.
QStringList Eth2SearchResult::SharedMacs() const
{
    QStringList seen;
    QStringList shared;
    for (const Eth2Answer &printer : printers) {
        const QString mac = Eth2_RowTexts(printer.record)[kColMac];
        if (seen.contains(mac) && !shared.contains(mac))
            shared << mac;
        seen << mac;
    }
    return shared;
}

QString Eth2SendResult::Reason() const
{
    if (!refused.isEmpty())
        return refused.join(QStringLiteral("; "));
    return QStringLiteral("no network interface to send by");
}

std::vector<Eth2Interface> Eth2_BroadcastInterfaces()
{
    std::vector<Eth2Interface> interfaces;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return interfaces;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        const unsigned flags = entry->ifa_flags;
        // Interfaces that are down, cannot broadcast or are loopback are skipped.
        if ((flags & IFF_UP) == 0 || (flags & IFF_BROADCAST) == 0 || (flags & IFF_LOOPBACK) != 0)
            continue;
        // An address label ("eth0:1") names its interface before the colon.
        const QString name =
            QString::fromLocal8Bit(entry->ifa_name).section(QLatin1Char(':'), 0, 0);
        const unsigned index = ::if_nametoindex(name.toLocal8Bit().constData());
        if (index == 0)
            continue;
        // Labels such as eth0 and eth0:1 share one index, so the interface is kept once, with the
        // first address listed.
        const bool known =
            std::any_of(interfaces.begin(), interfaces.end(),
                        [index](const Eth2Interface &i) { return i.index == index; });
        if (known)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        interfaces.push_back({name, index, QString::fromLatin1(text)});
    }
    ::freeifaddrs(list);
    return interfaces;
}

// Unlike the broadcast list, this list takes every IPv4 address, loopback and down interfaces
// included.
QStringList Eth2_OwnAddresses()
{
    QStringList addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            addresses << QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    addresses.removeDuplicates();
    return addresses;
}

Eth2SearchResult Eth2_Search(const Eth2NetSettings &settings,
                             const std::function<void(const Eth2NetRecord &)> &onPrinter,
                             const std::function<void(Eth2SetupFailure)> &onFailure)
{
    // The sockets are made before the stop check, which therefore has to close them.
    int sendSocket = MakeSendSocket(onFailure);
    const QStringList own = OwnAddressesOf(settings);
    int listenSocket = MakeListenSocket(settings.port, onFailure);

    Eth2SearchResult result;
    // Nothing goes out after a stop request.
    if (StopRequested()) {
        result.stopped = true;
        CloseSocket(listenSocket);
        CloseSocket(sendSocket);
        return result;
    }
    result.request = SendTo(sendSocket, settings, Eth2_SearchRequest());

    // If no send succeeded, nothing is read, and found stays 0.
    if (result.request.Sent()) {
        Listener listener(listenSocket, settings);
        Datagram datagram;
        // A maxPrinters of zero or less reads no datagram at all.
        while (result.found < settings.maxPrinters && listener.Next(&datagram)) {
            if (own.contains(datagram.sender) || datagram.size != Eth2NetRecord::kSize ||
                !Eth2_IsPrinterReply(datagram.bytes))
                continue;
            // The size has just been checked to equal kSize, so FromBytes has a whole record to
            // read.
            const Eth2Answer answer{*Eth2NetRecord::FromBytes(datagram.bytes), datagram.sender};
            // A printer hears a request once per interface it left by, and
            // answers other PCs' searches too: the same answer again is the
            // same printer, not another one.
            if (std::any_of(
                    result.printers.begin(), result.printers.end(),
                    [&answer](const Eth2Answer &known) { return SamePrinter(known, answer); }))
                continue;
            // The callback runs only for new printers, in arrival order, before the printer is
            // stored.
            if (onPrinter)
                onPrinter(answer.record);
            result.printers.push_back(answer);
            ++result.found;
        }
        // Stopped is set only by a stop request, not by reaching the limit or by a time-out.
        result.stopped = listener.Stopped();
    }

    CloseSocket(listenSocket);
    CloseSocket(sendSocket);
    return result;
}

Eth2ChangeExchange::Eth2ChangeExchange(Eth2NetSettings settings) : m_settings(std::move(settings))
{}

Eth2ChangeExchange::~Eth2ChangeExchange()
{
    Close();
}

// Any earlier sockets are closed first, so Prepare can be called again; own addresses are resolved
// once and kept for every Change.
void Eth2ChangeExchange::Prepare(const std::function<void(Eth2SetupFailure)> &onFailure)
{
    Close();
    m_sendSocket = MakeSendSocket(onFailure);
    if (m_settings.ownAddresses.isEmpty())
        m_settings.ownAddresses = Eth2_OwnAddresses();
    m_listenSocket = MakeListenSocket(m_settings.port, onFailure);
}

Eth2ChangeResult Eth2ChangeExchange::Change(Eth2NetRecord record)
{
    Eth2ChangeResult result;
    // A stop request sends nothing new: no set, and no commit after a set,
    // so that the printer keeps its settings.
    if (StopRequested()) {
        result.stopped = true;
        return result;
    }
    record.code = kEth2Set;
    result.set = SendTo(m_sendSocket, m_settings, record);

    if (result.set.Sent()) {
        Listener listener(m_listenSocket, m_settings);
        Datagram datagram;
        // Only datagrams of the record size count toward maxChangeReplies, those from this
        // machine's own addresses included, though these cannot be the answer.
        for (int read = 0; read < m_settings.maxChangeReplies && listener.Next(&datagram);) {
            if (datagram.size != Eth2NetRecord::kSize)
                continue; // stray datagrams neither count nor end the wait
            ++read;
            if (!m_settings.ownAddresses.contains(datagram.sender) &&
                Eth2_AnswersSet(datagram.bytes, record)) {
                result.answered = true;
                break;
            }
        }
    }
    // A stop requested during the wait sends no commit.
    if (StopRequested()) {
        result.stopped = true;
        return result;
    }

    // The commit goes out whether or not the set was answered, with only the code changed.
    record.code = kEth2Commit;
    result.commit = SendTo(m_sendSocket, m_settings, record);
    return result;
}

void Eth2ChangeExchange::Close()
{
    CloseSocket(m_listenSocket);
    CloseSocket(m_sendSocket);
}
