// After a stop request a device write goes on only while the printer keeps
// taking bytes: a printer that takes nothing for the stop's grace ends the
// write (ECANCELED) long before the 30 s no-progress limit, one that keeps
// taking bytes gets the whole write through.

#include "core/StopFlag.h"
#include "ports/SerialLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

// A device that takes `taking` bytes a call while it has room (room < 0:
// without end), and whose time moves only when the writer waits; the stop
// request comes at stopAtMs.
class SteppingDevice final : public LineIo {
public:
    SteppingDevice(int taking, int room, long long stopAtMs)
        : m_taking(taking), m_room(room), m_stopAtMs(stopAtMs)
    {}
    ssize_t Write(int, const void *, size_t size) override
    {
        const int left = m_room < 0 ? m_taking : std::min(m_taking, m_room - m_taken);
        if (left <= 0) {
            errno = EAGAIN;
            return -1;
        }
        const int n = std::min(static_cast<int>(size), left);
        m_taken += n;
        // A slow printer: each piece takes a while.
        Advance(10);
        return n;
    }
    int WaitWritable(int, int ms, short *revents) override
    {
        Advance(ms);
        *revents = 0;
        return 0;
    }
    int QueuedOutput(int) override { return 0; }
    void DiscardOutput(int) override {}
    TimePoint Now() override { return TimePoint() + std::chrono::milliseconds(m_nowMs); }
    void Sleep(int ms) override { Advance(ms); }

    long long m_nowMs = 0;
    int m_taken = 0;

private:
    void Advance(int ms)
    {
        m_nowMs += ms;
        if (m_nowMs >= m_stopAtMs && !StopRequested())
            RequestStop();
    }
    int m_taking;
    int m_room;
    long long m_stopAtMs;
};

class StopWriteTest : public ::testing::Test {
protected:
    void TearDown() override { ClearStopRequest(); }
};

TEST_F(StopWriteTest, APrinterThatTakesNothingEndsTheWriteWithinTheGrace)
{
    const unsigned char data[4096] = {};
    // 10 bytes every 10 ms until 1,000 went (at 1 s), then nothing. A stop
    // in the stall ends the write at once (the printer has taken nothing for
    // longer than the grace already); a stop while it still took bytes ends
    // it a grace after the last byte.
    struct Case {
        long long stopAtMs;
        long long endFromMs;
        long long endToMs;
    };
    const Case cases[] = {{5000, 5000, 5000 + kDeviceLookMs},
                          {950, 1000 + StopGraceMs(), 1000 + StopGraceMs() + kDeviceLookMs}};
    for (const Case &c : cases) {
        for (const bool line : {false, true}) {
            ClearStopRequest();
            SteppingDevice device(10, 1000, c.stopAtMs);
            const LineWrite w =
                line ? WriteLine(0, data, sizeof data,
                                 device.Now() + std::chrono::milliseconds(400000), device)
                     : WriteUntilStalled(0, data, sizeof data, kDeviceStallMs, {}, device);
            const std::string name = std::to_string(c.stopAtMs) + (line ? " serial" : " usb");
            EXPECT_EQ(w.error, ECANCELED) << name;
            EXPECT_EQ(w.accepted, 1000) << name;
            EXPECT_GE(device.m_nowMs, c.endFromMs) << name;
            EXPECT_LE(device.m_nowMs, c.endToMs) << name;
        }
    }
}

TEST_F(StopWriteTest, APrinterThatKeepsTakingBytesGetsTheWholeWrite)
{
    const unsigned char data[4096] = {};
    for (const bool line : {false, true}) {
        ClearStopRequest();
        // 10 bytes every 10 ms: 4 s for the write, the stop after 100 ms.
        SteppingDevice device(10, -1, 100);
        const LineWrite w =
            line ? WriteLine(0, data, sizeof data, device.Now() + std::chrono::milliseconds(400000),
                             device)
                 : WriteUntilStalled(0, data, sizeof data, kDeviceStallMs, {}, device);
        EXPECT_TRUE(StopRequested());
        EXPECT_EQ(w.error, 0) << line;
        EXPECT_EQ(w.sent, 4096) << line;
    }
}

// Without a stop, a serial printer that takes nothing for the device limit
// ends a long write then, not at its own total time-out.
TEST_F(StopWriteTest, ASerialWriteEndsAfterThirtySecondsWithoutProgress)
{
    const unsigned char data[4096] = {};
    SteppingDevice device(100, 1000, 1LL << 40);
    const LineWrite w =
        WriteLine(0, data, sizeof data, device.Now() + std::chrono::milliseconds(400000), device);
    EXPECT_EQ(w.error, ETIMEDOUT);
    EXPECT_EQ(w.sent, 1000);
    EXPECT_GE(device.m_nowMs, kDeviceStallMs);
    EXPECT_LE(device.m_nowMs, kDeviceStallMs + kDeviceLookMs + 100);
}

} // namespace
