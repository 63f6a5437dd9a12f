/*
 * Drives a two-way parallel printer port on Linux. Open takes the device exclusively and without
 * blocking. Write pushes bytes in polled slices until they are all taken, a time limit passes or a
 * stop request ends it. An optional receive thread wakes on RequestRead and ends on the stop
 * event. It reads the printer's replies, keeps automatic status blocks in m_byStatus and queues
 * every other byte in m_RecvRing for GetByte. The read-request and stop events share one event
 * group, so the thread can wait on both at once. The last error is kept as a number and as a text
 * guarded by m_errorMutex.
 */
#include "ports/ParaPortCtl.h"

#include "core/Clock.h"
#include "core/MsgLog.h"
#include "core/StopFlag.h"
#include "ports/PortKind.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <system_error>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

void ManualEvent::Set()
{
    {
        // The flag changes under the group's lock, so a waiter testing its predicate cannot miss
        // the change; waiters are woken after the lock is released.
        const std::lock_guard<std::mutex> lock(m_pGroup->mutex);
        m_bSet = true;
    }
    m_pGroup->cond.notify_all();
}

void ManualEvent::Reset()
{
    const std::lock_guard<std::mutex> lock(m_pGroup->mutex);
    m_bSet = false;
}

bool ManualEvent::IsSet() const
{
    const std::lock_guard<std::mutex> lock(m_pGroup->mutex);
    return m_bSet;
}

bool ManualEvent::Wait(int waitMs) const
{
    std::unique_lock<std::mutex> lock(m_pGroup->mutex);
    if (waitMs < 0) {
        // The predicate form also absorbs spurious wake-ups; a flag already set returns at once.
        m_pGroup->cond.wait(lock, [this] { return m_bSet; });
        return true;
    }
    return m_pGroup->cond.wait_for(lock, std::chrono::milliseconds(waitMs),
                                   [this] { return m_bSet; });
}

int WaitForEither(const ManualEvent &first, const ManualEvent &second, int waitMs)
{
    // Only first's group lock is taken and only its condition is waited on, so second's flag is
    // read safely only when both events belong to one group, as m_hReadRequest and m_hStop do.
    std::unique_lock<std::mutex> lock(first.m_pGroup->mutex);
    const auto either = [&] { return first.m_bSet || second.m_bSet; };
    if (waitMs < 0)
        first.m_pGroup->cond.wait(lock, either);
    else if (!first.m_pGroup->cond.wait_for(lock, std::chrono::milliseconds(waitMs), either))
        return -1;
    // When both flags are set, first is reported, so the receive thread sees a stop before a
    // pending read request.
    return first.m_bSet ? 0 : 1;
}

bool IsAutoStatusBlock(const unsigned char *bytes)
{
    // The caller must supply at least four bytes. Three bytes are tested only on masked bits or a
    // range; the last byte must be exactly 0x0F.
    return (bytes[0] & 0x93) == 0x10 && (bytes[1] & 0x90) == 0 && bytes[2] < 0x10 &&
           bytes[3] == 0x0F;
}

CParaPortCtl::CParaPortCtl()
{
    m_RecvRing.Clear();
}

CParaPortCtl::~CParaPortCtl()
{
    // The thread is ended before the descriptor is closed, so it never reads a closed or reused
    // number.
    EndThread();
    // The port is released too: nothing else would close it.
    if (m_hPort >= 0) {
        ::close(m_hPort);
        m_hPort = -1;
    }
}

int CParaPortCtl::Open(const QString &portName)
{
    const QString path = PortDevicePath(portName);
    int fd;
    do {
        fd =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A port already locked by another holder fails at once. errno is restored after close, so the
    // recorded error is the lock's.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        errno = error;
    }
    if (fd < 0) {
        m_dwLastError = static_cast<std::uint32_t>(errno);
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        m_strLastError = QStringLiteral("[ParPortCtl] CreateFile fail : %1").arg(m_dwLastError);
        return 0;
    }
    // A second Open replaces the descriptor held before.
    if (m_hPort >= 0)
        ::close(m_hPort);
    m_hPort = fd;
    m_bWin9xTimeouts = 0;
    m_dwLastError = 0;
    m_bOpen = 1;
    return 1;
}

int CParaPortCtl::Close()
{
    // Cleared first, so any Write or read that starts now returns 0 at once.
    m_bOpen = 0;
    EndThread();
    PauseMs(100);
    if (m_hPort >= 0) {
        ::close(m_hPort);
        m_hPort = -1;
    }
    return 1;
}

int CParaPortCtl::Write(const void *data, int length)
{
    if (!m_bOpen || m_hPort < 0)
        return 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    int done = 0;
    // Writes take at most the total time PeriodMs makes of kWriteWaitMs, however many slices that
    // needs.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PeriodMs(kWriteWaitMs));
    auto lastProgress = std::chrono::steady_clock::now();
    while (done < length) {
        const ssize_t n = ::write(m_hPort, bytes + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN, a full device on this non-blocking descriptor, falls through to the wait below;
        // any other error ends the write.
        if (n < 0 && errno != EAGAIN) {
            m_dwLastError = static_cast<std::uint32_t>(errno);
            const std::lock_guard<std::mutex> lock(m_errorMutex);
            m_strLastError = QStringLiteral("[ParPortCtl] Write fail : %1").arg(m_dwLastError);
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // After a stop request, a printer that took nothing for the stop's
        // grace ends the write as the time limit does.
        const bool stopped = StopRequested() && std::chrono::steady_clock::now() - lastProgress >=
                                                    std::chrono::milliseconds(StopGraceMs());
        if (left.count() <= 0 || stopped) {
            // The printer took nothing in time: the write is dropped without a text.
            ::tcflush(m_hPort, TCOFLUSH);
            return 0;
        }
        // Each wait is capped at kLookMs, so the deadline and a stop request are checked about
        // every 100 ms.
        pollfd pfd{m_hPort, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), kLookMs)));
    }
    return done;
}

int CParaPortCtl::ReadWaiting(void *buffer, int size, int waitMs)
{
    if (!m_bOpen || m_hPort < 0)
        return 0;
    pollfd pfd{m_hPort, POLLIN, 0};
    // In slices, so that StopReceive and a stop request end a wait within a
    // moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int ready;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // With waitMs 1000, the loop makes up to ten 100 ms polls. With waitMs 0, one poll of 0 ms
        // runs and the loop ends, because left (0) is at most kLookMs.
        ready = ::poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 0, kLookMs)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
        // left not above kLookMs means the slice just polled covered the rest of the deadline.
        if (left <= kLookMs || m_hStop.IsSet() || StopRequested()) {
            ready = 0;
            break;
        }
    }
    if (ready == 0)
        return 0;
    if (ready > 0 && (pfd.revents & POLLIN) == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) {
        // The other side went away; nothing will come, but it is no read error.
        return 0;
    }
    for (;;) {
        // A failed poll skips the read and reaches the error handling below with poll's errno.
        const ssize_t n = ready < 0 ? -1 : ::read(m_hPort, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        // EAGAIN and EIO count as nothing to read, not as a failure.
        if (errno == EAGAIN || errno == EIO)
            return 0;
        const int error = errno;
        m_dwLastError = static_cast<std::uint32_t>(error);
        {
            const std::lock_guard<std::mutex> lock(m_errorMutex);
            m_strLastError = QStringLiteral("[ParPortCtl] Read fail : %1\r\n").arg(error);
        }
        g_MsgLog.Write("[ParPortCtl] Read fail : %d", error);
        return 0;
    }
}

int CParaPortCtl::Read(void *buffer, int size)
{
    return ReadWaiting(buffer, size, PeriodMs(kReadWaitMs));
}

int CParaPortCtl::StartReceive()
{
    // A thread that ended on its own (a full ring) is joined before the next.
    EndThread();
    // Both events are cleared before the new thread starts, so a stop left set cannot end it at
    // once.
    m_hEnded.Reset();
    m_hStop.Reset();
    try {
        m_thread = std::thread([this] { ReceiveThread(); });
    } catch (const std::system_error &error) {
        m_dwLastError = static_cast<std::uint32_t>(error.code().value());
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        m_strLastError = QStringLiteral("[ParPortCtl] CreateThread fail : %1").arg(m_dwLastError);
        return 0;
    }
    m_hRecvThread = true;
    m_dwRecvThreadID = static_cast<std::uint32_t>(std::hash<std::thread::id>()(m_thread.get_id()));
    return 1;
}

int CParaPortCtl::StopReceive()
{
    EndThread();
    return 1;
}

void CParaPortCtl::EndThread()
{
    if (!m_hRecvThread)
        return;
    // The thread clears m_hStop itself before setting m_hEnded. The wait has no limit and relies
    // on the thread's reads ending within kReadWaitMs.
    m_hStop.Set();
    m_hEnded.Wait();
    if (m_thread.joinable())
        m_thread.join();
    // Also reached after the thread ended itself on a full ring, so the next StartReceive joins
    // that thread first.
    m_hRecvThread = false;
}

int CParaPortCtl::RequestRead()
{
    // The thread clears this event before reading, so a request made during a read causes one more
    // read.
    m_hReadRequest.Set();
    return 1;
}

unsigned char CParaPortCtl::GetByte(int &status)
{
    if (m_RecvRing.IsEmpty()) {
        // status -1 tells an empty ring apart from a real 0 byte.
        status = -1;
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        m_strLastError = QStringLiteral("[ParPortCtl] Receive Queue is Empty");
        return 0;
    }
    status = 1;
    return m_RecvRing.GetByte();
}

QString CParaPortCtl::GetLastErrorText() const
{
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_strLastError;
}

void CParaPortCtl::ReceiveThread()
{
    unsigned char buffer[kReadChunk];
    for (;;) {
        if (WaitForEither(m_hStop, m_hReadRequest) == 0) {
            // Drain what the printer still sends; these reads do not wait.
            for (int i = 0; i < 3; ++i)
                ReadWaiting(buffer, kReadChunk, 0);
            m_hStop.Reset();
            m_hEnded.Set();
            return;
        }
        // The request is cleared before Read, so a request arriving during the read is not lost.
        m_hReadRequest.Reset();
        const int count = Read(buffer, kReadChunk);
        if (count <= 0)
            continue;
        for (int i = 0; i < count;) {
            // A block is recognised only when all four bytes lie in this chunk from position i.
            // With 8 bytes read and a block first, i moves to 4 and the other four bytes are
            // queued.
            if (i + 4 <= count && IsAutoStatusBlock(buffer + i)) {
                if (std::memcmp(m_byStatus, buffer + i, 4) != 0)
                    std::memcpy(m_byStatus, buffer + i, 4);
                i += 4;
                continue;
            }
            // The thread ends on its own, and the rest of this chunk is dropped. m_hRecvThread
            // stays true, so EndThread can still join it.
            if (m_RecvRing.Room() <= 0) {
                {
                    const std::lock_guard<std::mutex> lock(m_errorMutex);
                    m_strLastError = QStringLiteral("Receive Queue is FULL!");
                }
                m_hStop.Reset();
                m_hEnded.Set();
                return;
            }
            m_RecvRing.PutByte(buffer[i]);
            ++i;
        }
    }
}
