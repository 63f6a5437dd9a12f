#include "ethlink/ethlink.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A printer on the local network answers a connect within milliseconds; a
// few seconds covers a slow switch or a printer still starting its stack
// without keeping the dialog frozen for long.
constexpr int kConnectTimeoutMs = 3000;
// A printer busy printing may stop reading for a while; a peer that takes
// nothing for this long is treated as gone.
constexpr int kWriteStallMs = 10000;
// How long a read waits for the first bytes to arrive.
constexpr int kReadWaitMs = 100;
// Ending a connection waits for the printer to take what is still queued
// for it, as long as it keeps taking bytes, but no longer than this once it
// has stopped taking any...
constexpr int kCloseStallMs = 3000;
// ...and only this long for its own close once it has acknowledged
// everything: the bytes are in the printer by then, a printer may well keep
// its end open, and the user interface waits on every close.
constexpr int kCloseDeliveredMs = 250;
// The default cap of both limits (PRTOOL_ETH_CLOSE_TIMEOUT_MS).
constexpr int kCloseTimeoutMs = 10000;
// How often the wait looks at the send queue: the printer's acknowledgements
// do not wake a poll.
constexpr int kCloseTickMs = 10;

struct Link {
    std::mutex mutex;
    void *window = nullptr;
    std::string name;
    std::string ip;
    int port = 0;
    int fd = -1;

    ~Link() { CloseSocket(); }

    // The data bytes the printer never acknowledged, -1 when unknown; 0
    // when nothing was open.
    int CloseSocket();
};

Link &TheLink()
{
    static Link link;
    return link;
}

// A limit in milliseconds from the environment, for a test or a user on a
// slow network; fallback when the variable is unset or not a number in
// [minimum, 600000].
int EnvMs(const char *name, long minimum, int fallback)
{
    if (const char *text = std::getenv(name)) {
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= minimum && value <= 600000)
            return static_cast<int>(value);
    }
    return fallback;
}

int ConnectTimeoutMs()
{
    return EnvMs("PRTOOL_ETH_CONNECT_TIMEOUT_MS", 1, kConnectTimeoutMs);
}

int CloseTimeoutMs()
{
    // 0 is allowed: close as soon as what has arrived is read.
    return EnvMs("PRTOOL_ETH_CLOSE_TIMEOUT_MS", 0, kCloseTimeoutMs);
}

using SteadyClock = std::chrono::steady_clock;

int RemainingMs(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Set by EthCancel, from any thread or a signal handler; cleared by the next
// EthConnect.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The longest single poll, so that a cancel is seen within a moment.
constexpr int kCancelLookMs = 50;

// Set by EthLimitStall: the longest wait without progress, -1 for none.
std::atomic<int> g_stallLimitMs{-1};
static_assert(std::atomic<int>::is_always_lock_free);

bool Cancelled()
{
    return g_cancel.load(std::memory_order_relaxed);
}

// EthLimitStall's limit has passed since the last progress.
bool StallLimitPassed(SteadyClock::time_point lastProgress)
{
    const int limit = g_stallLimitMs.load(std::memory_order_relaxed);
    return limit >= 0 && SteadyClock::now() - lastProgress >= std::chrono::milliseconds(limit);
}

// Waits for events on fd until the deadline. >0 when an event came, 0 on
// time-out, after EthCancel or once EthLimitStall's limit has passed since
// lastProgress, <0 on error; interruptions do not shorten the wait.
int PollUntil(int fd, short events, SteadyClock::time_point deadline,
              SteadyClock::time_point lastProgress = SteadyClock::now())
{
    for (;;) {
        if (Cancelled() || StallLimitPassed(lastProgress))
            return 0;
        pollfd p{fd, events, 0};
        const int left = RemainingMs(deadline);
        const int rc = ::poll(&p, 1, std::min(left, kCancelLookMs));
        if (rc > 0 || (rc < 0 && errno != EINTR))
            return rc;
        if (rc == 0 && left <= kCancelLookMs)
            return 0;
    }
}

int OpenConnection(const std::string &ip, int port)
{
    if (port <= 0 || port > 65535)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Names are never resolved: a printer is given by its address, and a
    // name lookup could block far longer than the connect time-out.
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        return -1;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ConnectTimeoutMs());
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        rc = -1;
        if (PollUntil(fd, POLLOUT, deadline) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                rc = 0;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // Printer commands are short and each is waited for; do not hold them
    // back to fill a segment.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool SendAll(int fd, const unsigned char *data, int count)
{
    int sent = 0;
    auto lastProgress = SteadyClock::now();
    while (sent < count) {
        if (Cancelled())
            return false;
        // MSG_NOSIGNAL: a printer that hangs up is a failed write, not the
        // end of the program.
        const ssize_t n = ::send(fd, data + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            lastProgress = SteadyClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto deadline = lastProgress + std::chrono::milliseconds(kWriteStallMs);
            if (PollUntil(fd, POLLOUT, deadline, lastProgress) <= 0) {
                // A printer that stopped taking bytes under the stall limit
                // is not waited for again on this connection.
                if (StallLimitPassed(lastProgress))
                    g_cancel.store(true, std::memory_order_relaxed);
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

// Bytes sent but not yet acknowledged by the peer (our FIN counts as one
// once it is queued); -1 when the socket cannot tell.
int Unacknowledged(int fd)
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return -1;
    return queued;
}

// Reads and drops what has arrived. true once the peer has ended the
// connection (its close, a reset or another error), false when nothing more
// is there for now.
bool DiscardIncoming(int fd)
{
    unsigned char sink[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

// Ends a connection without losing what it still has to deliver, and says
// how much of it never reached the printer. Closing a socket that holds
// unread incoming bytes (a status block the printer sent on its own) makes
// Linux reset the connection and drop everything not yet sent, although
// every write reported success. So our end is sent (a FIN after the queued
// bytes), what the printer sends is read and dropped until it closes as
// well, and only then is the socket closed. The wait has no overall limit
// while the printer keeps taking bytes: a slow printer that is still reading
// a firmware image is not cut off. It ends once the printer has taken nothing
// for the stall limit, or has taken everything and keeps its end open for
// the delivered limit. Returns the data bytes the printer never
// acknowledged, or -1 when the socket cannot tell.
int EndConnection(int fd)
{
    // A peer that has already reset the connection makes the shutdown fail;
    // the count of what it never acknowledged survives the reset.
    const bool finQueued = ::shutdown(fd, SHUT_WR) == 0;
    if (finQueued) {
        using Ms = std::chrono::milliseconds;
        const int capMs = CloseTimeoutMs();
        const Ms stallLimit(std::min(kCloseStallMs, capMs));
        const Ms deliveredLimit(std::min(kCloseDeliveredMs, capMs));
        int queued = Unacknowledged(fd);
        auto lastProgress = SteadyClock::now();
        while (!DiscardIncoming(fd) && !Cancelled()) {
            const auto now = SteadyClock::now();
            const int left = Unacknowledged(fd);
            if (left < queued) {
                queued = left;
                lastProgress = now;
            }
            const auto deadline = lastProgress + (queued > 0 ? stallLimit : deliveredLimit);
            if (now >= deadline || (queued > 0 && StallLimitPassed(lastProgress)))
                break;
            PollUntil(fd, POLLIN, std::min(deadline, now + Ms(kCloseTickMs)));
        }
    }
    int undelivered = Unacknowledged(fd);
    // Our FIN follows the data and is acknowledged with or after it: a
    // queue of one is the FIN alone, every data byte arrived.
    if (undelivered > 0 && finQueued)
        --undelivered;
    if (undelivered > 0) {
        // Given up: the job is told these bytes did not reach the printer,
        // so they must never reach it later either (a frozen printer that
        // wakes up would take the rest of a job already reported failed).
        // A reset drops them.
        const linger abort{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd);
    return undelivered;
}

int Link::CloseSocket()
{
    const int undelivered = fd >= 0 ? EndConnection(fd) : 0;
    fd = -1;
    return undelivered;
}

} // namespace

extern "C" {

void EthSetTarget(void *window, const char *name, const char *ip, int port)
{
    Link &link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    link.window = window;
    link.name = name ? name : "";
    link.ip = ip ? ip : "";
    link.port = port;
}

int EthConnect(void)
{
    Link &link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    link.CloseSocket();
    g_cancel.store(false, std::memory_order_relaxed);
    link.fd = OpenConnection(link.ip, link.port);
    return link.fd >= 0 ? 1 : 0;
}

int EthWrite(const void *data, int count)
{
    Link &link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    if (link.fd < 0 || !data || count <= 0)
        return 0;
    return SendAll(link.fd, static_cast<const unsigned char *>(data), count) ? count : 0;
}

int EthRead(void *buffer, int size)
{
    Link &link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    if (link.fd < 0)
        return -1;
    if (!buffer || size <= 0)
        return 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kReadWaitMs);
    const int ready = PollUntil(link.fd, POLLIN, deadline);
    if (ready < 0)
        return -1;
    if (ready == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(link.fd, buffer, static_cast<size_t>(size), 0);
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return -1; // the printer closed the connection, or it broke
    }
}

void EthClose(void)
{
    (void)EthCloseUndelivered();
}

void EthCancel(void)
{
    g_cancel.store(true, std::memory_order_relaxed);
}

void EthLimitStall(int ms)
{
    g_stallLimitMs.store(ms < 0 ? -1 : ms, std::memory_order_relaxed);
}

int EthCloseUndelivered(void)
{
    Link &link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    return link.CloseSocket();
}

} // extern "C"
