/*
 * Implements the helpers the port tests share. A raw pseudo-terminal pair lets a test read and
 * write the master side as the printer. A QObject sink counts user events and records whether any
 * arrived off its own thread. Small probes count the open descriptors and read back the error log.
 */
#include "tests/ports/PortTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

PtyPair::PtyPair()
{
    // A failure to create, grant or unlock the master aborts the whole run, because no test using
    // the pair could go on without it.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        std::abort();
    char name[256] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        std::abort();
    m_slavePath = QString::fromLocal8Bit(name);
    termios settings{};
    ::tcgetattr(m_master, &settings);
    cfmakeraw(&settings);
    ::tcsetattr(m_master, TCSANOW, &settings);
}

PtyPair::~PtyPair()
{
    CloseMaster();
}

void PtyPair::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void PtyPair::WriteMaster(const QByteArray &bytes)
{
    // Retries after EINTR and resumes after partial writes. Any other error, or a write of zero
    // bytes, ends the loop silently with the rest unwritten.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

QByteArray PtyPair::ReadMaster(int count, int waitMs)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        pollfd pfd{m_master, POLLIN, 0};
        // A timeout, a poll error, or readiness without POLLIN (such as a hangup) ends the read
        // with what came so far. Each read asks for no more than the bytes still missing.
        if (::poll(&pfd, 1, waitMs) <= 0 || (pfd.revents & POLLIN) == 0)
            break;
        char buffer[4096];
        const ssize_t n =
            ::read(m_master, buffer,
                   std::min<size_t>(sizeof buffer, static_cast<size_t>(count - bytes.size())));
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

QByteArray PtyPair::DrainMaster()
{
    QByteArray bytes;
    for (;;) {
        pollfd pfd{m_master, POLLIN, 0};
        // Stops after 50 ms with nothing to read, so the result is everything the slave had
        // written up to then.
        if (::poll(&pfd, 1, 50) <= 0 || (pfd.revents & POLLIN) == 0)
            return bytes;
        char buffer[65536];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// Read through the master descriptor, which on Linux shares the terminal's settings with the
// slave.
termios PtyPair::SlaveSettings() const
{
    termios settings{};
    ::tcgetattr(m_master, &settings);
    return settings;
}

bool NotifySink::event(QEvent *event)
{
    // Only events of type User + 1 are handled. If any such event is delivered on a thread other
    // than the sink's, m_bOnOwnThread turns false and stays false.
    if (event->type() == static_cast<QEvent::Type>(QEvent::User + 1)) {
        if (QThread::currentThread() != thread())
            m_bOnOwnThread = false;
        if (m_onNotify)
            m_onNotify();
        ++m_nNotified;
        return true;
    }
    return QObject::event(event);
}

// Linux-specific. The tests compare two counts taken this way rather than relying on a single
// value.
int OpenDescriptorCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

QByteArray LogText()
{
    return ReadFileBytes(QStringLiteral("error.log"));
}

// Builds the bracketed timestamp, then the time, the message and CR LF, matching one line of
// error.log.
QByteArray LogEntry(const QByteArray &message, const QByteArray &time)
{
    return "[2015/03/02 " + time + "] " + message + "\r\n";
}
