#include "ports/Ports.h"

#include "core/Clock.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "core/StopFlag.h"
#include "ports/PortsInternal.h"
#include "ports/SerialLine.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

CPorts g_Port;

// The receive thread of one open: its wake-up descriptor (Close writes to it
// so that the thread leaves poll() before the port descriptor is closed) and
// the token that releases it from a call into the user-interface thread.
struct CPorts::WatchThread {
    WatchThread() = default;
    WatchThread(const WatchThread &) = delete;
    WatchThread &operator=(const WatchThread &) = delete;
    ~WatchThread()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    std::thread thread;
    int wakeFd = -1;
    int portFd = -1;
    QString portName;
    CancelToken token;
};

namespace {

constexpr std::uint32_t kNotSet = 0xFFFFFFFFu;
constexpr int kReopenPauseMs = 1000;
constexpr int kWriteMsPerByte = 100;
constexpr int kWatchBlockSize = 2048;
constexpr int kUsbReadSize = 256;
constexpr int kUsbReadPasses = 4;
constexpr int kUsbReadWaitMs = 100;
constexpr unsigned char kEsc = 0x1B;
const char kTempFileName[] = "temp.prn";

bool IsOpenHandle(int handle)
{
    return handle > 0;
}

// A serial line gives up its exclusive use before it is closed: a line whose
// driver state outlives the close (a pseudo-terminal standing in for a
// printer) would otherwise refuse every later open but root's.
//
// Nor does the close wait for bytes the printer holds back: the last close of
// a line waits up to the driver's closing delay (30 s) for its output queue,
// so whatever is still queued is thrown away first.
//
// A line that shows no queue (a pseudo-terminal, whose far end reads at its
// own pace) has nothing to wait for: flushing it would take back bytes the
// far end has not read yet.
void CloseDescriptor(int fd, PortKind kind)
{
    if (kind == PortKind::Serial) {
        if (TheLineIo().QueuedOutput(fd) > 0)
            DiscardQueuedOutput(fd);
        (void)::ioctl(fd, TIOCNXCL);
    }
    ::close(fd);
}

bool IsDeviceKind(PortKind kind)
{
    return kind == PortKind::Serial || kind == PortKind::Parallel || kind == PortKind::Usb;
}

void SetModemLines(int fd, ModemLines lines)
{
    if (lines == ModemLines::Keep)
        return;
    int bits = TIOCM_DTR | TIOCM_RTS;
    // Not every line has modem control (a pseudo-terminal has none); the
    // settings already applied still hold then.
    (void)::ioctl(fd, lines == ModemLines::Raise ? TIOCMBIS : TIOCMBIC, &bits);
}

// The rate the driver really took: a driver may accept a rate it cannot make
// and round it instead.
bool SpeedTaken(int fd, const termios &wanted)
{
    termios now{};
    if (::tcgetattr(fd, &now) != 0)
        return false;
    return cfgetospeed(&now) == cfgetospeed(&wanted) && cfgetispeed(&now) == cfgetispeed(&wanted);
}

} // namespace

bool IsDisconnectionError(int error)
{
    switch (error) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case EIO:
    case ESHUTDOWN:
    case EPIPE: return true;
    default: return false;
    }
}

CPorts::CPorts(std::uint32_t queueSize) : m_QueueRead(queueSize) {}

CPorts::~CPorts()
{
    Close();
}

CPorts::CPorts(const CPorts &other)
{
    CopyFrom(other);
}

CPorts &CPorts::operator=(const CPorts &other)
{
    if (this != &other) {
        Close();
        CopyFrom(other);
    }
    return *this;
}

void CPorts::CopyFrom(const CPorts &other)
{
    // Each object owns its descriptors: the copy gets duplicates, so that
    // closing one never closes the other's (or a stranger's reused) number.
    m_hUsbRead = DuplicateHandle(other.m_hUsbRead);
    m_nStopBits = other.m_nStopBits;
    m_dwThreadID = other.m_dwThreadID;
    std::memcpy(m_szDevicePath, other.m_szDevicePath, sizeof m_szDevicePath);
    m_byJob = other.m_byJob;
    m_bReceiveThread = other.m_bReceiveThread;
    m_hNotifyWnd = other.m_hNotifyWnd;
    m_QueueRead = other.m_QueueRead;
    m_bConnected = other.m_bConnected.load();
    m_bThreadAlive = other.m_bThreadAlive.load();
    m_nModel = other.m_nModel;
    m_hComm = DuplicateHandle(other.m_hComm);
    m_nFlowCtrl = other.m_nFlowCtrl;
    m_nDataBits = other.m_nDataBits;
    m_nParity = other.m_nParity;
    m_strPort = other.m_strPort;
    m_dwBaudRate = other.m_dwBaudRate;
    m_openKind = other.m_openKind;
    m_bGone = other.m_bGone;
    m_bStalled = other.m_bStalled;
}

int CPorts::Open()
{
    const PortKind kind = ClassifyPort(m_strPort);
    // Keyword names compare in upper case; device paths keep their case.
    if (kind != PortKind::Invalid && !m_strPort.startsWith(QLatin1Char('/')))
        m_strPort = m_strPort.toUpper();

    switch (kind) {
    case PortKind::Serial: return OpenSerial(PortDevicePath(m_strPort));
    case PortKind::Parallel: return OpenParallel(PortDevicePath(m_strPort));
    case PortKind::File: return OpenFile();
    case PortKind::Usb: return OpenUsb();
    case PortKind::Invalid:
    case PortKind::Ethernet: break;
    }

    ReleaseHandle();
    m_hComm = -1;
    PortLog("CPorts::Open() Invalid Handle\r\n");
    return 0;
}

void CPorts::Opened(int fd)
{
    m_bGone = false;
    m_bStalled = false;
    m_hComm = fd;
    m_bConnected = 1;
    m_bThreadAlive = 1;
}

void CPorts::ReleaseHandle()
{
    StopWatchThread();
    if (IsOpenHandle(m_hComm)) {
        CloseDescriptor(m_hComm, m_openKind);
        m_hComm = 0;
    }
    m_bConnected = 0;
}

int CPorts::OpenSerial(const QString &path)
{
    if (m_dwBaudRate == kNotSet || m_nDataBits == -1 || m_nFlowCtrl == -1 || m_nParity == -1)
        return 0;

    if (m_hComm != -1) {
        ReleaseHandle();
        PortLog("CPorts::Open() CloseHandle run\r\n");
        PauseMs(kReopenPauseMs);
    }
    m_openKind = PortKind::Serial;

    const int fd = OpenDescriptor(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Not shared: a later open of the line by anyone else fails.
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        if (fd >= 0)
            ::close(fd);
        m_hComm = -1;
        PortLog("CPorts::Open() CreateFile error\r\n");
        return 0;
    }

    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        PortLog("CPorts::Open() GetCommState failed.\r\n");
        CloseDescriptor(fd, PortKind::Serial);
        m_hComm = 0;
        return 0;
    }

    const SerialLine line{m_dwBaudRate, m_nDataBits, m_nParity, m_nStopBits, m_nFlowCtrl};
    int error = MakeSerialTermios(settings, line);
    if (error == 0 && ::tcsetattr(fd, TCSANOW, &settings) != 0)
        error = errno;
    if (error == 0 && !SpeedTaken(fd, settings))
        error = EINVAL;
    if (error != 0) {
        PortLog("CPorts::Open() SetCommstate failed(%d).\r\n", error);
        CloseDescriptor(fd, PortKind::Serial);
        m_hComm = 0;
        return 0;
    }
    SetModemLines(fd, ModemLinesFor(m_nFlowCtrl));
    // Only what the printer sent before is stale. Output still on its way
    // belongs to the job before this one: on a pseudo-terminal it may not
    // have been read by the far end yet, and flushing it would take it back.
    ::tcflush(fd, TCIFLUSH);

    Opened(fd);
    if (m_bReceiveThread) {
        if (!StartWatchThread()) {
            Close();
            return 0;
        }
    }
    return 1;
}

int CPorts::OpenParallel(const QString &path)
{
    ReleaseHandle();
    m_openKind = PortKind::Parallel;
    // Non-blocking, so that a printer that stops taking bytes cannot hold a
    // write (and the job) for ever.
    const int fd = OpenDescriptor(path, O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        m_hComm = -1;
        PortLog("CPorts::Open() CreateFile error\r\n");
        return 0;
    }
    Opened(fd);
    return 1;
}

int CPorts::OpenFile()
{
    ReleaseHandle();
    m_openKind = PortKind::File;
    QString name;
    m_strPort = AskFileName(name) ? name : QString::fromLatin1(kTempFileName);
    const int fd = OpenDescriptor(m_strPort, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644);
    if (fd < 0) {
        m_hComm = -1;
        return 0;
    }
    Opened(fd);
    return 1;
}

int CPorts::OpenUsb()
{
    return OpenUsbByIds(ModelRowForIndex(m_nModel).usbPrinter.ids);
}

int CPorts::OpenUsbByIds(std::span<const char *const> prefixes)
{
    ReleaseHandle();
    m_openKind = PortKind::Usb;
    for (const char *prefix : prefixes) {
        if (!prefix)
            break;
        const int fd = OpenUsbPrinter(prefix, m_szDevicePath);
        if (fd >= 0) {
            // Non-blocking, so that a printer that stops taking bytes cannot
            // hold a write (and the job) for ever.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
            Opened(fd);
            return 1;
        }
    }
    m_hComm = -1;
    return 0;
}

bool CPorts::StartWatchThread()
{
    auto watch = std::make_unique<WatchThread>();
    watch->wakeFd = KeepAboveStdio(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    watch->portFd = m_hComm;
    watch->portName = m_strPort;
    m_pWatch = std::move(watch);
    try {
        m_pWatch->thread = std::thread(ThreadWatchComm, this);
    } catch (const std::system_error &) {
        m_pWatch.reset();
        return false;
    }
    m_dwThreadID =
        static_cast<std::uint32_t>(std::hash<std::thread::id>{}(m_pWatch->thread.get_id()));
    return true;
}

void CPorts::StopWatchThread()
{
    m_bThreadAlive = 0;
    if (!m_pWatch)
        return;
    // Release the thread from a wait on the user-interface thread, then from
    // poll(); it ends at once, so joining it here is quick and the port
    // descriptor is never closed under its feet.
    m_pWatch->token.Cancel();
    if (m_pWatch->wakeFd >= 0) {
        const std::uint64_t one = 1;
        ssize_t written;
        do {
            written = ::write(m_pWatch->wakeFd, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
    }
    if (m_pWatch->thread.joinable()) {
        if (m_pWatch->thread.get_id() == std::this_thread::get_id()) {
            // Called from the thread itself: it is on its way out; its state
            // must outlive it.
            m_pWatch->thread.detach();
            (void)m_pWatch.release();
            return;
        }
        m_pWatch->thread.join();
    }
    m_pWatch.reset();
}

void ThreadWatchComm(CPorts *port)
{
    CPorts::WatchThread *watch = port->m_pWatch.get();
    if (watch->wakeFd < 0) {
        ShowMessage(MsgText(kMsgWatchThreadFailed) + watch->portName, MsgButtons::Ok, MsgIcon::None,
                    QString(), &watch->token);
        return;
    }

    unsigned char block[kWatchBlockSize];
    while (port->m_bConnected && port->m_bThreadAlive) {
        pollfd fds[2] = {{watch->portFd, POLLIN, 0}, {watch->wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        const bool received = (fds[0].revents & POLLIN) != 0;
        const bool broken = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;

        if (received) {
            while (port->m_bThreadAlive) {
                const int count = port->ReadBlock(block, kWatchBlockSize);
                if (count <= 0)
                    break;
                if (count <= port->m_QueueRead.Room()) {
                    for (int i = 0; i < count; ++i)
                        port->m_QueueRead.PutByte(block[i]);
                } else {
                    // The whole block is dropped; nothing queued is overwritten.
                    ShowMessage(MsgText(kMsgQueueFull), MsgButtons::Ok, MsgIcon::None, QString(),
                                &watch->token);
                }
            }
            if (!port->m_bThreadAlive)
                break;
            SendWindowMessage(port->m_hNotifyWnd.data(), kMsgPortData, 0, 0, &watch->token);
        }
        // A line that hangs up (a USB adapter pulled out) ends the thread.
        if (broken)
            break;
    }
}

int CPorts::Close()
{
    if (IsOpenHandle(m_hUsbRead)) {
        ::close(m_hUsbRead);
        m_hUsbRead = -1;
    }
    m_bThreadAlive = 0;
    StopWatchThread();
    if (m_hComm == -1)
        return 0;
    if (m_hComm != 0)
        CloseDescriptor(m_hComm, m_openKind);
    m_hComm = 0;
    m_bConnected = 0;
    return 1;
}

int CPorts::Write(const void *data, int length)
{
    if (m_hComm == -1)
        return 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (IsDeviceKind(m_openKind))
        return WriteDevice(bytes, length);
    return WriteOutputFile(bytes, length);
}

int CPorts::WriteDevice(const unsigned char *data, int length)
{
    if (!IsOpenHandle(m_hComm)) {
        PortLog("WriteFile get error result [%d]", EBADF);
        return 0;
    }
    if (length <= 0 || !data)
        return 0;

    // A serial line has a total write time-out, as the printer may hold the
    // bytes back; a USB printer or a parallel port that takes nothing for a
    // while has stopped, and its write ends too instead of hanging the job.
    // Every device write ends once its printer has taken nothing for 30 s,
    // or for the stop's grace after a stop request. A printer that stopped
    // reading so is not waited for again by a later write of this open: the
    // job that ends after it (the rest of a cut command) takes what the
    // driver takes at once and no more time.
    LineIo &io = TheLineIo();
    LineWrite written;
    if (m_openKind == PortKind::Serial) {
        const long long limitMs =
            m_bStalled
                ? 0
                : std::min<long long>(static_cast<long long>(length) * kWriteMsPerByte, INT_MAX);
        const auto deadline =
            io.Now() + std::chrono::milliseconds(PeriodMs(static_cast<int>(limitMs)));
        written = WriteLine(m_hComm, data, length, deadline, io);
    } else {
        written = WriteUntilStalled(m_hComm, data, length, m_bStalled ? 0 : kDeviceStallMs, {}, io);
        if (m_openKind == PortKind::Usb && IsDisconnectionError(written.error))
            m_bGone = true;
    }
    if (written.error == ETIMEDOUT || written.error == ECANCELED)
        m_bStalled = true;
    if (written.error == ECANCELED) {
        // Stopped: not an error of the port.
        PortLog("WriteFile stopped after %d of %d bytes", written.sent, length);
        return written.sent;
    }
    if (written.error == ETIMEDOUT) {
        PortLog("WriteFile Time-out!");
        return written.sent;
    }

    // A time-out is no failure: the count says how far the write came.
    if (written.error == 0)
        return written.sent;
    if (written.accepted == 0) {
        PortLog("WriteFile get error result [%d]", written.error);
        return 0;
    }
    PortLog("WriteFile Time-out!");
    return written.sent;
}

int CPorts::WriteOutputFile(const unsigned char *data, int length)
{
    if (!IsOpenHandle(m_hComm) || length <= 0 || !data)
        return 0;
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_hComm, data + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
    return length;
}

int CPorts::ReadBlock(unsigned char *buffer, int size)
{
    if (!IsOpenHandle(m_hComm) || !buffer || size <= 0)
        return 0;
    int waiting = 0;
    if (::ioctl(m_hComm, FIONREAD, &waiting) != 0 || waiting <= 0)
        return 0;
    const size_t wanted = static_cast<size_t>(std::min(waiting, size));
    for (;;) {
        const ssize_t n = ::read(m_hComm, buffer, wanted);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return 0;
    }
}

int CPorts::ReadUsbPass(unsigned char *buffer, int size, int *waitsLeft)
{
    // The answer is read on the port's own handle; the second handle only
    // has to be open while it comes.
    if (!IsOpenHandle(m_hComm))
        return 0;
    pollfd pfd{m_hComm, POLLIN, 0};
    auto wait = [this, &pfd](int ms) {
        int ready;
        do {
            ready = ::poll(&pfd, 1, ms);
        } while (ready < 0 && errno == EINTR && !StopRequested());
        // A printer that went away hangs its device up.
        if (ready > 0 && (pfd.revents & POLLIN) == 0 &&
            (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && m_openKind == PortKind::Usb)
            m_bGone = true;
        return ready > 0 && (pfd.revents & POLLIN) != 0;
    };
    bool ready;
    if (*waitsLeft < 0) {
        ready = wait(PeriodMs(kUsbReadWaitMs));
    } else {
        // Only so many reads may wait for the printer; the rest take what
        // has already arrived.
        ready = wait(0);
        if (!ready && *waitsLeft > 0) {
            --*waitsLeft;
            ready = wait(PeriodMs(kUsbReadWaitMs));
        }
    }
    if (!ready)
        return 0;
    for (;;) {
        const ssize_t n = ::read(m_hComm, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            if (m_openKind == PortKind::Usb && IsDisconnectionError(errno))
                m_bGone = true;
            return 0;
        }
    }
}

int CPorts::ReadReply(unsigned char *buffer, int size, int waitMs)
{
    if (!buffer || size <= 0 || !IsOpenHandle(m_hComm))
        return 0;
    if (m_openKind != PortKind::Serial && m_openKind != PortKind::Usb)
        return 0;
    if (m_pWatch) {
        // The receive thread owns the port: its queue is where replies land.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            int count = 0;
            while (count < size && !m_QueueRead.IsEmpty())
                buffer[count++] = m_QueueRead.GetByte();
            if (count > 0 || std::chrono::steady_clock::now() >= deadline)
                return count;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
        }
    }
    pollfd pfd{m_hComm, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, std::max(0, waitMs));
    } while (ready < 0 && errno == EINTR && !StopRequested());
    if (ready > 0 && (pfd.revents & POLLIN) == 0 &&
        (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && m_openKind == PortKind::Usb) {
        m_bGone = true;
        return -1;
    }
    if (ready <= 0 || (pfd.revents & POLLIN) == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(m_hComm, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return 0;
    }
}

void CPorts::DiscardInput()
{
    if (IsOpenHandle(m_hComm) && m_openKind == PortKind::Serial)
        (void)::tcflush(m_hComm, TCIFLUSH);
    while (!m_QueueRead.IsEmpty())
        (void)m_QueueRead.GetByte();
    if (IsOpenHandle(m_hComm) && !m_pWatch && m_openKind == PortKind::Usb) {
        unsigned char sink[256];
        while (::read(m_hComm, sink, sizeof sink) > 0) {
        }
    }
}

bool CPorts::SuspendReceiveThread()
{
    if (!m_pWatch)
        return false;
    // The thread may be waiting for a window to take its bytes: stopping
    // releases it, so no reply is held there.
    StopWatchThread();
    return true;
}

void CPorts::ResumeReceiveThread()
{
    if (m_pWatch || !IsOpenHandle(m_hComm) || m_openKind != PortKind::Serial)
        return;
    m_bThreadAlive = 1;
    if (!StartWatchThread())
        m_bThreadAlive = 0;
}

int CPorts::ReadUsb()
{
    return ReadUsbBack(UsbReadBack{});
}

int CPorts::ReadUsbBack(const UsbReadBack &plan)
{
    int fd = OpenDescriptor(QFile::decodeName(m_szDevicePath), O_RDWR | O_NONBLOCK | O_NOCTTY);
    // usblp lets a printer be opened only once at a time: a printer this
    // object holds open refuses the second handle, so the held one serves.
    if (fd < 0 && errno == EBUSY && m_openKind == PortKind::Usb && IsOpenHandle(m_hComm))
        fd = DuplicateHandle(m_hComm);
    if (fd <= 0) {
        const int error = errno;
        m_hUsbRead = -1;
        // A printer that went away is told once, by the job, with what the
        // job had sent; only another failure shows the device here.
        if (m_openKind == PortKind::Usb && (m_bGone || IsDisconnectionError(error))) {
            m_bGone = true;
            return 0;
        }
        if (plan.reportProblems)
            ShowMessage(QString::fromLocal8Bit(m_szDevicePath));
        return 0;
    }
    m_hUsbRead = fd;

    // The printer escapes 00 and 1B in its replies: ESC '0' is 00, ESC ESC is
    // 1B, ESC and any other byte is that byte. An ESC that ends a pass pairs
    // with the first byte of the next one.
    bool escPending = false;
    int waitsLeft = plan.waitLimit;
    std::vector<unsigned char> raw(static_cast<size_t>(std::max(plan.blockSize, 1)));
    for (int pass = 0; pass < plan.passes && !StopRequested() && !m_bGone; ++pass) {
        const int count = ReadUsbPass(raw.data(), static_cast<int>(raw.size()), &waitsLeft);
        if (count <= 0)
            continue;
        bool full = false;
        for (int i = 0; i < count; ++i) {
            unsigned char byte = raw[static_cast<size_t>(i)];
            if (!escPending && byte == kEsc) {
                escPending = true;
                continue;
            }
            if (escPending) {
                escPending = false;
                if (byte == '0')
                    byte = 0x00;
            }
            if (full)
                continue;
            if (m_QueueRead.Room() <= 0) {
                // Never overwrite what is queued: the rest of this pass is lost.
                full = true;
                if (plan.reportProblems)
                    ShowMessage(MsgText(kMsgQueueFull));
                continue;
            }
            m_QueueRead.PutByte(byte);
        }
        if (plan.message == kMsgPortData)
            SendWindowMessage(m_hNotifyWnd.data(), kMsgPortData);
    }
    if (plan.message != kMsgPortData && !m_QueueRead.IsEmpty())
        SendWindowMessage(m_hNotifyWnd.data(), plan.message);

    ::close(m_hUsbRead);
    m_hUsbRead = -1;
    return 1;
}

int CPorts::EnumPorts(bool bParallel, QStringList &list)
{
    int added = 0;
    bool ok = false;
    if (bParallel) {
        const QString classDir = SysfsRoot() + QStringLiteral("/class/printer");
        const QStringList names = ListDirectory(classDir, &ok);
        if (!ok)
            return 0;
        for (const QString &name : names) {
            list << DevRoot() + QLatin1Char('/') + name;
            ++added;
        }
        return added;
    }

    const QString classDir = SysfsRoot() + QStringLiteral("/class/tty");
    const QStringList names = ListDirectory(classDir, &ok);
    if (!ok) {
        PortLog("Registry open fail");
        return 0;
    }
    for (const QString &name : names) {
        const QString entry = classDir + QLatin1Char('/') + name;
        // Only ttys with hardware behind them (consoles and pseudo-terminals
        // have no device link); an 8250 port with no UART reads type 0.
        if (!EntryExists(entry + QStringLiteral("/device")))
            continue;
        QByteArray type;
        if (ReadAttribute(entry + QStringLiteral("/type"), &type) && type == "0")
            continue;
        list << DevRoot() + QLatin1Char('/') + name;
        ++added;
    }
    // Virtual lines (a pseudo-terminal such as the virtual printer's) have no
    // device behind them in sysfs; PRTOOL_SERIAL_PORTS names them, separated
    // by ':'. Only those that are serial lines now are shown.
    const QString extra = QString::fromLocal8Bit(qgetenv("PRTOOL_SERIAL_PORTS"));
    for (const QString &path : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        struct stat st {};
        const bool isLine = ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
                            S_ISCHR(st.st_mode) && ClassifyPort(path) == PortKind::Serial;
        if (isLine && !list.contains(path)) {
            list << path;
            ++added;
        }
    }
    return added;
}
