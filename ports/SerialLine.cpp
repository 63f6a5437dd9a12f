#include "ports/SerialLine.h"

#include "core/Clock.h"
#include "core/StopFlag.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// How often a write looks whether its bytes have left the driver. The queue
// has no wake-up of its own, and tcdrain(3) cannot be bounded.
constexpr int kQueueLookMs = 2;
// How long a device write waits before it tries a device again that said it
// was ready and then refused the bytes.
constexpr int kBusyLookMs = 10;

LineIo g_realLineIo;
std::atomic<LineIo *> g_lineIo{&g_realLineIo};

// Whole milliseconds until the deadline, rounded up; 0 once it has passed.
int MsUntil(LineIo::TimePoint deadline, LineIo::TimePoint now)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

// After a stop request: the line has made no progress since the point
// given for the stop's grace.
bool StoppedWithoutProgress(LineIo::TimePoint lastProgress, LineIo &io)
{
    return StopRequested() && io.Now() - lastProgress >= std::chrono::milliseconds(StopGraceMs());
}

// The bytes of this write that are still in the driver once its queue is
// empty or the deadline has passed; they are thrown away. With wait false
// the queue is looked at once.
int UnsentAtDeadline(int fd, int accepted, LineIo::TimePoint deadline, bool wait, LineIo &io)
{
    int lastQueued = -1;
    auto lastProgress = io.Now();
    for (;;) {
        const int queued = io.QueuedOutput(fd);
        if (queued <= 0)
            return 0;
        if (lastQueued < 0 || queued < lastQueued) {
            lastQueued = queued;
            lastProgress = io.Now();
        }
        // A queue that has not moved for the device limit belongs to a
        // printer that stopped reading, whatever the deadline.
        const bool stalled = io.Now() - lastProgress >= std::chrono::milliseconds(kDeviceStallMs) ||
                             StoppedWithoutProgress(lastProgress, io);
        const int left = wait && !stalled ? MsUntil(deadline, io.Now()) : 0;
        if (left == 0) {
            io.DiscardOutput(fd);
            return std::min(queued, accepted);
        }
        io.Sleep(std::min(left, std::max(1, PeriodMs(kQueueLookMs))));
    }
}

struct BaudRow {
    std::uint32_t baudRate;
    speed_t speed;
};

constexpr BaudRow kBaudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

struct DataBitsRow {
    int dataBits;
    tcflag_t size;
};

constexpr DataBitsRow kDataBits[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

} // namespace

bool SerialSpeed(std::uint32_t baudRate, speed_t *speed)
{
    for (const BaudRow &row : kBaudRates) {
        if (row.baudRate == baudRate) {
            *speed = row.speed;
            return true;
        }
    }
    return false;
}

int MakeSerialTermios(termios &settings, const SerialLine &line)
{
    speed_t speed = B0;
    if (!SerialSpeed(line.baudRate, &speed))
        return EINVAL;

    const DataBitsRow *bits = nullptr;
    for (const DataBitsRow &row : kDataBits) {
        if (row.dataBits == line.dataBits)
            bits = &row;
    }
    if (!bits)
        return EINVAL;
    const tcflag_t size = bits->size;

    tcflag_t parity = 0;
    switch (line.parity) {
    case 0: break;
    case 1: parity = PARENB | PARODD; break;
    case 2: parity = PARENB; break;
    default: return EINVAL;
    }

    tcflag_t stop = 0;
    switch (line.stopBits) {
    case 0: break;
    case 2: stop = CSTOPB; break;
    default: return EINVAL; // one and a half stop bits do not exist here
    }

    // Raw bytes both ways. The XON/XOFF bits stay as the driver has them for
    // software flow control only (see below).
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= size | parity | stop | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    switch (line.flowCtrl) {
    case 1:
        settings.c_cflag |= CRTSCTS;
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        break;
    case 3:
        // No flow control at all. A Linux line starts with XON/XOFF on (a
        // Windows port with it off), and with it on the printer's 11 and 13
        // bytes would vanish from its replies and a 13 would stall our writes.
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        break;
    default: break; // software: whatever the driver has
    }

    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return EINVAL;
    return 0;
}

ModemLines ModemLinesFor(int flowCtrl)
{
    switch (flowCtrl) {
    case 1: return ModemLines::Raise;
    case 3: return ModemLines::Drop;
    default: return ModemLines::Keep;
    }
}

ssize_t LineIo::Write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

int LineIo::WaitWritable(int fd, int ms, short *revents)
{
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, ms);
    *revents = pfd.revents;
    return ready;
}

int LineIo::QueuedOutput(int fd)
{
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

void LineIo::DiscardOutput(int fd)
{
    (void)::tcflush(fd, TCOFLUSH);
}

LineIo::TimePoint LineIo::Now()
{
    return std::chrono::steady_clock::now();
}

void LineIo::Sleep(int ms)
{
    // ms is a period the clock already gave: a real wait.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LineIo &TheLineIo()
{
    return *g_lineIo.load();
}

void SetLineIo(LineIo *io)
{
    g_lineIo.store(io ? io : &g_realLineIo);
}

LineWrite WriteLine(int fd, const unsigned char *data, int length,
                    std::optional<LineIo::TimePoint> deadline, LineIo &io)
{
    LineWrite result;
    bool hungUp = false;
    bool timedOut = false;
    auto lastProgress = io.Now();
    while (result.accepted < length) {
        if (StoppedWithoutProgress(lastProgress, io)) {
            timedOut = true;
            result.error = ECANCELED;
            break;
        }
        // A printer that takes no byte for the device limit has stopped
        // reading: a long write does not wait out its whole deadline.
        if (deadline && io.Now() - lastProgress >= std::chrono::milliseconds(kDeviceStallMs)) {
            timedOut = true;
            result.error = ETIMEDOUT;
            break;
        }
        const ssize_t n =
            io.Write(fd, data + result.accepted, static_cast<size_t>(length - result.accepted));
        if (n > 0) {
            result.accepted += static_cast<int>(n);
            lastProgress = io.Now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !hungUp) {
            // The waits are short, so that a stop request is seen within a
            // moment; one that ends before the deadline is no time-out.
            short revents = 0;
            int ready = 0;
            for (;;) {
                if (StoppedWithoutProgress(lastProgress, io)) {
                    result.error = ECANCELED;
                    break;
                }
                if (deadline &&
                    io.Now() - lastProgress >= std::chrono::milliseconds(kDeviceStallMs)) {
                    result.error = ETIMEDOUT;
                    break;
                }
                int waitMs = deadline ? MsUntil(*deadline, io.Now()) : -1;
                const bool sliced = waitMs < 0 || waitMs > kDeviceLookMs;
                if (sliced)
                    waitMs = kDeviceLookMs;
                ready = waitMs == 0 ? 0 : io.WaitWritable(fd, waitMs, &revents);
                if (ready != 0 || !sliced)
                    break;
            }
            if (ready == 0) {
                timedOut = true;
                break;
            }
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                result.error = errno;
                break;
            }
            hungUp = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0;
            continue;
        }
        result.error = (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? errno : EIO;
        break;
    }

    result.sent = result.accepted;
    if (deadline && result.accepted > 0) {
        // After a time-out or a failure nothing more will leave in time: one
        // look, and what is still queued is dropped.
        const bool wait = !timedOut && result.error == 0;
        result.sent -= UnsentAtDeadline(fd, result.accepted, *deadline, wait, io);
    }
    return result;
}

void DiscardQueuedOutput(int fd, LineIo &io)
{
    if (io.QueuedOutput(fd) > 0)
        io.DiscardOutput(fd);
}

LineWrite WriteUntilStalled(int fd, const unsigned char *data, int length, int stallMs,
                            const std::function<bool()> &stop, LineIo &io)
{
    using std::chrono::milliseconds;
    LineWrite result;
    const milliseconds limit(stallMs);
    auto lastProgress = io.Now();
    // A parallel port driver has no readiness to wait for: it says "ready"
    // and the next write still finds the printer busy. Then the write waits a
    // moment instead of asking again at once.
    bool readyButRefused = false;
    while (result.accepted < length) {
        if ((stop && stop()) || StoppedWithoutProgress(lastProgress, io)) {
            result.error = ECANCELED;
            break;
        }
        const ssize_t n =
            io.Write(fd, data + result.accepted, static_cast<size_t>(length - result.accepted));
        if (n > 0) {
            result.accepted += static_cast<int>(n);
            lastProgress = io.Now();
            readyButRefused = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto idle = io.Now() - lastProgress;
            if (idle >= limit) {
                result.error = ETIMEDOUT;
                break;
            }
            const int left =
                static_cast<int>(std::chrono::ceil<milliseconds>(limit - idle).count());
            const int waitMs = std::max(1, std::min(left, kDeviceLookMs));
            if (readyButRefused) {
                io.Sleep(std::min(waitMs, kBusyLookMs));
                readyButRefused = false;
                continue;
            }
            short revents = 0;
            const int ready = io.WaitWritable(fd, waitMs, &revents);
            if (ready < 0 && errno != EINTR) {
                result.error = errno;
                break;
            }
            if (ready > 0 && (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
                (revents & POLLOUT) == 0) {
                result.error = EIO;
                break;
            }
            readyButRefused = ready > 0;
            continue;
        }
        result.error = n < 0 ? errno : EIO;
        break;
    }
    result.sent = result.accepted;
    return result;
}
