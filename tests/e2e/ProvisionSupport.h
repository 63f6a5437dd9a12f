#pragma once

// What the provisioning tests share: a printer-sim fleet, and a
// pseudo-terminal to stand for the user's terminal.

#include "tests/e2e/E2eSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

// printer-sim --count N, its TCP ports read from its ready lines.
class SimFleet {
public:
    SimFleet(const QString &state, int count) : m_state(state)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral(PRINTER_SIM_BIN),
                     {"--state", state, "--count", QString::number(count), "--tcp", "127.0.0.1:0"});
    }
    ~SimFleet()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    SimFleet(const SimFleet &) = delete;
    SimFleet &operator=(const SimFleet &) = delete;

    bool WaitReady()
    {
        static const QRegularExpression listening(
            QStringLiteral("^printer-sim listening on 127\\.0\\.0\\.1:(\\d+)$"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
                if (const auto m = listening.match(line); m.hasMatch())
                    m_ports << m.captured(1).toInt();
                if (line == QLatin1String("printer-sim ready"))
                    return true;
            }
            if (!m_proc.waitForReadyRead(100) && m_proc.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    QList<int> Ports() const { return m_ports; }
    // The state folder of printer n (1..count).
    QString State(int n) const { return QDir(m_state).filePath(QString::number(n)); }
    QString Log(int n) const
    {
        return QString::fromUtf8(ReadFileBytes(QDir(State(n)).filePath("sim.log")));
    }
    bool HasSetting(int n, const QString &line) const
    {
        return QString::fromUtf8(ReadFileBytes(QDir(State(n)).filePath("setup-paldo-100.txt")))
            .split(QLatin1Char('\n'))
            .contains(line);
    }

private:
    QString m_state;
    QProcess m_proc;
    QList<int> m_ports;
};

// A TCP port of the loopback that nothing listens on now.
inline quint16 FreeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&in), &size) == 0)
        port = ntohs(in.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// A pseudo-terminal of rows x columns: the master, non-blocking, and the
// slave's path in slave; -1 when none could be made.
inline int OpenTerminal(int rows, int columns, QString *slave)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0)
            ::close(master);
        return -1;
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master, TIOCSWINSZ, &size);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    *slave = QString::fromLocal8Bit(name);
    return master;
}

// All a master has to read now.
inline QByteArray ReadTerminal(int master)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
}

} // namespace e2e
