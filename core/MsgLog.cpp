/*
 * Writes time-stamped entries to one log file held as a raw descriptor. Open and Close swap the
 * descriptor under the mutex. Write formats and stamps its entry outside the lock and takes the
 * lock only to write the finished bytes. The stamp comes from TheClock, so a test clock sets the
 * logged times.
 */
#include "core/MsgLog.h"

#include "core/Clock.h"

#include <QFile>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

CMsgLog g_MsgLog;

CMsgLog::~CMsgLog()
{
    Close();
}

bool CMsgLog::Open(const QString &fileName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    // O_TRUNC empties an old log, O_APPEND puts every write at the end of the file, and O_CLOEXEC
    // closes the descriptor in programs this process executes.
    m_fd = ::open(QFile::encodeName(fileName).constData(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

void CMsgLog::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CMsgLog::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

void CMsgLog::Write(const char *format, ...)
{
    // This early look skips the formatting when no log is open. The descriptor is checked again
    // under the lock, since Close may run in between.
    if (!IsOpen())
        return;

    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A formatting error leaves an entry that holds the stamp alone.
    if (length < 0)
        length = 0;
    // vsnprintf returns the length the whole message would take, so 256 or more means the buffer
    // kept only its first 255 bytes.
    if (length >= kMessageBufferSize) {
        // Cut before a multi-byte character that did not fit whole.
        length = kMessageBufferSize - 1;
        int start = length;
        // Walks back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last
        // character, whose high bits give its byte count. Example: a three-byte character led at
        // index 253 has only indexes 253 and 254 kept, so the length drops to 253.
        while (start > 0 && (static_cast<unsigned char>(message[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const auto lead = static_cast<unsigned char>(message[start - 1]);
            const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > 1 && length - (start - 1) < need)
                length = start - 1;
        }
    }

    const QDateTime now = TheClock().LocalNow();
    const QDate date = now.date();
    const QTime time = now.time();
    char stamp[64];
    const int stampLength =
        std::snprintf(stamp, sizeof stamp, "[%04d/%02d/%02d %02d:%02d:%02d] ", date.year(),
                      date.month(), date.day(), time.hour(), time.minute(), time.second());

    std::string entry;
    entry.reserve(static_cast<size_t>(stampLength) + static_cast<size_t>(length) + 2);
    entry.append(stamp, static_cast<size_t>(stampLength));
    entry.append(message, static_cast<size_t>(length));
    entry.append("\r\n");

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return;
    const char *p = entry.data();
    size_t left = entry.size();
    // A partial write continues where it stopped and EINTR retries. Any other error, or a write of
    // zero bytes, drops the rest of the entry without a report.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}
