/*
 * Exercises FrameSender, which pushes a firmware download frame to a printer over an Ethernet
 * link, a serial line, a USB or parallel device or a file, reports progress and byte counts
 * through FrameSendHooks and posts user messages. The fixture builds every frame from one
 * generated image and records each progress and byte-count call. Fake links and a fake LineIo with
 * its own clock force hang-ups, unacknowledged data, stalls and write errors, so each failure
 * message can be checked. NominalClock keeps wait limits at face value during pty tests. The last
 * test covers reading firmware files from disk.
 */
#include "firmware/jobs/FirmwareFile.h"
#include "firmware/jobs/FrameSender.h"
#include "firmware/protocol/FirmwareImage.h"

#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "ethlink/ethlink.h"
#include "ports/Ports.h"
#include "ports/SerialLine.h"
#include "ports/Transport.h"
#include "tests/firmware/FirmwareTestSupport.h"
#include "tests/ports/PortTestSupport.h"
#include "tests/support/FakeDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Pauses return at once, every wait limit keeps its nominal length (the
// lines under test keep their own time).
class NominalClock final : public Clock {
public:
    // Installs itself as the process clock and keeps the previous one so the destructor can put it
    // back; instances must be destroyed in reverse order of creation.
    NominalClock() : m_previous(&TheClock()) { SetClock(this); }
    ~NominalClock() override { SetClock(m_previous); }
    // Copying is deleted because two copies would each restore the saved clock on destruction.
    NominalClock(const NominalClock &) = delete;
    NominalClock &operator=(const NominalClock &) = delete;
    // Pauses are skipped, so tests that sleep between retries run at full speed.
    void Pause(int) override {}
    // Wait limits pass through unchanged, so a 30,000 ms limit stays 30,000 ms.
    int Period(int ms) override { return ms; }
    // Delegates, so anything that stamps dates still sees real wall-clock time.
    QDateTime LocalNow() override { return m_previous->LocalNow(); }

private:
    Clock *m_previous;
};

// m_clock, m_messages and m_workDir used by the tests are inherited through PortTest.
class FrameSenderTest : public PortTest {
protected:
    FrameSenderTest() : m_image(MakeFirmwareImage(11)) {}
    // The network tests set g_strPort to the Ethernet name; clearing it keeps that choice from
    // leaking into the next test.
    ~FrameSenderTest() override { g_strPort.clear(); }

    QByteArray Frame(int value) const
    {
        // The area lookup is dereferenced unchecked, so value must name an existing area.
        return BuildDownloadFrame(m_image, *FirmwareAreaByValue(value));
    }

    FrameSendHooks Recording()
    {
        // stop stays unset here; tests that need a stop request add it to the returned copy.
        FrameSendHooks hooks;
        // The lambdas capture this, so the hooks must not outlive the fixture.
        hooks.progress = [this](int v) { m_progress.push_back(v); };
        hooks.byteCount = [this](int c) { m_byteCounts.push_back(c); };
        return hooks;
    }

    QByteArray m_image;
    std::vector<int> m_progress;
    std::vector<int> m_byteCounts;
};

TEST_F(FrameSenderTest, ProgressTitleAndRange)
{
    // The range is the frame length plus 20,480 (614,410 + 20,480 = 634,890), the span the closing
    // animation covers in the send tests.
    EXPECT_EQ(FrameProgressRange(614410), 634890);
    // 317,445 is exactly half of 614,410, so the title reads 50 %.
    EXPECT_EQ(FrameProgressTitle(QStringLiteral("F/W"), 317445, 614410),
              QStringLiteral("F/W - 50 %"));
    EXPECT_EQ(FrameProgressTitle(QStringLiteral("F/W"), 0, 614410), QStringLiteral("F/W - 0 %"));
    // One short of the range still gives 99, so the percent does not reach 100 before the end.
    EXPECT_EQ(FrameProgressPercent(634889, 614410), 99);
}

TEST_F(FrameSenderTest, NetworkSendsTheFrameIn4096ByteWritesThenAnimates)
{
    TcpSink sink;
    // Points the Ethernet link at a local TcpSink that collects everything written to it.
    EthSetTarget(nullptr, "test", "127.0.0.1", sink.Port());
    g_strPort = QStringLiteral("ETHERNET_II");
    std::unique_ptr<PrinterLink> link = MakePrinterLink(g_Port);
    // Frame(4) is 49,162 bytes: 12 x 4,096 + 10.
    const QByteArray frame = Frame(4);
    FrameSender sender(frame, Recording());
    EXPECT_EQ(sender.SendNetwork(*link), FrameSendResult::Done);
    EXPECT_EQ(sink.Wait(), frame);

    // 12 writes of 4,096 and one of 10, then 256 animation steps and 0.
    const int length = static_cast<int>(frame.size());
    // One report per write, 256 animation reports and a final 0.
    ASSERT_EQ(m_progress.size(), 13u + 256u + 1u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(m_progress[static_cast<size_t>(k)], (k + 1) * 4096);
    EXPECT_EQ(m_progress[12], length);
    // The animation starts one past length + 4,096 and climbs by 80 per step: 1 + 255 x 80 =
    // 20,401.
    EXPECT_EQ(m_progress[13], length + 1 + 4096);
    EXPECT_EQ(m_progress[13 + 255], length + 20401 + 4096);
    EXPECT_EQ(m_progress.back(), 0);
    // The byte-count hook fires only once, with the whole length.
    EXPECT_EQ(m_byteCounts, std::vector<int>{length});
    // Each step sleeps 2 x 49,162 / 20,480 = 4 ms.
    const std::vector<int> pauses = m_clock.Pauses();
    // 2 x 49,162 / 20,480 is 4.8; integer division gives the 4 ms each pause is expected to use.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 4), 256);
    // A successful send posts exactly the completion message.
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgUpdateComplete)});
}

// A link that waits after opening until the printer has hung up.
class HungUpLink final : public PrinterLink {
public:
    // Holds references only, so the inner link and the sink must outlive it.
    HungUpLink(PrinterLink &inner, TcpSink &sink) : m_inner(inner), m_sink(sink) {}
    bool Open() override
    {
        if (!m_inner.Open())
            return false;
        // Hanging up right after connecting makes the sender's writes meet a dead connection.
        m_sink.HangUp();
        return true;
    }
    // The other calls forward unchanged, so only the open step differs from the inner link.
    int Write(const void *data, int length) override { return m_inner.Write(data, length); }
    int Read(void *buffer, int size) override { return m_inner.Read(buffer, size); }
    void Close() override { m_inner.Close(); }

private:
    PrinterLink &m_inner;
    TcpSink &m_sink;
};

// A link whose printer left part of what it was sent unacknowledged.
class UnacknowledgedLink final : public PrinterLink {
public:
    explicit UnacknowledgedLink(PrinterLink &inner) : m_inner(inner) {}
    bool Open() override { return m_inner.Open(); }
    int Write(const void *data, int length) override { return m_inner.Write(data, length); }
    int Read(void *buffer, int size) override { return m_inner.Read(buffer, size); }
    void Close() override { m_inner.Close(); }
    int CloseDelivered() override
    {
        // The inner close still runs so the connection is shut, but its count is dropped in favour
        // of a fixed 12,345 undelivered bytes.
        m_inner.CloseDelivered();
        return 12345;
    }

private:
    PrinterLink &m_inner;
};

TEST_F(FrameSenderTest, NetworkFailures)
{
    g_strPort = QStringLiteral("ETHERNET_II");
    {
        // Nobody listens: the printer check message, nothing sent.
        int port = 0;
        {
            // The sink is destroyed at the end of this block, so nobody accepts on its port.
            TcpSink closed;
            port = closed.Port();
        }
        EthSetTarget(nullptr, "test", "127.0.0.1", port);
        std::unique_ptr<PrinterLink> link = MakePrinterLink(g_Port);
        FrameSender sender(Frame(4), Recording());
        EXPECT_EQ(sender.SendNetwork(*link), FrameSendResult::Failed);
        EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgPrinterCheck)});
        // No progress hook fires when the connection itself fails.
        EXPECT_TRUE(m_progress.empty());
    }
    m_messages.Clear();
    {
        // The printer hangs up once connected: the network message, no
        // completion.
        TcpSink sink(0);
        EthSetTarget(nullptr, "test", "127.0.0.1", sink.Port());
        std::unique_ptr<PrinterLink> link = MakePrinterLink(g_Port);
        HungUpLink hungUp(*link, sink);
        FrameSender sender(Frame(0), Recording());
        EXPECT_EQ(sender.SendNetwork(hungUp), FrameSendResult::Failed);
        EXPECT_EQ(m_messages.Texts(), QStringList{QString::fromLatin1(kTextNetworkError)});
        // Position stays short of the frame end because the writes broke off mid-frame.
        EXPECT_LT(sender.Position(), static_cast<int>(Frame(0).size()));
    }
    m_messages.Clear();
    {
        // Every write went out, but the printer never acknowledged the end of
        // the frame: no completion, and the message says how much is missing.
        TcpSink sink;
        EthSetTarget(nullptr, "test", "127.0.0.1", sink.Port());
        std::unique_ptr<PrinterLink> link = MakePrinterLink(g_Port);
        UnacknowledgedLink unacknowledged(*link);
        FrameSender sender(Frame(4), Recording());
        EXPECT_EQ(sender.SendNetwork(unacknowledged), FrameSendResult::Failed);
        // Undelivered holds what CloseDelivered returned, and the message shows it against the
        // frame length.
        EXPECT_EQ(sender.Undelivered(), 12345);
        EXPECT_EQ(m_messages.Texts(), QStringList{FrameUndeliveredText(sender)});
        EXPECT_TRUE(FrameUndeliveredText(sender).contains(
            QStringLiteral("12345 of %1 bytes").arg(Frame(4).size())));
        // The sink still got the whole frame, so the failure rests only on the close count.
        EXPECT_EQ(sink.Wait(), Frame(4));
    }
}

TEST_F(FrameSenderTest, SerialSendsTheProgramAreaAndClosesThePort)
{
    NominalClock nominal; // a reader that lags is no printer that stalls
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);
    const QByteArray frame = Frame(0);
    QByteArray received;
    // The reader drains the pty master concurrently for up to 5,000 ms, so the sender's writes on
    // the slave can go through.
    std::thread reader([&] { received = pty.ReadMaster(static_cast<int>(frame.size()), 5000); });
    FrameSender sender(frame, Recording());
    EXPECT_EQ(sender.SendPort(port, PortKind::Serial, TheLineIo()), FrameSendResult::Done);
    reader.join();
    EXPECT_EQ(received, frame);
    // A successful send closes the port: both the connection flag and the handle are zero.
    EXPECT_EQ(port.m_bConnected, 0);
    EXPECT_EQ(port.m_hComm, 0);

    // 301 writes; the position moves by 2,048 after the last 10 bytes too.
    ASSERT_EQ(m_progress.size(), 301u + 16u + 1u);
    EXPECT_EQ(m_progress[0], 2048);
    EXPECT_EQ(m_progress[300], 301 * 2048);
    // The animation climbs by 1,280 per step: 1 + 15 x 1,280 = 19,201, and 16 x 1,280 = 20,480.
    EXPECT_EQ(m_progress[301], 301 * 2048 + 1);
    EXPECT_EQ(m_progress[316], 301 * 2048 + 19201);
    EXPECT_EQ(m_byteCounts, std::vector<int>{614410});
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgUpdateComplete)});
    // Pins the frame size the counts above rely on.
    EXPECT_EQ(static_cast<int>(frame.size()) - 300 * 2048, 10);
}

// A line whose printer takes nothing more: writes would block, the queue
// never shrinks. Its time moves 100 ms with every wait.
class StalledLine : public LineIo {
public:
    // With failWrites every write fails with EIO; otherwise writes succeed until 4,096 bytes are
    // taken and then report EAGAIN forever.
    explicit StalledLine(bool failWrites) : m_bFail(failWrites) {}
    ssize_t Write(int, const void *, size_t size) override
    {
        if (m_bFail) {
            errno = EIO;
            return -1;
        }
        // The check comes before adding, so a write larger than the remainder is still taken whole
        // and m_nTaken may pass 4,096.
        if (m_nTaken < 4096) {
            m_nTaken += static_cast<int>(size);
            return static_cast<ssize_t>(size);
        }
        errno = EAGAIN;
        return -1;
    }
    int WaitWritable(int, int ms, short *) override
    {
        // Nothing ever becomes writable: each call only advances fake time by the whole timeout
        // and counts the wait.
        m_now += std::chrono::milliseconds(ms);
        ++m_nWaits;
        return 0;
    }
    // Queued output equals everything taken and never drains, so the sender sees no progress.
    int QueuedOutput(int) override { return m_nTaken; }
    // Discarding is the only way m_nTaken returns to 0.
    void DiscardOutput(int) override { m_nTaken = 0; }
    TimePoint Now() override { return m_now; }
    void Sleep(int ms) override { m_now += std::chrono::milliseconds(ms); }

    int m_nWaits = 0;
    std::chrono::milliseconds Elapsed() const
    {
        // Measured from a default TimePoint, where m_now starts.
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - TimePoint{});
    }

private:
    bool m_bFail;
    int m_nTaken = 0;
    TimePoint m_now{};
};

TEST_F(FrameSenderTest, SerialStallOrErrorEndsWithPrinterNotReady)
{
    NominalClock nominal;
    // The same run for a stall (false) and for an immediate write error (true).
    for (const bool failWrites : {false, true}) {
        m_messages.Clear();
        PtyPair pty;
        CPorts port;
        port.m_strPort = pty.SlavePath();
        SetLine(port, 115200, 8, 0, 0, 3);
        ASSERT_EQ(port.Open(), 1);
        // Writes go to StalledLine, not the pty, which only gives the port something to open.
        StalledLine line(failWrites);
        FrameSender sender(Frame(4), Recording());
        EXPECT_EQ(sender.SendPort(port, PortKind::Serial, line), FrameSendResult::PrinterNotReady)
            << failWrites;
        // The message names the kind of port.
        EXPECT_EQ(m_messages.Texts(),
                  QStringList{MsgText(kMsgPrinterNotReady) + QStringLiteral(" (serial port)")});
        EXPECT_EQ(port.m_bConnected, 0);
        if (!failWrites) {
            // 30 s without progress, not 134,217,728 polls.
            EXPECT_GE(line.Elapsed(), std::chrono::milliseconds(30000));
            EXPECT_LE(line.Elapsed(), std::chrono::milliseconds(30200));
        } else {
            // A write error ends the job at once, well under a second of fake time.
            EXPECT_LT(line.Elapsed(), std::chrono::milliseconds(1000));
        }
    }
}

TEST_F(FrameSenderTest, UsbOrParallelPrinterThatStopsTakingBytes)
{
    // The printer takes 4 KB and then nothing: the job ends after the
    // no-progress limit with message 32, or as soon as a stop is asked for,
    // or at once with message 33 when the write fails.
    enum class End { Stall, Stop, Error };
    struct Case {
        PortKind kind;
        End end;
    };
    const Case cases[] = {{PortKind::Usb, End::Stall},     {PortKind::Usb, End::Stop},
                          {PortKind::Usb, End::Error},     {PortKind::Parallel, End::Stall},
                          {PortKind::Parallel, End::Stop}, {PortKind::Parallel, End::Error}};
    NominalClock nominal;
    for (const Case &c : cases) {
        // Tags each failed expectation with the kind and end numbers.
        const std::string name = std::to_string(static_cast<int>(c.kind)) + "/" +
                                 std::to_string(static_cast<int>(c.end));
        m_messages.Clear();
        m_progress.clear();
        FakeDeviceTree tree;
        PtyPair pty;
        // FakeDeviceTree makes lp0 resolve to the pty slave, so opening LPT1 succeeds without
        // hardware.
        tree.AddDevLink(QStringLiteral("lp0"), pty.SlavePath());
        CPorts port;
        port.m_strPort = QStringLiteral("LPT1");
        ASSERT_EQ(port.Open(), 1);
        // Only the Error case fails writes; Stall and Stop get the line that takes 4,096 bytes and
        // then blocks.
        StalledLine line(c.end == End::Error);
        FrameSendHooks hooks = Recording();
        if (c.end == End::Stop)
            hooks.stop = [&line] { return line.Elapsed() >= std::chrono::milliseconds(1500); };
        FrameSender sender(Frame(4), hooks);
        const FrameSendResult result = sender.SendPort(port, c.kind, line);
        EXPECT_EQ(port.m_bConnected, 0) << name;
        // Error ends before any byte is taken; the other cases stop at the 4,096 the line
        // accepted.
        EXPECT_EQ(sender.ByteCount(), c.end == End::Error ? 0 : 4096) << name;
        switch (c.end) {
        case End::Stall:
            EXPECT_EQ(result, FrameSendResult::PrinterNotReady) << name;
            EXPECT_EQ(m_messages.Texts(),
                      QStringList{MsgText(kMsgPrinterNotReady) + QStringLiteral(" (") +
                                  FramePortKindName(c.kind) + QLatin1Char(')')})
                << name;
            EXPECT_GE(line.Elapsed(), std::chrono::milliseconds(kSerialStallMs)) << name;
            EXPECT_LE(line.Elapsed(), std::chrono::milliseconds(kSerialStallMs + 200)) << name;
            break;
        case End::Stop:
            EXPECT_EQ(result, FrameSendResult::Stopped) << name;
            EXPECT_TRUE(m_messages.Texts().isEmpty()) << name;
            // Seen within one wait of the request.
            EXPECT_LE(line.Elapsed(), std::chrono::milliseconds(1500 + kDeviceLookMs)) << name;
            // The stop text gives the bytes taken against the frame length, 4,096 of 49,162.
            EXPECT_TRUE(FrameStoppedText(sender).contains(QStringLiteral("4096 of 49162"))) << name;
            break;
        case End::Error:
            EXPECT_EQ(result, FrameSendResult::Failed) << name;
            // A USB printer whose writes fail with EIO has gone away: told
            // as a disconnection with what went out; the parallel port's
            // error is message 33.
            EXPECT_EQ(m_messages.Texts(),
                      QStringList{c.kind == PortKind::Usb
                                      ? FrameDisconnectedText(sender)
                                      : QStringLiteral("LPT Write Error[%1]").arg(EIO)})
                << name;
            if (c.kind == PortKind::Usb)
                EXPECT_TRUE(m_messages.Texts().value(0).startsWith(
                    QStringLiteral("The USB printer was disconnected after 0 of 49162 bytes")))
                    << name;
            break;
        }
    }
}

TEST_F(FrameSenderTest, FilePortGetsTheFrameAndAFailedWriteIsTold)
{
    const QString out = m_workDir.File(QStringLiteral("fw.prn"));
    // The prompt is answered with out instead of asking, so the FILE port writes there.
    SetFileNamePrompt([out](QString &name) {
        name = out;
        return true;
    });
    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(port.Open(), 1);
    const QByteArray frame = Frame(3);
    FrameSender sender(frame, Recording());
    EXPECT_EQ(sender.SendPort(port, PortKind::File, TheLineIo()), FrameSendResult::Done);
    EXPECT_EQ(ReadFileBytes(out), frame);
    EXPECT_EQ(m_progress[0], 2048);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgUpdateComplete)});

    // A full device: the file's write error with the system's error code.
    m_messages.Clear();
    SetFileNamePrompt([](QString &name) {
        // Writes to /dev/full fail with ENOSPC, giving a known error code.
        name = QStringLiteral("/dev/full");
        return true;
    });
    CPorts full;
    full.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(full.Open(), 1);
    FrameSender failing(frame, Recording());
    EXPECT_EQ(failing.SendPort(full, PortKind::File, TheLineIo()), FrameSendResult::Failed);
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("File Write Error[%1]").arg(ENOSPC)});
    // The port is closed after the failed write as well.
    EXPECT_EQ(full.m_bConnected, 0);
}

TEST_F(FrameSenderTest, NeverOpenedPortAndStop)
{
    CPorts never;
    FrameSender sender(Frame(4), Recording());
    // A CPorts that was never opened fails before any write, with the port-not-opened message.
    EXPECT_EQ(sender.SendPort(never, PortKind::Serial, TheLineIo()), FrameSendResult::Failed);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgPortNotOpened)});

    m_messages.Clear();
    NominalClock nominal;
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);
    FrameSendHooks hooks = Recording();
    // Stop turns true once three progress reports exist.
    hooks.stop = [this] { return m_progress.size() >= 3; };
    // Reads up to 1 MiB with a 500 ms limit, keeping the slave writable and returning after the
    // sender stops.
    std::thread reader([&] { pty.ReadMaster(1 << 20, 500); });
    FrameSender stopped(Frame(4), hooks);
    EXPECT_EQ(stopped.SendPort(port, PortKind::Serial, TheLineIo()), FrameSendResult::Stopped);
    reader.join();
    EXPECT_TRUE(m_messages.Texts().isEmpty());
    EXPECT_EQ(port.m_bConnected, 0);
    // Exactly three reports: the stop request is honoured before a fourth is recorded.
    EXPECT_EQ(m_progress.size(), 3u);
}

TEST_F(FrameSenderTest, FirmwareFileReading)
{
    const QString path = m_workDir.File(QStringLiteral("fw.T25"));
    // WriteFirmwareFile returns the image it wrote, for comparison with what is read back.
    const QByteArray image = WriteFirmwareFile(path, 5);
    FirmwareFile file = ReadFirmwareFile(path);
    EXPECT_TRUE(file.opened);
    EXPECT_TRUE(file.readWhole);
    EXPECT_EQ(file.image, image);

    // Truncating to 2,097,151 bytes, one short of 0x200000, makes the size check fail: the file
    // opens, its size is recorded and the image stays empty.
    WriteFileBytes(path, image.left(2097151));
    file = ReadFirmwareFile(path);
    EXPECT_TRUE(file.opened);
    EXPECT_EQ(file.size, 2097151);
    EXPECT_TRUE(file.image.isEmpty());
    EXPECT_EQ(FileSizeErrorText(file.size), QStringLiteral("FileSize (2097151 bytes) Error!"));

    EXPECT_FALSE(ReadFirmwareFile(m_workDir.File(QStringLiteral("missing"))).opened);

    QByteArray region;
    // This is the same path, now the truncated file, whose first 0x1000 bytes still match.
    EXPECT_TRUE(ReadBlockImage(m_workDir.File(QStringLiteral("fw.T25")), 0x1000, region));
    EXPECT_EQ(region, image.left(0x1000));
    // Asking 0x200000 bytes of the shorter file fails and leaves region empty.
    EXPECT_FALSE(ReadBlockImage(path, 0x200000, region));
    EXPECT_TRUE(region.isEmpty());
}

} // namespace
