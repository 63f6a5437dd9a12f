// A serial write counts a byte only once it has left the driver. A
// pseudo-terminal's output queue is always empty, so the driver's side is
// played here by a transmitter whose queue and time the test keeps.

#include "tests/ports/PortTestSupport.h"

#include "ports/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

// The driver's side of a serial line. It queues what a write gives it and
// passes the bytes on to the pseudo-terminal, sends them at its rate while
// the printer lets it, and keeps a time that moves only when the writer
// waits or sleeps.
class FakeTransmitter final : public LineIo {
public:
    struct Script {
        int msPerByte = 0;      // how fast the queue empties; 0 at once
        int heldBack = 0;       // bytes at the end of the queue the printer never lets go
        std::vector<int> takes; // bytes each write(2) takes in turn (0 no room, <0 -errno);
                                // afterwards everything
        int roomAfterMs = -1;   // a wait for room ends after this long; -1 never
    };

    explicit FakeTransmitter(Script script) : m_script(std::move(script)) { SetLineIo(this); }
    ~FakeTransmitter() override { SetLineIo(nullptr); }
    FakeTransmitter(const FakeTransmitter &) = delete;
    FakeTransmitter &operator=(const FakeTransmitter &) = delete;

    ssize_t Write(int fd, const void *data, size_t size) override
    {
        Transmit();
        size_t count = size;
        if (m_nextTake < m_script.takes.size()) {
            const int take = m_script.takes[m_nextTake++];
            if (take <= 0) {
                errno = take == 0 ? EAGAIN : -take;
                return -1;
            }
            count = std::min(count, static_cast<size_t>(take));
        }
        const ssize_t written = LineIo::Write(fd, data, count);
        if (written > 0) {
            m_queued += static_cast<int>(written);
            m_accepted += static_cast<int>(written);
        }
        return written;
    }

    int WaitWritable(int, int ms, short *revents) override
    {
        m_waits.push_back(ms);
        if (ms < 0) {
            ADD_FAILURE() << "a serial write waited without a limit";
            return 0;
        }
        // Room comes once the writer has waited roomAfterMs in all, however
        // it slices its waits.
        if (m_script.roomAfterMs >= 0 && m_waitedMs + ms > m_script.roomAfterMs) {
            m_nowMs += m_script.roomAfterMs - m_waitedMs;
            m_waitedMs = m_script.roomAfterMs;
            *revents = POLLOUT;
            return 1;
        }
        m_waitedMs += ms;
        m_nowMs += ms;
        *revents = 0;
        return 0;
    }

    int QueuedOutput(int) override
    {
        Transmit();
        ++m_looks;
        return m_queued;
    }

    void DiscardOutput(int fd) override
    {
        m_discarded.push_back(fd);
        m_queued = 0;
    }

    TimePoint Now() override { return TimePoint() + std::chrono::milliseconds(m_nowMs); }

    void Sleep(int ms) override
    {
        m_sleeps.push_back(ms);
        m_nowMs += ms;
    }

    // Bytes a write of someone else left behind.
    void Preload(int bytes)
    {
        m_queued = bytes;
        m_script.heldBack = bytes;
    }

    long long m_nowMs = 0;
    long long m_waitedMs = 0;
    int m_queued = 0;
    int m_accepted = 0;
    int m_looks = 0;
    std::vector<int> m_waits;
    std::vector<int> m_sleeps;
    std::vector<int> m_discarded;

private:
    // Sends what the time since the last call allows.
    void Transmit()
    {
        const long long elapsed = m_nowMs - m_transmittedAtMs;
        m_transmittedAtMs = m_nowMs;
        const int sendable = std::max(0, m_queued - m_script.heldBack);
        if (sendable == 0) {
            m_creditMs = 0; // an idle transmitter saves no time for later
            return;
        }
        if (m_script.msPerByte == 0) {
            m_queued -= sendable;
            return;
        }
        m_creditMs += elapsed;
        const int sent =
            static_cast<int>(std::min<long long>(sendable, m_creditMs / m_script.msPerByte));
        m_queued -= sent;
        m_creditMs -= static_cast<long long>(sent) * m_script.msPerByte;
    }

    Script m_script;
    size_t m_nextTake = 0;
    long long m_transmittedAtMs = 0;
    long long m_creditMs = 0;
};

class SerialWriteTest : public PortTest {
protected:
    SerialWriteTest()
    {
        m_port.m_strPort = m_pty.SlavePath();
        SetLine(m_port, 9600, 8, 0, 0, 1);
    }

    PtyPair m_pty;
    CPorts m_port;
};

struct WriteCase {
    const char *name;
    FakeTransmitter::Script script;
    int sent;        // the count Write returns
    bool discarded;  // the rest of the queue was thrown away
    long long endMs; // the transmitter's time when Write returned
    QByteArray log;  // the error log afterwards
};

// Ten bytes at 100 ms a byte: the whole write has one second.
constexpr int kLength = 10;
constexpr int kLimitMs = kLength * 100;

TEST_F(SerialWriteTest, CountsOnlyWhatLeftTheDriverInTime)
{
    const WriteCase cases[] = {
        {"queue empty at once", {}, kLength, false, 0, {}},
        {"queue drains in time", {30, 0, {}, -1}, kLength, false, 300, {}},
        {"queue stuck with seven bytes", {0, 7, {}, -1}, 3, true, kLimitMs, {}},
        {"queue drains partly", {150, 0, {}, -1}, 6, true, kLimitMs, {}},
        {"write times out, nothing left queued", {0, 0, {4, 0}, -1}, 4, false, kLimitMs, {}},
        {"write times out, three bytes held back", {0, 3, {4, 0}, -1}, 1, true, kLimitMs, {}},
        // The queue gets what the write left of the same second.
        {"room after 600 ms, then the queue waits out the rest",
         {0, 5, {4, 0}, 600},
         5,
         true,
         kLimitMs,
         {}},
        {"line fails after four bytes, two held back",
         {0, 2, {4, -EIO}, -1},
         2,
         true,
         0,
         LogEntry("WriteFile Time-out!")},
        {"line fails at once",
         {0, 0, {-EIO}, -1},
         0,
         false,
         0,
         LogEntry("WriteFile get error result [5]")},
    };
    const QByteArray bytes("0123456789");
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        RealPeriodClock clock;
        FakeTransmitter line(c.script);
        CPorts port;
        port.m_strPort = m_pty.SlavePath();
        SetLine(port, 9600, 8, 0, 0, 1);
        ASSERT_EQ(port.Open(), 1);
        g_MsgLog.Open(QStringLiteral("error.log"));

        EXPECT_EQ(port.Write(bytes.constData(), kLength), c.sent);
        EXPECT_EQ(line.m_nowMs, c.endMs);
        EXPECT_LE(line.m_nowMs, kLimitMs);
        EXPECT_EQ(line.m_discarded,
                  c.discarded ? std::vector<int>{port.m_hComm} : std::vector<int>{});
        EXPECT_EQ(line.m_queued, 0);
        EXPECT_EQ(LogText(), c.log);
        // The printer's side got what the driver took, in order.
        EXPECT_EQ(m_pty.DrainMaster(), bytes.left(line.m_accepted));

        // Waiting is sleeping: every look at the queue but the last is
        // followed by a short sleep, and the waits add up to the time taken.
        if (line.m_looks > 0) {
            EXPECT_EQ(line.m_sleeps.size() + 1, static_cast<size_t>(line.m_looks));
        }
        for (const int ms : line.m_sleeps) {
            EXPECT_GE(ms, 1);
            EXPECT_LE(ms, 2);
        }
        const long long waited = std::accumulate(line.m_sleeps.begin(), line.m_sleeps.end(), 0LL) +
                                 std::accumulate(line.m_waits.begin(), line.m_waits.end(), 0LL);
        EXPECT_GE(waited, c.endMs);
        if (c.script.roomAfterMs < 0) {
            EXPECT_EQ(waited, c.endMs);
        }

        EXPECT_EQ(port.Close(), 1);
    }
}

// The time-out is the write's own: each write starts its second afresh, and
// a write after one that timed out finds the queue empty.
TEST_F(SerialWriteTest, EachWriteHasItsOwnTimeOut)
{
    RealPeriodClock clock;
    FakeTransmitter line({250, 0, {}, -1});
    ASSERT_EQ(m_port.Open(), 1);

    EXPECT_EQ(m_port.Write("0123456789", kLength), 4);
    EXPECT_EQ(line.m_nowMs, kLimitMs);
    EXPECT_EQ(m_port.Write("ab", 2), 0); // 200 ms for a byte that takes 250
    EXPECT_EQ(line.m_nowMs, kLimitMs + 200);
    EXPECT_EQ(m_port.Write("abcd", 4), 1);
    EXPECT_EQ(line.m_nowMs, kLimitMs + 200 + 400);
    EXPECT_EQ(line.m_discarded.size(), 3u);
    EXPECT_EQ(LogText(), QByteArray());
    EXPECT_EQ(m_port.Close(), 1);
}

// Closing the line never waits for bytes the printer holds back: whatever is
// still queued is thrown away first, also when a new open closes the line.
TEST_F(SerialWriteTest, CloseThrowsAwayWhatIsStillQueued)
{
    FakeTransmitter line({});
    ASSERT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_TRUE(line.m_discarded.empty());

    ASSERT_EQ(m_port.Open(), 1);
    const int first = m_port.m_hComm;
    line.Preload(9);
    ASSERT_EQ(m_port.Open(), 1);
    EXPECT_EQ(line.m_discarded, std::vector<int>{first});
    EXPECT_EQ(line.m_queued, 0);

    const int second = m_port.m_hComm;
    line.Preload(3);
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_EQ(line.m_discarded, (std::vector<int>{first, second}));
    EXPECT_EQ(line.m_queued, 0);
}

// Through the real calls: a pseudo-terminal takes an ordinary write whole and
// the count is every byte, without a sleep or a log line.
TEST_F(SerialWriteTest, OrdinaryWriteOnAPseudoTerminalCountsEveryByte)
{
    ASSERT_EQ(m_port.Open(), 1);
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    QByteArray received;
    std::thread printer([&] { received = m_pty.ReadMaster(static_cast<int>(bytes.size())); });
    const int written = m_port.Write(bytes.constData(), static_cast<int>(bytes.size()));
    printer.join();

    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(received, bytes);
    EXPECT_TRUE(m_clock.Pauses().empty());
    EXPECT_EQ(LogText(), QByteArray());
    EXPECT_EQ(m_port.Close(), 1);
}

} // namespace
