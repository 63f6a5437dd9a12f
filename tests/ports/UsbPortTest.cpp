#include "tests/ports/PortTestSupport.h"

#include "core/MsgCatalog.h"
#include "ports/SerialLine.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A USB printer (usblp) refuses a second open with EBUSY while it is open. A
// terminal in exclusive mode does the same, except for a caller with
// CAP_SYS_ADMIN in effect, which this takes away from the calling thread for
// its lifetime (and gives back).
class ScopedNoSysAdmin {
public:
    ScopedNoSysAdmin()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        m_bLowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ScopedNoSysAdmin()
    {
        if (m_bLowered)
            (void)::syscall(SYS_capset, &m_header, m_saved);
    }
    ScopedNoSysAdmin(const ScopedNoSysAdmin &) = delete;
    ScopedNoSysAdmin &operator=(const ScopedNoSysAdmin &) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_bLowered = false;
};

// A printer on usblp node lpName with the product id, its node a
// pseudo-terminal slave.
void AddPrinterTo(FakeDeviceTree &tree, const QString &lpName, const QString &usbPort,
                  const QByteArray &product, const PtyPair &pty)
{
    tree.AddUsbDevice(usbPort, "4f9c", product);
    tree.AddUsbPrinterEntry(lpName, usbPort, pty.SlavePath());
}

class UsbPortTest : public PortTest {
protected:
    void AddPrinter(const QString &lpName, const QString &usbPort, const QByteArray &product,
                    const PtyPair &pty)
    {
        AddPrinterTo(m_tree, lpName, usbPort, product, pty);
    }

    QString Node(const QString &lpName) const
    {
        return m_tree.Dev() + QStringLiteral("/usb/") + lpName;
    }

    FakeDeviceTree m_tree;
};

TEST_F(UsbPortTest, OpensThePrinterOfTheModelAndWritesToIt)
{
    PtyPair pty;
    AddPrinter(QStringLiteral("lp0"), QStringLiteral("1-1"), "3004", pty);
    CPorts port;
    port.m_strPort = QStringLiteral("usb");
    port.m_nModel = 3;

    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(port.m_strPort, QStringLiteral("USB"));
    EXPECT_EQ(QString::fromLocal8Bit(port.m_szDevicePath), Node(QStringLiteral("lp0")));
    EXPECT_EQ(port.m_bConnected, 1);
    EXPECT_EQ(LogText(), LogEntry(QByteArray("CreateFile Success [") +
                                  QByteArray::number(port.m_hComm, 16).toUpper() + "]"));

    const QByteArray bytes("\x1b@\x1d\x28\x45\x03\x00\x01\x49\x4e", 10);
    EXPECT_EQ(port.Write(bytes.constData(), static_cast<int>(bytes.size())), 10);
    EXPECT_EQ(pty.ReadMaster(10), bytes);
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.m_hComm, 0);
}

// Each model tries its product ids in order; the printer found is the one
// with the first id present.
TEST_F(UsbPortTest, ModelsTryTheirProductIdsInOrder)
{
    struct Case {
        int model;
        QByteArray product;
        int misses; // ids tried and not found before it
    };
    const Case cases[] = {{7, "3A10", 1}, {7, "3a0e", 0}, {6, "3A08", 3}, {6, "3512", 2},
                          {4, "3004", 0}, {1, "0101", 0}, {5, "0101", 0}, {2, "0101", 0}};
    int n = 0;
    for (const Case &c : cases) {
        g_MsgLog.Open(QStringLiteral("error.log"));
        FakeDeviceTree tree; // a fresh tree replaces the fixture's for this case
        PtyPair pty;
        tree.AddUsbDevice(QStringLiteral("1-%1").arg(++n), "4F9C", c.product);
        tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-%1").arg(n),
                                pty.SlavePath());
        CPorts port;
        port.m_strPort = QStringLiteral("USB");
        port.m_nModel = c.model;
        ASSERT_EQ(port.Open(), 1) << c.model << " " << c.product.constData();
        QByteArray expected;
        for (int i = 0; i < c.misses; ++i)
            expected += LogEntry("[Error] SetupDiEnumDeviceInterfaces(19)\r\n");
        expected +=
            LogEntry("CreateFile Success [" + QByteArray::number(port.m_hComm, 16).toUpper() + "]");
        EXPECT_EQ(LogText(), expected) << c.model << " " << c.product.constData();
        EXPECT_EQ(port.Write("!", 1), 1);
        EXPECT_EQ(pty.ReadMaster(1), QByteArray("!"));
    }
}

TEST_F(UsbPortTest, NoPrinterOfTheModelFailsTheOpen)
{
    PtyPair pty;
    AddPrinter(QStringLiteral("lp0"), QStringLiteral("1-1"), "3012", pty);
    CPorts port;
    port.m_strPort = QStringLiteral("USB");
    port.m_nModel = 7;
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.m_hComm, -1);
    EXPECT_EQ(port.Close(), 0);
    EXPECT_EQ(LogText(), LogEntry("[Error] SetupDiEnumDeviceInterfaces(19)\r\n") +
                             LogEntry("[Error] SetupDiEnumDeviceInterfaces(19)\r\n"));
    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_3A0E"), -1);
}

TEST_F(UsbPortTest, WithoutThePrinterClassNothingIsFound)
{
    char path[1024] = {};
    EXPECT_EQ(OpenUsbPrinter("USB\\VID_4F9C&PID_0101", path), -1);
    EXPECT_EQ(LogText(), LogEntry("[Error] SetupDiGetClassDevs"));
    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_0101"), -1);
    EXPECT_EQ(LogText(), LogEntry("[Error] SetupDiGetClassDevs"));
}

TEST_F(UsbPortTest, TwoPrintersAreCountedAndTheFirstOpens)
{
    PtyPair first;
    PtyPair second;
    AddPrinter(QStringLiteral("lp10"), QStringLiteral("1-1"), "3a0e", second);
    AddPrinter(QStringLiteral("lp2"), QStringLiteral("1-2"), "3A0E", first);
    // Not printers: other usbmisc devices.
    m_tree.MakeDir(m_tree.Sys() + QStringLiteral("/class/usbmisc/hiddev0"));

    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_3A0E"), 2);
    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C"), 2);
    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_3A10"), -1);

    char path[1024] = {};
    const int fd = OpenUsbPrinter("USB\\VID_4F9C&PID_3A0E", path);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(QString::fromLocal8Bit(path), Node(QStringLiteral("lp2")));
    ASSERT_EQ(::write(fd, "2", 1), 1);
    EXPECT_EQ(first.ReadMaster(1), QByteArray("2"));
    ::close(fd);
    EXPECT_EQ(LogText(),
              LogEntry("CreateFile Success [" + QByteArray::number(fd, 16).toUpper() + "]"));
}

TEST_F(UsbPortTest, DiscoveryFailuresAreLogged)
{
    PtyPair pty;
    AddPrinter(QStringLiteral("lp0"), QStringLiteral("1-1"), "3A0E", pty);
    // A printer whose node is missing: counted, then the count stops.
    m_tree.AddUsbDevice(QStringLiteral("1-2"), "4f9c", "3a0e");
    m_tree.AddUsbPrinterEntry(QStringLiteral("lp1"), QStringLiteral("1-2"), QString());
    m_tree.AddUsbDevice(QStringLiteral("1-3"), "4f9c", "3a0e");
    m_tree.AddUsbPrinterEntry(QStringLiteral("lp2"), QStringLiteral("1-3"), pty.SlavePath());

    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_3A0E"), 2);
    EXPECT_EQ(LogText(), LogEntry("Create File error\r\n"));

    // A printer that cannot be opened.
    g_MsgLog.Open(QStringLiteral("error.log"));
    m_tree.AddUsbDevice(QStringLiteral("1-4"), "4f9c", "0101");
    m_tree.AddUsbPrinterEntry(QStringLiteral("lp3"), QStringLiteral("1-4"), QString());
    char path[1024] = {};
    EXPECT_EQ(OpenUsbPrinter("USB\\VID_4F9C&PID_0101", path), -1);
    EXPECT_EQ(QString::fromLocal8Bit(path), Node(QStringLiteral("lp3")));
    EXPECT_EQ(LogText(), LogEntry("CreateFile Fail [2]"));
}

// A hardware id that cannot be read ends the search, even with a good
// printer behind it: the open logs it under the name of the set's release,
// the count as the property read.
TEST_F(UsbPortTest, UnreadableIdsStopTheSearch)
{
    struct Case {
        const char *what;
        QByteArray vendor;
        QByteArray product;
        const char *removed; // attribute taken away, or null
    };
    const Case cases[] = {
        {"no product id", "4f9c", "3a0e", "idProduct"},
        {"no vendor id", "4f9c", "3a0e", "idVendor"},
        {"vendor id not hexadecimal", "4g9c", "3a0e", nullptr},
        {"product id beyond 16 bits", "4f9c", "13a0e", nullptr},
    };
    for (const Case &c : cases) {
        g_MsgLog.Open(QStringLiteral("error.log"));
        FakeDeviceTree tree; // a fresh tree replaces the fixture's for this case
        PtyPair broken;
        PtyPair good;
        tree.AddUsbDevice(QStringLiteral("1-1"), c.vendor, c.product);
        tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), broken.SlavePath());
        tree.AddUsbDevice(QStringLiteral("1-2"), "4f9c", "3a0e");
        tree.AddUsbPrinterEntry(QStringLiteral("lp1"), QStringLiteral("1-2"), good.SlavePath());
        if (c.removed)
            QFile::remove(tree.Sys() + QStringLiteral("/devices/usb1/1-1/") +
                          QLatin1String(c.removed));

        char path[1024] = {};
        EXPECT_EQ(OpenUsbPrinter("USB\\VID_4F9C&PID_3A0E", path), -1) << c.what;
        // The path is taken before the id is read.
        EXPECT_EQ(QString::fromLocal8Bit(path), tree.Dev() + QStringLiteral("/usb/lp0")) << c.what;
        EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_3A0E"), -1) << c.what;
        EXPECT_EQ(LogText(), LogEntry("[Error] SetupDiDestroyDeviceInfoList") +
                                 LogEntry("[Error]SetupDiGetDeviceRegistryProperty"))
            << c.what;
    }

    // A printer entry whose device link leads nowhere.
    g_MsgLog.Open(QStringLiteral("error.log"));
    PtyPair pty;
    AddPrinter(QStringLiteral("lp0"), QStringLiteral("1-1"), "3A0E", pty);
    char path[1024] = {};
    QFile::remove(m_tree.Sys() + QStringLiteral("/class/usbmisc/lp0/device"));
    QFile::link(QStringLiteral("/nonexistent/1-9:1.0"),
                m_tree.Sys() + QStringLiteral("/class/usbmisc/lp0/device"));
    EXPECT_EQ(OpenUsbPrinter("USB\\VID_4F9C&PID_3A0E", path), -1);
    EXPECT_EQ(CountUsbPrinters("USB\\VID_4F9C&PID_3A0E"), -1);
    EXPECT_EQ(LogText(), LogEntry("[Error] SetupDiGetDeviceInterfaceDetail") +
                             LogEntry("[Error]SetupDiGetDeviceInterfaceDetail"));
}

class UsbReadTest : public UsbPortTest {
protected:
    void SetUp() override
    {
        AddPrinter(QStringLiteral("lp0"), QStringLiteral("1-1"), "3A0E", m_pty);
        m_port.m_strPort = QStringLiteral("USB");
        m_port.m_nModel = 7;
        m_port.m_hNotifyWnd = &m_sink;
        ASSERT_EQ(m_port.Open(), 1);
    }

    QByteArray Queued()
    {
        QByteArray bytes;
        while (!m_port.m_QueueRead.IsEmpty())
            bytes.append(static_cast<char>(m_port.m_QueueRead.GetByte()));
        return bytes;
    }

    PtyPair m_pty;
    NotifySink m_sink;
    CPorts m_port;
};

TEST_F(UsbReadTest, RepliesAreUnescapedIntoTheQueue)
{
    const int descriptors = OpenDescriptorCount();
    m_pty.WriteMaster(QByteArray("\x1b\x30\x41\x1b\x1b\x1b\x42", 7));
    EXPECT_EQ(m_port.ReadUsb(), 1);
    EXPECT_EQ(Queued(), QByteArray("\x00\x41\x1b\x42", 4));
    EXPECT_EQ(m_sink.m_nNotified, 1);
    EXPECT_EQ(m_port.m_hUsbRead, -1);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    const std::vector<int> periods = m_clock.Periods();
    EXPECT_EQ(std::count(periods.begin(), periods.end(), 100), 4);

    // Nothing to read: no notification.
    EXPECT_EQ(m_port.ReadUsb(), 1);
    EXPECT_EQ(m_sink.m_nNotified, 1);
}

TEST_F(UsbReadTest, AnEscEndingAPassPairsWithTheNextPass)
{
    // 256 bytes fill the first pass, its last one an ESC.
    m_pty.WriteMaster(QByteArray(255, 'A') + QByteArray("\x1b\x30\x1b", 3));
    EXPECT_EQ(m_port.ReadUsb(), 1);
    EXPECT_EQ(Queued(), QByteArray(255, 'A') + QByteArray(1, '\0'));
    EXPECT_EQ(m_sink.m_nNotified, 2);

    // An ESC with no pass after it is dropped.
    m_pty.WriteMaster(QByteArray("\x41\x1b", 2));
    EXPECT_EQ(m_port.ReadUsb(), 1);
    EXPECT_EQ(Queued(), QByteArray("A"));
}

TEST_F(UsbReadTest, AFullQueueKeepsWhatItHolds)
{
    for (int i = 0; i < 4093; ++i)
        m_port.m_QueueRead.PutByte('q');
    m_pty.WriteMaster("12345");
    EXPECT_EQ(m_port.ReadUsb(), 1);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(41)});
    const QByteArray queued = Queued();
    EXPECT_EQ(queued.size(), 4095);
    EXPECT_EQ(queued.right(3), QByteArray("q12"));
}

TEST_F(UsbReadTest, AnUnopenableDeviceIsShown)
{
    // A node that cannot be opened for reading and writing (a folder here).
    std::strcpy(m_port.m_szDevicePath, "/");
    EXPECT_EQ(m_port.ReadUsb(), 0);
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("/")});
    EXPECT_EQ(m_port.m_hUsbRead, -1);
    EXPECT_FALSE(m_port.Disconnected());
}

// A printer whose node went away (unplugged) is a disconnection: the port
// remembers it and shows nothing, however often the job reads; the job tells
// it once, with what it had sent.
TEST_F(UsbReadTest, APrinterThatWentAwayIsADisconnectionNotShown)
{
    std::strcpy(m_port.m_szDevicePath, "/nonexistent/usb/lp7");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_port.ReadUsb(), 0);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();
    EXPECT_TRUE(m_port.Disconnected());
    EXPECT_EQ(m_port.m_hUsbRead, -1);
}

TEST_F(UsbReadTest, APrinterThatOpensOnlyOnceIsReadThroughTheHeldHandle)
{
    const int descriptors = OpenDescriptorCount();
    ASSERT_EQ(::ioctl(m_port.m_hComm, TIOCEXCL), 0);
    m_pty.WriteMaster(QByteArray("\x1b\x30\x07", 3));
    {
        ScopedNoSysAdmin asUser;
        const int second =
            ::open(m_port.m_szDevicePath, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const int error = errno;
        if (second >= 0)
            ::close(second);
        ASSERT_LT(second, 0) << "the node opened a second time";
        ASSERT_EQ(error, EBUSY);

        EXPECT_EQ(m_port.ReadUsb(), 1);
    }
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();
    EXPECT_EQ(Queued(), QByteArray("\x00\x07", 2));
    EXPECT_EQ(m_sink.m_nNotified, 1);
    EXPECT_EQ(m_port.m_hUsbRead, -1);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    (void)::ioctl(m_port.m_hComm, TIOCNXCL);
}

TEST_F(UsbPortTest, UsbSerialPortsAreFoundByTheirDevice)
{
    const QString other = m_tree.AddUsbDevice(QStringLiteral("1-1"), "0403", "6001");
    const QString printer = m_tree.AddUsbDevice(QStringLiteral("1-2"), "4f9c", "3a0e");
    m_tree.BindDriver(other, QStringLiteral("ftdi_sio"));
    m_tree.BindDriver(printer, QStringLiteral("cdc_acm"));
    m_tree.AddTtyEntry(QStringLiteral("ttyUSB0"), other);
    m_tree.AddTtyEntry(QStringLiteral("ttyACM0"), printer);
    m_tree.AddTtyEntry(QStringLiteral("ttyS0"), m_tree.Sys() + QStringLiteral("/devices/platform"),
                       "4");
    m_tree.MakeDir(m_tree.Sys() + QStringLiteral("/devices/platform"));

    EXPECT_EQ(FindUsbSerialPort("USB\\VID_4F9C&PID_3A0E"),
              m_tree.Dev() + QStringLiteral("/ttyACM0"));
    EXPECT_EQ(FindUsbSerialPort("USB\\VID_4F9C&PID_3A10"), QString());
    EXPECT_EQ(FindUsbSerialPort("USB\\VID_0403"), QString()); // not a USB serial port of cdc_acm
    EXPECT_TRUE(IsUsbSerialDevice("USB\\VID_4F9C&PID_3A0E"));
    EXPECT_TRUE(IsUsbSerialDevice("USB\\VID_4F9C"));
    EXPECT_FALSE(IsUsbSerialDevice("USB\\VID_4F9C&PID_3A10"));

    // Only the first device the driver serves counts.
    const QString first = m_tree.AddUsbDevice(QStringLiteral("1-0"), "4f9c", "3a10");
    m_tree.BindDriver(first, QStringLiteral("cdc_acm"));
    EXPECT_FALSE(IsUsbSerialDevice("USB\\VID_4F9C&PID_3A0E"));
    EXPECT_TRUE(IsUsbSerialDevice("USB\\VID_4F9C&PID_3A10"));
    EXPECT_EQ(LogText(), QByteArray());
}

TEST(UsbSerialTest, NoDriverNoDevice)
{
    FakeDeviceTree tree;
    EXPECT_FALSE(IsUsbSerialDevice("USB\\VID_4F9C"));
    EXPECT_EQ(FindUsbSerialPort("USB\\VID_4F9C"), QString());
}

} // namespace

namespace {

// A printer that takes `room` bytes and then nothing; the time moves on with
// every wait, so that the port's 30 s limit passes at once.
class FillingLine final : public LineIo {
public:
    explicit FillingLine(int room) : m_room(room) { SetLineIo(this); }
    ~FillingLine() override { SetLineIo(nullptr); }
    FillingLine(const FillingLine &) = delete;
    FillingLine &operator=(const FillingLine &) = delete;

    ssize_t Write(int fd, const void *data, size_t size) override
    {
        const size_t take = std::min(size, static_cast<size_t>(m_room - m_taken));
        if (take == 0) {
            errno = EAGAIN;
            return -1;
        }
        const ssize_t n = ::write(fd, data, take);
        if (n > 0)
            m_taken += static_cast<int>(n);
        return n;
    }
    int WaitWritable(int, int ms, short *revents) override
    {
        m_now += std::chrono::milliseconds(ms);
        *revents = 0;
        return 0;
    }
    TimePoint Now() override { return m_now; }
    void Sleep(int ms) override { m_now += std::chrono::milliseconds(ms); }
    std::chrono::milliseconds Waited() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - TimePoint{});
    }

private:
    int m_room;
    int m_taken = 0;
    TimePoint m_now{};
};

// A USB printer or a parallel port whose printer stops taking bytes: the
// write ends after 30 s without progress with the bytes the device took
// (none: 0), instead of waiting for ever.
TEST_F(UsbPortTest, APrinterThatStopsTakingBytesEndsTheWrite)
{
    struct Case {
        bool usb;
        int room;
    };
    for (const Case c : {Case{true, 4096}, Case{true, 0}, Case{false, 4096}, Case{false, 0}}) {
        g_MsgLog.Open(QStringLiteral("error.log"));
        // A tree of its own for each case: a printer left from the case before
        // would point at a pseudo-terminal that is gone (or, its number taken
        // again, someone else's).
        FakeDeviceTree tree;
        PtyPair pty;
        CPorts port;
        if (c.usb) {
            AddPrinterTo(tree, QStringLiteral("lp3"), QStringLiteral("1-9"), "3004", pty);
            port.m_strPort = QStringLiteral("USB");
            port.m_nModel = 3;
        } else {
            tree.AddDevLink(QStringLiteral("lp%1").arg(c.room ? 0 : 1), pty.SlavePath());
            port.m_strPort = c.room ? QStringLiteral("LPT1") : QStringLiteral("LPT2");
        }
        ASSERT_EQ(port.Open(), 1) << c.usb;
        FillingLine line(c.room);
        const QByteArray big(1 << 16, 'x');
        EXPECT_EQ(port.Write(big.constData(), static_cast<int>(big.size())), c.room) << c.usb;
        EXPECT_GE(line.Waited(), std::chrono::milliseconds(kDeviceStallMs)) << c.usb;
        EXPECT_LE(line.Waited(), std::chrono::milliseconds(kDeviceStallMs + kDeviceLookMs))
            << c.usb;
        EXPECT_EQ(pty.DrainMaster().size(), c.room) << c.usb;
        EXPECT_TRUE(LogText().contains("WriteFile Time-out!")) << LogText().toStdString();
        EXPECT_EQ(port.Close(), 1);
    }
}

} // namespace
