/*
 * Exercises the serial side of CPorts against a pseudo-terminal whose master plays the printer. It
 * checks that line settings reach the terminal, or fail the open without changing it, and that COM
 * names resolve through the device tree. Further tests cover how reopen, Close and copies treat
 * the descriptor, and how the optional receive thread queues bytes and notifies a window. The last
 * group covers how held-back or broken writes report progress and errors. Most tests use the
 * PortTest fixture, so error.log contents and the fake clock's recorded pauses are compared
 * exactly.
 */
#include "tests/ports/PortTestSupport.h"

#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "ports/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// One parameter set: the line fields as CPorts takes them, plus the termios speed constant the
// open should produce.
struct LineCase {
    std::uint32_t baud;
    int dataBits;
    int parity;
    int stopBits;
    int flow;
    speed_t speed;
};

class SerialLineTest : public PortTest, public ::testing::WithParamInterface<LineCase> {};

// What the printer's side of the line sees after the open. A pseudo-terminal
// keeps the speed, the stop bits and the flow bits it is given (it forces 8
// data bits without parity; those are checked on the settings themselves
// below).
TEST_P(SerialLineTest, SettingsReachTheLine)
{
    const LineCase &c = GetParam();
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, c.baud, c.dataBits, c.parity, c.stopBits, c.flow);
    // Taken before the open so that, for flow code 2, the test can check the hardware and software
    // flow bits are left as the terminal had them.
    const termios before = pty.SlaveSettings();

    ASSERT_EQ(port.Open(), 1);
    // Descriptors 0 to 2 are the standard streams, so a real open must land above them.
    EXPECT_GE(port.m_hComm, 3);
    EXPECT_EQ(port.m_bConnected, 1);
    EXPECT_EQ(port.m_strPort, pty.SlavePath());

    const termios line = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ(cfgetispeed(&line), c.speed);
    // Stop-bit code 2 sets CSTOPB and 0 clears it. Codes 1 and 3 are rejected, as the EINVAL cases
    // below show.
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stopBits == 2);
    EXPECT_EQ((line.c_lflag & (ICANON | ECHO)), 0u);
    EXPECT_EQ((line.c_oflag & OPOST), 0u);
    // Flow code 1 turns RTS/CTS on and XON/XOFF off. Code 3 turns both off. Code 2 leaves the
    // terminal's own flow bits unchanged.
    if (c.flow == 1) {
        EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
    } else if (c.flow == 3) {
        EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
    } else {
        EXPECT_EQ(line.c_cflag & CRTSCTS, before.c_cflag & CRTSCTS);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF), before.c_iflag & (IXON | IXOFF));
    }

    // Raw both ways: every byte value passes unchanged.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // Write returns the count of bytes sent, and all 256 must go through in one call.
    EXPECT_EQ(port.Write(all.constData(), static_cast<int>(all.size())), 256);
    EXPECT_EQ(pty.ReadMaster(256), all);
    if (c.flow != 2) {
        // Without software flow control the printer's 11 and 13 bytes arrive too.
        pty.WriteMaster(all);
        QByteArray received;
        unsigned char block[512];
        // Up to 200 tries, sleeping 1 ms whenever nothing came. ReadBlock returns what the driver
        // holds at the moment, so the bytes may arrive in several pieces of up to 512.
        for (int i = 0; i < 200 && received.size() < all.size(); ++i) {
            const int n = port.ReadBlock(block, sizeof block);
            if (n > 0)
                received.append(reinterpret_cast<const char *>(block), n);
            else
                QThread::msleep(1);
        }
        EXPECT_EQ(received, all);
    }
    EXPECT_EQ(port.Close(), 1);
    // A clean open and close leave nothing in error.log.
    EXPECT_EQ(LogText(), QByteArray());
}

// The cases mix data bits, parity, stop bits and flow codes, so flow codes 1, 2 and 3 and both
// stop-bit settings each reach the line at least once. The name lambda builds test names such as
// 9600_8_0_0_flow1.
INSTANTIATE_TEST_SUITE_P(Lines, SerialLineTest,
                         ::testing::Values(LineCase{9600, 8, 0, 0, 1, B9600},
                                           LineCase{19200, 7, 1, 2, 3, B19200},
                                           LineCase{115200, 8, 2, 0, 2, B115200},
                                           LineCase{1200, 8, 0, 2, 1, B1200},
                                           LineCase{230400, 7, 2, 0, 3, B230400}),
                         [](const ::testing::TestParamInfo<LineCase> &info) {
                             const LineCase &c = info.param;
                             return std::to_string(c.baud) + "_" + std::to_string(c.dataBits) +
                                    "_" + std::to_string(c.parity) + "_" +
                                    std::to_string(c.stopBits) + "_flow" + std::to_string(c.flow);
                         });

TEST(SerialTermiosTest, DataBitsParityAndStopBitsMakeTheControlFlags)
{
    struct Case {
        int dataBits, parity, stopBits;
        tcflag_t size, parityBits, stop;
    };
    const Case cases[] = {
        {8, 0, 0, CS8, 0, 0},
        {7, 1, 0, CS7, PARENB | PARODD, 0},
        {7, 2, 2, CS7, PARENB, CSTOPB},
        {6, 0, 2, CS6, 0, CSTOPB},
        {5, 1, 0, CS5, PARENB | PARODD, 0},
    };
    for (const Case &c : cases) {
        termios settings{};
        // Starting from flags that already ask for eight bits, odd parity and two stop bits shows
        // that MakeSerialTermios clears bits a case does not ask for, not only adds them.
        settings.c_cflag = CS8 | PARENB | PARODD | CSTOPB; // whatever the driver had
        // ICRNL must be cleared while IXON survives, because flow code 2 keeps the driver's
        // software flow setting.
        settings.c_iflag = IXON | ICRNL;
        // Parity code 1 gives odd parity (PARENB | PARODD), 2 gives even (PARENB alone), and 0
        // gives none. Data bits 5 to 8 map to CS5 to CS8.
        ASSERT_EQ(MakeSerialTermios(settings, {9600, c.dataBits, c.parity, c.stopBits, 2}), 0);
        EXPECT_EQ(settings.c_cflag & CSIZE, c.size) << c.dataBits;
        EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), c.parityBits) << c.parity;
        EXPECT_EQ(settings.c_cflag & CSTOPB, c.stop) << c.stopBits;
        EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
        EXPECT_NE(settings.c_cflag & CREAD, 0u);
        EXPECT_EQ(settings.c_iflag, static_cast<tcflag_t>(IXON)); // flow code 2 keeps XON/XOFF
    }
    // "NONE" and "H/W" switch XON/XOFF off whatever the driver had.
    for (const int flow : {1, 3}) {
        termios settings{};
        settings.c_iflag = IXON | IXOFF | IXANY;
        ASSERT_EQ(MakeSerialTermios(settings, {9600, 8, 0, 0, flow}), 0);
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY), 0u) << flow;
    }

    // Each of these is rejected with EINVAL: speeds 14400 and 460800, 9 data bits, parity code 3,
    // and stop-bit codes 1 and 3.
    const SerialLine impossible[] = {
        {14400, 8, 0, 0, 1}, {460800, 8, 0, 0, 1}, {9600, 9, 0, 0, 1},
        {9600, 8, 3, 0, 1},  {9600, 8, 0, 1, 1},   {9600, 8, 0, 3, 1},
    };
    for (const SerialLine &line : impossible) {
        termios settings{};
        EXPECT_EQ(MakeSerialTermios(settings, line), EINVAL)
            << line.baudRate << " " << line.dataBits << " " << line.parity << " " << line.stopBits;
    }
}

// A line the port cannot take fails the open; it never opens with other
// settings, and the device is let go.
TEST_F(PortTest, SerialLineItCannotTakeFailsTheOpen)
{
    // Unlike the unset values in the next test, these lines get as far as the device. The failure
    // is logged, m_hComm is left at 0 as after Close, and the descriptor count returns to its
    // earlier value.
    const SerialLine lines[] = {{14400, 8, 0, 0, 3}, {9600, 8, 0, 1, 3}, {9600, 8, 4, 0, 3}};
    for (const SerialLine &line : lines) {
        // Reopening the log on each pass lets the exact comparison below expect a single entry,
        // which holds only if the open starts the file afresh.
        g_MsgLog.Open(QStringLiteral("error.log"));
        PtyPair pty;
        const termios before = pty.SlaveSettings();
        const int descriptors = OpenDescriptorCount();
        CPorts port;
        port.m_strPort = pty.SlavePath();
        SetLine(port, line.baudRate, line.dataBits, line.parity, line.stopBits, line.flowCtrl);

        EXPECT_EQ(port.Open(), 0);
        EXPECT_EQ(LogText(), LogEntry("CPorts::Open() SetCommstate failed(22).\r\n"));
        EXPECT_EQ(port.m_hComm, 0);
        EXPECT_EQ(port.m_bConnected, 0);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        const termios after = pty.SlaveSettings();
        // The speed is still what the terminal had before, so no partial settings were applied.
        EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
        // The closed object behaves as closed.
        EXPECT_EQ(port.Close(), 1);
    }
}

TEST_F(PortTest, SerialOpenWithUnsetSettingsTouchesNothing)
{
    PtyPair pty;
    // Each pass marks one field unset: all ones for the baud rate, -1 for the others. The open
    // then fails without leaving a descriptor or changing the terminal. m_hComm stays -1, Close
    // returns 0 as for a port never opened, and nothing is logged or paused.
    for (int unset = 0; unset < 4; ++unset) {
        CPorts port;
        port.m_strPort = pty.SlavePath();
        SetLine(port, 9600, 8, 0, 0, 1);
        switch (unset) {
        case 0: port.m_dwBaudRate = 0xFFFFFFFFu; break;
        case 1: port.m_nDataBits = -1; break;
        case 2: port.m_nFlowCtrl = -1; break;
        case 3: port.m_nParity = -1; break;
        }
        const termios before = pty.SlaveSettings();
        const int descriptors = OpenDescriptorCount();
        EXPECT_EQ(port.Open(), 0) << unset;
        EXPECT_EQ(port.m_hComm, -1);
        EXPECT_EQ(port.Close(), 0);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        const termios after = pty.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
        EXPECT_EQ(after.c_lflag, before.c_lflag);
    }
    EXPECT_EQ(LogText(), QByteArray());
    EXPECT_TRUE(m_clock.Pauses().empty());
}

TEST_F(PortTest, SerialComNameInLowerCaseOpensItsDevice)
{
    FakeDeviceTree tree;
    PtyPair pty;
    // The fake tree links ttyS2 to the pty slave, so COM3 (ttyS index one less) reaches the pty.
    // The stored name is upper-cased.
    tree.AddDevLink(QStringLiteral("ttyS2"), pty.SlavePath());
    CPorts port;
    port.m_strPort = QStringLiteral("com3");
    SetLine(port, 38400, 8, 0, 0, 3);

    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(port.m_strPort, QStringLiteral("COM3"));
    EXPECT_EQ(port.Write("hi\n", 3), 3);
    EXPECT_EQ(pty.ReadMaster(3), QByteArray("hi\n"));

    // com9 maps to ttyS8, which the fake tree lacks, so the open fails with a log entry and
    // m_hComm at -1.
    CPorts missing;
    missing.m_strPort = QStringLiteral("com9");
    SetLine(missing, 38400, 8, 0, 0, 3);
    EXPECT_EQ(missing.Open(), 0);
    EXPECT_EQ(missing.m_hComm, -1);
    EXPECT_EQ(LogText(), LogEntry("CPorts::Open() CreateFile error\r\n"));
}

TEST_F(PortTest, SerialReopenClosesLogsAndPausesOneSecond)
{
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 9600, 8, 0, 0, 1);
    const int descriptors = OpenDescriptorCount();

    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(LogText(), QByteArray());
    EXPECT_TRUE(m_clock.Pauses().empty());

    // A second Open on an open port closes the old descriptor first, logs that, and pauses 1000 ms
    // on the fake clock. The count is one above the baseline because only the new descriptor stays
    // open.
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(LogText(), LogEntry("CPorts::Open() CloseHandle run\r\n"));
    EXPECT_EQ(m_clock.Pauses(), std::vector<int>{1000});
    EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);

    // After a Close every later serial open does the same.
    EXPECT_EQ(port.Close(), 1);
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(LogText(), LogEntry("CPorts::Open() CloseHandle run\r\n") +
                             LogEntry("CPorts::Open() CloseHandle run\r\n", "09:05:04"));
    EXPECT_EQ(m_clock.Pauses(), (std::vector<int>{1000, 1000}));
    EXPECT_EQ(port.Write("x", 1), 1);
    EXPECT_EQ(pty.ReadMaster(1), QByteArray("x"));
    EXPECT_EQ(port.Close(), 1);
    // Back at the baseline, so neither reopen kept the descriptor it replaced.
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(PortTest, CloseReturnsZeroOnlyWhenNeverOpened)
{
    CPorts never;
    // A port never opened has m_hComm at -1, and Close reports 0. Once the port has been opened,
    // Close returns 1 every time, even when repeated, and leaves m_hComm at 0.
    EXPECT_EQ(never.Close(), 0);
    EXPECT_EQ(never.m_hComm, -1);

    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 9600, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);
    // Not shared while open; given back on Close, so that the line can be
    // opened again (a pseudo-terminal keeps the flag past the close).
    int exclusive = 0;
    // TIOCGEXCL reports whether the terminal is in exclusive mode, in which further opens of it
    // fail.
    ASSERT_EQ(::ioctl(port.m_hComm, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.m_hComm, 0);
    EXPECT_EQ(port.m_bConnected, 0);
    EXPECT_EQ(port.Close(), 1);
    // Opening the slave independently after Close shows that the exclusive flag was cleared.
    const int fd = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(fd);
}

// The printer sends; the receive thread queues the bytes and the window
// hears of them on its own thread.
TEST_F(PortTest, SerialReceiveThreadQueuesAndNotifiesTheWindow)
{
    PtyPair pty;
    NotifySink sink;
    QByteArray received;
    CPorts port;
    // Runs for each notification and moves everything in the port's read queue into received.
    sink.m_onNotify = [&] {
        while (!port.m_QueueRead.IsEmpty())
            received.append(static_cast<char>(port.m_QueueRead.GetByte()));
    };
    port.m_strPort = pty.SlavePath();
    port.m_hNotifyWnd = &sink;
    port.m_bReceiveThread = true;
    SetLine(port, 115200, 8, 0, 0, 1);
    ASSERT_EQ(port.Open(), 1);
    // A nonzero thread id shows the receive thread was started, because m_bReceiveThread was set
    // before Open.
    EXPECT_NE(port.m_dwThreadID, 0u);

    pty.WriteMaster(QByteArray("\x1d\x49\x01", 3));
    // The bytes may come in more than one notification, so the check waits for the total and
    // requires only at least one notification.
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= 3; }));
    EXPECT_EQ(received, QByteArray("\x1d\x49\x01", 3));
    EXPECT_GE(sink.m_nNotified, 1);
    EXPECT_TRUE(sink.m_bOnOwnThread);

    // Writing goes on beside the receive thread.
    EXPECT_EQ(port.Write("\x1b@", 2), 2);
    EXPECT_EQ(pty.ReadMaster(2), QByteArray("\x1b@"));

    pty.WriteMaster("second");
    // Nine in all: the three earlier bytes plus the six of "second".
    EXPECT_TRUE(PumpUntil([&] { return received.size() >= 9; }));
    EXPECT_EQ(received.mid(3), QByteArray("second"));
    EXPECT_EQ(port.Close(), 1);
    // Normal receiving shows no message box.
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

// Which jobs get a receive thread: user setup, and the older firmware
// download of model 2. Without one the caller takes bytes with ReadBlock.
TEST_F(PortTest, SerialReceiveThreadOnlyForItsJobs)
{
    struct Case {
        std::uint8_t job;
        int model;
        bool thread;
    };
    // Per the cases, job 2 gets a thread whatever the model, job 3 only with model 2, and job 1
    // not even with model 2.
    const Case cases[] = {{2, 7, true}, {3, 2, true}, {3, 7, false}, {1, 2, false}};
    for (const Case &c : cases) {
        PtyPair pty;
        CPorts port;
        port.m_strPort = pty.SlavePath();
        port.m_byJob = c.job;
        port.m_bReceiveThread = JobReadsReplies(c.job, c.model);
        port.m_nModel = c.model;
        SetLine(port, 9600, 8, 0, 0, 3);
        ASSERT_EQ(port.Open(), 1);
        pty.WriteMaster("0123456789");
        if (c.thread) {
            EXPECT_TRUE(PumpUntil([&] { return port.m_QueueRead.GetSize() == 10; }))
                << int(c.job) << " " << c.model;
        } else {
            // The bytes wait in the driver: ReadBlock takes at most size.
            ASSERT_TRUE(PumpUntil([&] {
                int waiting = 0;
                // FIONREAD confirms that all ten bytes are in the driver before reading, which
                // makes the piecewise ReadBlock counts below fixed.
                return ::ioctl(port.m_hComm, FIONREAD, &waiting) == 0 && waiting == 10;
            }));
            unsigned char buffer[16] = {};
            EXPECT_EQ(port.ReadBlock(buffer, 4), 4);
            EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer), 4), QByteArray("0123"));
            EXPECT_EQ(port.ReadBlock(buffer, 16), 6);
            EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer), 6), QByteArray("456789"));
            // Once drained, ReadBlock returns 0 instead of blocking, and nothing went through the
            // queue.
            EXPECT_EQ(port.ReadBlock(buffer, 16), 0);
            EXPECT_TRUE(port.m_QueueRead.IsEmpty());
        }
        EXPECT_EQ(port.Close(), 1);
    }
}

TEST_F(PortTest, SerialFullQueueRefusesTheWholeBlockAndKeepsWhatWasQueued)
{
    PtyPair pty;
    NotifySink sink;
    CPorts port;
    // With 4000 bytes already queued, a 100-byte block does not fit. The receive thread refuses
    // the whole block rather than queueing part of it, shows one message, and still notifies the
    // window.
    for (int i = 0; i < 4000; ++i)
        port.m_QueueRead.PutByte(static_cast<unsigned char>(i));
    port.m_strPort = pty.SlavePath();
    port.m_hNotifyWnd = &sink;
    port.m_bReceiveThread = true;
    SetLine(port, 9600, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);

    pty.WriteMaster(QByteArray(100, 'Z'));
    // Waits on the notification count rather than the queue size, because the refused block never
    // changes the size.
    EXPECT_TRUE(PumpUntil([&] { return sink.m_nNotified > 0; }));
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(41)});
    // The earlier contents are unchanged and in order: byte i is i modulo 256.
    ASSERT_EQ(port.m_QueueRead.GetSize(), 4000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(port.m_QueueRead.GetByte(), static_cast<unsigned char>(i));

    // With room again, the next block goes in whole.
    pty.WriteMaster(QByteArray(100, 'Y'));
    // The loop above emptied the queue, so the 100 'Y' bytes fit, and no second message appears.
    EXPECT_TRUE(PumpUntil([&] { return port.m_QueueRead.GetSize() == 100; }));
    EXPECT_EQ(m_messages.Texts().size(), 1);
    EXPECT_EQ(port.Close(), 1);
}

// Close stops the receive thread even while the thread waits for the
// window's thread, which is not running its event loop.
TEST_F(PortTest, SerialCloseReleasesTheThreadWaitingForTheWindow)
{
    PtyPair pty;
    NotifySink sink;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    port.m_hNotifyWnd = &sink;
    port.m_bReceiveThread = true;
    SetLine(port, 9600, 8, 0, 0, 3);
    const int descriptors = OpenDescriptorCount();
    ASSERT_EQ(port.Open(), 1);

    pty.WriteMaster("abc");
    // No event loop runs here, so the posted notification stays pending. The 50 ms sleep lets the
    // receive thread reach its wait for the window.
    for (int i = 0; i < 2000 && port.m_QueueRead.GetSize() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(port.m_QueueRead.GetSize(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_EQ(port.Close(), 1);
    // The count back at its baseline shows that nothing Open created stays open after Close.
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // The abandoned notification never reaches the window afterwards.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(sink.m_nNotified, 0);
}

// A line that hangs up (the printer's side gone) ends the receive thread
// instead of waking it for ever.
TEST_F(PortTest, SerialReceiveThreadEndsWhenTheLineHangsUp)
{
    PtyPair pty;
    NotifySink sink;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    port.m_hNotifyWnd = &sink;
    port.m_bReceiveThread = true;
    SetLine(port, 9600, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);

    // Closing the master hangs up the slave. If the thread kept waking, 100 ms of event loop would
    // deliver a stream of notifications, so at most one is allowed.
    pty.CloseMaster();
    PumpUntil([] { return false; }, 100);
    EXPECT_LE(sink.m_nNotified, 1);
    EXPECT_TRUE(m_messages.Texts().isEmpty());
    EXPECT_EQ(port.Close(), 1);
}

TEST_F(PortTest, SerialWriteHeldBackTimesOutWithTheBytesWrittenSoFar)
{
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 9600, 8, 0, 0, 2);
    ASSERT_EQ(port.Open(), 1);

    // The printer holds everything back: nothing goes out, no log line.
    ASSERT_EQ(::tcflow(port.m_hComm, TCOOFF), 0);
    EXPECT_EQ(port.Write("hello", 5), 0);
    const std::vector<int> periods = m_clock.Periods();
    EXPECT_NE(std::find(periods.begin(), periods.end(), 500), periods.end());
    ASSERT_EQ(::tcflow(port.m_hComm, TCOON), 0);

    // The printer takes part and then reads no more: the count of what went out.
    const QByteArray big(1 << 20, 'q');
    // Nobody reads the master until afterwards, so a 1 MiB write fills the pty buffers and Write
    // returns only what went out. DrainMaster then reads exactly that count, and error.log stays
    // empty.
    const int written = port.Write(big.constData(), static_cast<int>(big.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, big.size());
    EXPECT_EQ(pty.DrainMaster().size(), written);
    EXPECT_EQ(LogText(), QByteArray());
    EXPECT_EQ(port.Close(), 1);
}

TEST_F(PortTest, SerialWriteErrorsAreLoggedByProgress)
{
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 9600, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);

    int written = 0;
    {
        // The real-period clock lets Write wait in real time while the printer thread reads 100
        // bytes and closes the master. The write is therefore still waiting when the line goes
        // away, and it ends with a partial count and a time-out entry.
        RealPeriodClock clock;
        std::thread printer([&] {
            pty.ReadMaster(100);
            pty.CloseMaster();
        });
        const QByteArray big(1 << 20, 'q');
        written = port.Write(big.constData(), static_cast<int>(big.size()));
        printer.join();
        EXPECT_GT(written, 0);
        EXPECT_LT(written, big.size());
        EXPECT_EQ(LogText(), LogEntry("WriteFile Time-out!"));
    }

    // With the master closed, the next write fails outright and logs the error number it got.
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_EQ(LogText(),
              LogEntry("WriteFile Time-out!") + LogEntry("WriteFile get error result [5]"));

    // After Close the handle is 0: the write fails and says why.
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_TRUE(LogText().endsWith(LogEntry("WriteFile get error result [9]")));
}

TEST_F(PortTest, SerialPortNeverTakesTheStandardDescriptors)
{
    PtyPair pty;
    // -1 when the test runs with standard input closed already.
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
    if (savedStdin >= 0)
        ::close(0);
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 9600, 8, 0, 0, 3);
    const int opened = port.Open();
    // Read before Close, because Close resets m_hComm to 0.
    const int handle = port.m_hComm;
    port.Close();
    if (savedStdin >= 0) {
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
    }
    EXPECT_EQ(opened, 1);
    EXPECT_GE(handle, 3);
}

// Without a wake-up descriptor the receive thread cannot be stopped safely:
// it says so and ends, the port stays usable for writing.
TEST_F(PortTest, SerialReceiveThreadWithoutWakeUpSaysSoAndEnds)
{
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    port.m_bReceiveThread = true;
    SetLine(port, 9600, 8, 0, 0, 3);

    // The same open with descriptors to spare starts a thread that stays
    // quiet. (It also lets a sanitizer build check the types involved before
    // descriptors run out: that check needs a pipe.)
    {
        CPorts spare(port);
        ASSERT_EQ(spare.Open(), 1);
        ASSERT_EQ(spare.Close(), 1);
        PumpUntil([] { return false; }, 20);
        ASSERT_TRUE(m_messages.Texts().isEmpty());
    }

    // Leave room for the port's descriptor only.
    const int lowest = ::fcntl(pty.Master(), F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(lowest, 3);
    ::close(lowest);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The limit is restored straight after Open, before any assertion could return early with the
    // limit still tight.
    const int opened = port.Open();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(PumpUntil([&] { return !m_messages.Texts().isEmpty(); }));
    // The message is the text of MsgText(40) with the slave path appended.
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(40) + pty.SlavePath()});
    EXPECT_EQ(port.Write("ok", 2), 2);
    EXPECT_EQ(pty.ReadMaster(2), QByteArray("ok"));
    EXPECT_EQ(port.Close(), 1);
}

TEST_F(PortTest, CopiedPortOwnsItsOwnDescriptor)
{
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 9600, 8, 0, 0, 3);
    port.m_QueueRead.PutByte(0x42);
    ASSERT_EQ(port.Open(), 1);

    {
        // Copy construction opens a descriptor of its own and copies the name and the queued byte.
        // Destroying the copy at the end of this block must not close the original's descriptor.
        CPorts copy(port);
        EXPECT_GE(copy.m_hComm, 3);
        EXPECT_NE(copy.m_hComm, port.m_hComm);
        EXPECT_EQ(copy.m_strPort, port.m_strPort);
        EXPECT_EQ(copy.m_QueueRead.GetSize(), 1);
        EXPECT_EQ(copy.Write("c", 1), 1);
    }
    CPorts assigned;
    // Assignment also gets its own descriptor, so closing assigned leaves port writable. The
    // master then reads c from the copy followed by o from the original.
    assigned = port;
    EXPECT_EQ(assigned.Close(), 1);
    EXPECT_EQ(port.Write("o", 1), 1);
    EXPECT_EQ(pty.ReadMaster(2), QByteArray("co"));
    EXPECT_EQ(port.Close(), 1);
}

} // namespace
