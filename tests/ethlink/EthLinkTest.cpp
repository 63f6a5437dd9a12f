#include "ethlink/ethlink.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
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

} // namespace
