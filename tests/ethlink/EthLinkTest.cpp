#include "ethlink/ethlink.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A TCP listener on 127.0.0.1 whose connections are served, one after the
// other, by a handler on its own thread.
class Listener {
public:
    explicit Listener(int receiveBuffer = 0, int backlog = 4)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A small receive window (inherited by accepted sockets) makes the
        // sender meet a full buffer and send in pieces.
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_fd, backlog), 0);
        socklen_t length = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &length);
        m_port = ntohs(addr.sin_port);
    }
    ~Listener()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    int Port() const { return m_port; }
    int Fd() const { return m_fd; }

    // Accepts connections = handlers.size() connections in turn.
    void Serve(std::vector<std::function<void(int)>> handlers)
    {
        m_thread = std::thread([this, handlers = std::move(handlers)]() {
            for (const auto &handler : handlers) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0)
                    return;
                handler(client);
                ::close(client);
            }
        });
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

bool ReadExactly(int fd, unsigned char *data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(fd, data + done, count - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const Bytes &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Bytes AllByteValues()
{
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    return bytes;
}

Bytes RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto &b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// A port on 127.0.0.1 with nobody listening.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Reads until count bytes have come or a read reports nothing more.
Bytes ReadReply(size_t count, int bufferSize)
{
    Bytes reply;
    std::vector<unsigned char> buffer(static_cast<size_t>(bufferSize) + 16, 0xA5);
    int idle = 0;
    while (reply.size() < count && idle < 50) {
        const int n = EthRead(buffer.data(), bufferSize);
        EXPECT_LE(n, bufferSize);
        for (size_t i = static_cast<size_t>(bufferSize); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xA5) << "read past the end of the buffer";
        if (n <= 0) {
            ++idle;
            continue;
        }
        reply.insert(reply.end(), buffer.begin(), buffer.begin() + n);
    }
    return reply;
}

// An automatic status block: the printer sends it on its own, so it is
// waiting unread when the host ends the connection.
const Bytes kStatusBlock{0x14, 0x00, 0x00, 0x0F};

// What a peer saw of a connection up to its end.
struct Received {
    Bytes bytes;
    bool orderlyEnd = false; // recv() gave 0: the other side ended after its last byte
    int error = 0;           // errno of the recv() that failed instead (ECONNRESET: reset)
};

// Reads like a slow printer: a little at a time with a pause between, until
// the connection ends. A generous receive time-out turns a host that never
// ends the connection into a failure instead of a hang.
Received ReadSlowlyToTheEnd(int fd)
{
    const timeval patience{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    Received r;
    unsigned char chunk[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            r.bytes.insert(r.bytes.end(), chunk, chunk + n);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        r.orderlyEnd = n == 0;
        r.error = n < 0 ? errno : 0;
        return r;
    }
}

void PrintTo(const Received &r, std::ostream *os)
{
    *os << r.bytes.size() << " bytes, "
        << (r.orderlyEnd ? std::string("orderly end") : std::string(std::strerror(r.error)));
}

class EthLink : public ::testing::Test {
protected:
    void TearDown() override { EthClose(); }
};

TEST_F(EthLink, CarriesBytesUnchangedBothWays)
{
    // Every byte value, then a block far larger than the socket buffers.
    Bytes request = AllByteValues();
    const Bytes block = RandomBytes(1 << 20, 7);
    request.insert(request.end(), block.begin(), block.end());
    Bytes reply = AllByteValues();
    const Bytes tail = RandomBytes(3000, 11);
    reply.insert(reply.end(), tail.begin(), tail.end());

    Listener listener(4096);
    Bytes received(request.size());
    bool receivedAll = false;
    listener.Serve({[&](int fd) {
        // Late and slow to read, so that the sender has to wait for room.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        receivedAll = ReadExactly(fd, received.data(), received.size());
        WriteAll(fd, reply);
        unsigned char byte;
        ::recv(fd, &byte, 1, 0); // until the client closes
    }});

    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    EXPECT_EQ(EthWrite(request.data(), 256), 256);
    EXPECT_EQ(EthWrite(request.data() + 256, static_cast<int>(block.size())),
              static_cast<int>(block.size()));
    // The user setup reads with a 128-byte buffer.
    const Bytes got = ReadReply(reply.size(), 128);
    EthClose();
    listener.Join();

    EXPECT_TRUE(receivedAll);
    EXPECT_TRUE(received == request) << "bytes changed on the way to the printer";
    EXPECT_TRUE(got == reply) << "bytes changed on the way back";
}

TEST_F(EthLink, ReadWithNothingWaitingGivesZero)
{
    Listener listener;
    listener.Serve({[](int fd) {
        unsigned char byte;
        ::recv(fd, &byte, 1, 0);
    }});
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    unsigned char buffer[16];
    EXPECT_EQ(EthRead(buffer, sizeof buffer), 0);
    EXPECT_EQ(EthRead(buffer, 0), 0);
    EthClose();
}

TEST_F(EthLink, PeerClosingMidWriteIsAFailureNotACrash)
{
    // The default action of SIGPIPE ends the process: a write that raised it
    // would end this test program.
    struct SigPipeDefault {
        SigPipeDefault() { previous = std::signal(SIGPIPE, SIG_DFL); }
        ~SigPipeDefault() { std::signal(SIGPIPE, previous); }
        void (*previous)(int);
    } sigpipe;

    Listener listener(4096);
    listener.Serve({[](int fd) {
        unsigned char some[100];
        ReadExactly(fd, some, sizeof some);
        // Closing with unread bytes resets the connection.
    }});
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    const Bytes big = RandomBytes(8 << 20, 3);
    EXPECT_LE(EthWrite(big.data(), static_cast<int>(big.size())), 0);
    listener.Join();
    // The connection is gone for good.
    EXPECT_LE(EthWrite(big.data(), 10), 0);
    unsigned char buffer[8];
    EXPECT_LT(EthRead(buffer, sizeof buffer), 0);
    EthClose();
}

TEST_F(EthLink, PeerThatHungUpReadsAsEnded)
{
    Listener listener;
    listener.Serve({[](int fd) { WriteAll(fd, Bytes{1, 2, 3}); }});
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    listener.Join();
    EXPECT_TRUE(ReadReply(3, 128) == (Bytes{1, 2, 3}));
    unsigned char buffer[8];
    EXPECT_EQ(EthRead(buffer, sizeof buffer), -1);
}

struct BadTarget {
    const char *ip;
};

void PrintTo(const BadTarget &target, std::ostream *os)
{
    *os << (target.ip ? '"' + std::string(target.ip) + '"' : std::string("null"));
}

class EthLinkBadTarget : public EthLink, public ::testing::WithParamInterface<BadTarget> {};

TEST_P(EthLinkBadTarget, FailsToConnect)
{
    // A listener on the port, so that only the address can be at fault.
    Listener listener;
    EthSetTarget(nullptr, "Ethernet", GetParam().ip, listener.Port());
    EXPECT_EQ(EthConnect(), 0);
    unsigned char byte = 0;
    EXPECT_EQ(EthWrite(&byte, 1), 0);
    EthClose();
}

INSTANTIATE_TEST_SUITE_P(NotDottedIpv4, EthLinkBadTarget,
                         ::testing::Values(BadTarget{"localhost"}, BadTarget{"printer.local"},
                                           BadTarget{""}, BadTarget{nullptr}, BadTarget{"127.0.0"},
                                           BadTarget{"127.0.0.1.5"}, BadTarget{"256.0.0.1"},
                                           BadTarget{" 127.0.0.1"}, BadTarget{"127.0.0.1:80"},
                                           BadTarget{"::1"}));

TEST_F(EthLink, RefusedConnectionFails)
{
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", ClosedPort());
    EXPECT_EQ(EthConnect(), 0);
    EthClose();
}

TEST_F(EthLink, PortOutsideTcpRangeFails)
{
    for (int port : {0, -1, 65536}) {
        EthSetTarget(nullptr, "Ethernet", "127.0.0.1", port);
        EXPECT_EQ(EthConnect(), 0) << port;
    }
}

TEST_F(EthLink, UnansweredConnectEndsAtTheTimeOut)
{
    // A listener whose queue is full does not answer further connects.
    Listener listener(0, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(listener.Port()));
        // Non-blocking: the connects that find the queue full stay pending.
        const int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        EXPECT_TRUE(rc == 0 || errno == EINPROGRESS);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ScopedEnv timeout("PRTOOL_ETH_CONNECT_TIMEOUT_MS", "300");
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EthConnect(), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Bounded by the time-out, not by the kernel's own retries.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    for (int fd : fillers)
        ::close(fd);
}

TEST_F(EthLink, CloseIsHarmlessWithoutConnection)
{
    EthClose();
    EthClose();
    unsigned char buffer[4] = {};
    EXPECT_EQ(EthWrite(buffer, 4), 0);
    EXPECT_EQ(EthRead(buffer, 4), -1);

    Listener listener;
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    EthClose();
    EthClose();
    EXPECT_EQ(EthWrite(buffer, 4), 0);
}

TEST_F(EthLink, SecondConnectClosesTheFirstAndKeepsTheTarget)
{
    Listener listener;
    bool firstEnded = false;
    bool secondGotByte = false;
    listener.Serve({[&](int fd) {
                        unsigned char byte;
                        firstEnded = ::recv(fd, &byte, 1, 0) == 0;
                    },
                    [&](int fd) {
                        unsigned char byte = 0;
                        secondGotByte = ::recv(fd, &byte, 1, 0) == 1 && byte == 0x42;
                    }});
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    ASSERT_EQ(EthConnect(), 1);
    const unsigned char byte = 0x42;
    EXPECT_EQ(EthWrite(&byte, 1), 1);
    EthClose();
    listener.Join();
    EXPECT_TRUE(firstEnded);
    EXPECT_TRUE(secondGotByte);
}

struct EndCase {
    const char *name;
    bool byReconnect; // the connection ends by the next EthConnect, not by EthClose
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class EthLinkEnd : public EthLink, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EthLinkEnd, SlowPrinterGetsEveryQueuedByteAndAnOrderlyEnd)
{
    // Far more than the printer's small window: most of it is still queued
    // here when the connection is ended.
    const Bytes job = RandomBytes(200192, 5);
    const Bytes next{0x1B, 0x40};
    std::promise<void> statusSent;
    Received first;
    Received second;
    std::vector<std::function<void(int)>> handlers{[&](int fd) {
        WriteAll(fd, kStatusBlock);
        statusSent.set_value();
        first = ReadSlowlyToTheEnd(fd);
    }};
    if (GetParam().byReconnect)
        handlers.emplace_back([&](int fd) { second = ReadSlowlyToTheEnd(fd); });
    Listener listener(4096);
    listener.Serve(handlers);

    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    statusSent.get_future().wait();
    EXPECT_EQ(EthWrite(job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    if (GetParam().byReconnect) {
        ASSERT_EQ(EthConnect(), 1);
        EXPECT_EQ(EthWrite(next.data(), static_cast<int>(next.size())),
                  static_cast<int>(next.size()));
    }
    EthClose();
    listener.Join();

    EXPECT_EQ(first.bytes.size(), job.size()) << ::testing::PrintToString(first);
    EXPECT_TRUE(first.bytes == job) << "bytes lost or out of order";
    EXPECT_TRUE(first.orderlyEnd) << ::testing::PrintToString(first);
    if (GetParam().byReconnect) {
        EXPECT_TRUE(second.bytes == next) << ::testing::PrintToString(second);
        EXPECT_TRUE(second.orderlyEnd) << ::testing::PrintToString(second);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, EthLinkEnd,
                         ::testing::Values(EndCase{"Close", false}, EndCase{"Reconnect", true}),
                         [](const ::testing::TestParamInfo<EndCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(EthLink, CloseGivesUpOnAPrinterThatNeverReadsAndDropsWhatItDidNotTake)
{
    // A small cap: the test only needs the close to return at all.
    ScopedEnv cap("PRTOOL_ETH_CLOSE_TIMEOUT_MS", "200");
    const Bytes job = RandomBytes(64 << 10, 9);
    std::promise<void> statusSent;
    std::promise<void> hostClosed;
    Received later;
    Listener listener(4096);
    listener.Serve({[&](int fd) {
        WriteAll(fd, kStatusBlock);
        statusSent.set_value();
        hostClosed.get_future().wait();
        later = ReadSlowlyToTheEnd(fd);
    }});

    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    statusSent.get_future().wait();
    EXPECT_EQ(EthWrite(job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    EthClose();
    hostClosed.set_value();
    listener.Join();

    unsigned char byte = 0;
    EXPECT_EQ(EthWrite(&byte, 1), 0);
    // Giving up ends the connection with a reset: the bytes the printer had
    // not taken never reach it later (the job was told they did not), and
    // what it did take is the start of the job, unchanged.
    EXPECT_LT(later.bytes.size(), job.size()) << ::testing::PrintToString(later);
    EXPECT_TRUE(std::equal(later.bytes.begin(), later.bytes.end(), job.begin()));
    EXPECT_FALSE(later.orderlyEnd) << ::testing::PrintToString(later);
    EXPECT_EQ(later.error, ECONNRESET) << ::testing::PrintToString(later);
}

// What the close tells of the bytes written: a printer that read them all
// has them; one that stopped reading left some unacknowledged, never more
// than were written. A printer that reads slowly but steadily is waited for
// beyond the cap's stall limit, because every acknowledgement is progress.
TEST_F(EthLink, CloseCountsWhatThePrinterNeverAcknowledged)
{
    ScopedEnv cap("PRTOOL_ETH_CLOSE_TIMEOUT_MS", "300");
    const Bytes job = RandomBytes(256 << 10, 21);

    Received all;
    {
        Listener reader(4096);
        reader.Serve({[&](int fd) { all = ReadSlowlyToTheEnd(fd); }});
        EthSetTarget(nullptr, "Ethernet", "127.0.0.1", reader.Port());
        ASSERT_EQ(EthConnect(), 1);
        EXPECT_EQ(EthWrite(job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
        EXPECT_EQ(EthCloseUndelivered(), 0);
        reader.Join();
        EXPECT_TRUE(all.bytes == job);
    }

    std::promise<void> hostClosed;
    Listener frozen(4096);
    frozen.Serve({[&](int) { hostClosed.get_future().wait(); }});
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", frozen.Port());
    ASSERT_EQ(EthConnect(), 1);
    EXPECT_EQ(EthWrite(job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    const int undelivered = EthCloseUndelivered();
    hostClosed.set_value();
    frozen.Join();
    EXPECT_GT(undelivered, 0);
    EXPECT_LE(undelivered, static_cast<int>(job.size()));
    // Nothing is open any more: nothing can be missing.
    EXPECT_EQ(EthCloseUndelivered(), 0);
}

// A write held by a printer that takes nothing gives up within a moment of
// EthCancel from another thread, and the close after it does not wait; the
// next connection works as before.
TEST_F(EthLink, CancelReleasesABlockedWriteAndClose)
{
    const Bytes job = RandomBytes(64 << 20, 23);
    std::promise<void> hostDone;
    Listener frozen(4096, 4);
    frozen.Serve({[&](int) { hostDone.get_future().wait(); },
                  [&](int fd) {
                      unsigned char byte = 0;
                      if (::recv(fd, &byte, 1, 0) == 1)
                          WriteAll(fd, Bytes{byte});
                  }});
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", frozen.Port());
    ASSERT_EQ(EthConnect(), 1);
    auto written = std::async(std::launch::async,
                              [&] { return EthWrite(job.data(), static_cast<int>(job.size())); });
    // Far less than the write's own stall limit of several seconds.
    ASSERT_EQ(written.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EthCancel();
    ASSERT_EQ(written.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(written.get(), 0);
    EXPECT_NE(EthCloseUndelivered(), 0);
    hostDone.set_value();

    ASSERT_EQ(EthConnect(), 1);
    const unsigned char ping = 0x5A;
    EXPECT_EQ(EthWrite(&ping, 1), 1);
    EXPECT_TRUE(ReadReply(1, 8) == Bytes{ping});
    EXPECT_EQ(EthCloseUndelivered(), 0);
    frozen.Join();
}

struct GoneCase {
    const char *name;
    bool reset; // the printer resets the connection instead of closing it
};

void PrintTo(const GoneCase &c, std::ostream *os)
{
    *os << c.name;
}

class EthLinkPeerGone : public EthLink, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(EthLinkPeerGone, CloseReturnsQuietly)
{
    struct SigPipeDefault {
        SigPipeDefault() { previous = std::signal(SIGPIPE, SIG_DFL); }
        ~SigPipeDefault() { std::signal(SIGPIPE, previous); }
        void (*previous)(int);
    } sigpipe;
    // The longest cap there is: a close that waited for it instead of
    // noticing the end would run into the test's time-out.
    ScopedEnv cap("PRTOOL_ETH_CLOSE_TIMEOUT_MS", "600000");
    const Bytes job = RandomBytes(1000, 13);
    Listener listener;
    listener.Serve({[&](int fd) {
        WriteAll(fd, kStatusBlock);
        Bytes got(job.size());
        ReadExactly(fd, got.data(), got.size());
        if (GetParam().reset) {
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
    }});

    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", listener.Port());
    ASSERT_EQ(EthConnect(), 1);
    EXPECT_EQ(EthWrite(job.data(), static_cast<int>(job.size())), static_cast<int>(job.size()));
    listener.Join();
    EthClose();
    unsigned char buffer[8];
    EXPECT_EQ(EthRead(buffer, sizeof buffer), -1);
    // Nothing of the old connection is left over for the next one.
    Listener again;
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", again.Port());
    ASSERT_EQ(EthConnect(), 1);
    EXPECT_EQ(EthRead(buffer, sizeof buffer), 0);
    ScopedEnv quick("PRTOOL_ETH_CLOSE_TIMEOUT_MS", "0");
    EthClose();
}

INSTANTIATE_TEST_SUITE_P(Ends, EthLinkPeerGone,
                         ::testing::Values(GoneCase{"Closed", false}, GoneCase{"Reset", true}),
                         [](const ::testing::TestParamInfo<GoneCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
