#pragma once

#include "tests/support/NetNamespaceProbe.h"
#include "tests/support/TestSupport.h"

// The two programs as a user runs them: printer-sim in the background and
// prtool-cli commands against it, each in its own process.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

// Waits until done() holds; false after ms milliseconds. The programs under
// test answer within seconds, not milliseconds.
inline bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    return PumpUntil(done, ms);
}

// One printer-sim with its state in a folder, on an ephemeral TCP port and a
// pseudo-terminal linked at a path; stopped when the object goes.
class Simulator {
public:
    // extraArgs: further printer-sim options (--erase-ms, --nak-every, ...).
    Simulator(const QString &state, const QString &link, const QStringList &extraArgs = {});
    // The pty, if any, is linked where extra says (--pty, --usb-tree); link
    // is only where it is expected to be.
    enum class PtyInArgs { Yes };
    Simulator(const QString &state, const QString &link, const QStringList &extra, PtyInArgs);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Reads its stdout up to the ready line; false when it does not come.
    bool WaitReady();
    QString Log() const;
    bool LogHas(const QString &text) const { return Log().contains(text); }
    // Waits for a line of the log.
    bool WaitLog(const QString &text, int ms = 10000) const;
    // The lines of the log that contain text.
    QStringList LogLines(const QString &text) const;
    QString NvPicture(int n) const;
    QString PaperPicture(int n) const;
    // Ends it with SIGTERM, or at once with SIGKILL.
    void Stop(bool kill);
    // Sends it a signal (SIGSTOP: it stops reading, as a printer that takes
    // no more bytes; SIGCONT: it goes on).
    void Signal(int signal);

    quint16 Port() const { return m_port; }
    // Its stdout up to the ready line.
    QStringList Lines() const { return m_lines; }
    QString Link() const { return m_link; }

private:
    QProcess m_proc;
    QString m_state;
    QString m_link;
    QStringList m_lines;
    quint16 m_port = 0;
};

struct CliResult {
    bool finished = false; // ended on its own within the time limit
    bool crashed = false;
    int status = -1;
    QString out;
    QString err;
};

// Runs prtool-cli in a working folder with the English catalogue; extra
// environment variables come on top.
class Cli {
public:
    explicit Cli(const QString &workDir);

    CliResult Run(const QStringList &args, int timeoutMs = 20000) const;
    // The same inside a network namespace (ip netns exec), with the same
    // environment.
    CliResult RunInNamespace(const QString &ns, const QStringList &args,
                             int timeoutMs = 20000) const;
    // Starts a command without waiting for it.
    void Start(QProcess &process, const QStringList &args) const;
    // The same inside a network namespace.
    void StartInNamespace(QProcess &process, const QString &ns, const QStringList &args) const;
    static CliResult Finish(QProcess &process, int timeoutMs);

    // Takes over the "export NAME='VALUE'" lines a simulator printed (its
    // USB tree).
    void TakeExports(const QStringList &lines);

    void SetEnv(const QString &name, const QString &value) { m_env.insert(name, value); }
    void UnsetEnv(const QString &name) { m_env.remove(name); }
    QString WorkDir() const { return m_workDir; }

private:
    QString m_workDir;
    QProcessEnvironment m_env;
};

// Network namespaces made for one test, joined by veth links; deleted, with
// their links, when the object goes. The first failing step makes Ok() false
// and says why.
class NetNamespaces {
public:
    // Where namespaces cannot be added and entered, Ok() is false from the
    // start and nothing is made.
    NetNamespaces() : m_id(QString::number(::getpid())), m_why(NetNamespacesUnusable()) {}
    ~NetNamespaces()
    {
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
            Ip({"netns", "del", *it});
    }
    NetNamespaces(const NetNamespaces &) = delete;
    NetNamespaces &operator=(const NetNamespaces &) = delete;

    // A namespace with its loopback up.
    QString Add(const QString &role)
    {
        const QString name = QStringLiteral("prt-%1-%2").arg(role, m_id);
        if (Ip({"netns", "add", name}))
            m_made << name;
        Ip({"-n", name, "link", "set", "lo", "up"});
        return name;
    }

    // A veth link between a and b, up, with an address (a/prefix) on a's end
    // and one or more on b's.
    void Link(const QString &a, const QString &aAddress, const QString &b,
              const QStringList &bAddresses)
    {
        const QString n = QString::number(m_links++);
        const QString endA = QStringLiteral("prt%1a%2").arg(n, m_id.right(6));
        const QString endB = QStringLiteral("prt%1b%2").arg(n, m_id.right(6));
        Ip({"link", "add", endA, "type", "veth", "peer", "name", endB});
        Ip({"link", "set", endA, "netns", a});
        Ip({"link", "set", endB, "netns", b});
        Ip({"-n", a, "addr", "add", aAddress, "dev", endA});
        for (const QString &address : bAddresses)
            Ip({"-n", b, "addr", "add", address, "dev", endB});
        Ip({"-n", a, "link", "set", endA, "up"});
        Ip({"-n", b, "link", "set", endB, "up"});
        m_lastA = endA;
    }
    // The end on a's side of the last link.
    QString LastLinkEnd() const { return m_lastA; }

    // Any other ip command.
    bool Run(const QStringList &args) { return Ip(args); }

    // The arguments that run program inside a namespace.
    static QStringList Exec(const QString &ns, const QString &program, const QStringList &args)
    {
        return QStringList{"netns", "exec", ns, program} + args;
    }

    bool Ok() const { return m_why.isEmpty(); }
    QString Why() const { return m_why; }

    // A UDP socket made inside a namespace (a socket keeps the namespace it
    // was made in), bound to address.
    static int SocketIn(const QString &ns, const QString &address)
    {
        int result = -1;
        std::thread([&] {
            const int nsFd =
                ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + ns).constData(),
                       O_RDONLY | O_CLOEXEC);
            if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
                if (nsFd >= 0)
                    ::close(nsFd);
                return;
            }
            ::close(nsFd);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            ::inet_pton(AF_INET, address.toLatin1().constData(), &in.sin_addr);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0)
                result = fd;
            else if (fd >= 0)
                ::close(fd);
        }).join();
        return result;
    }

private:
    bool Ip(const QStringList &args)
    {
        if (!m_why.isEmpty() && args.value(1) != QLatin1String("del"))
            return false;
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), args);
        if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit ||
            ip.exitCode() != 0) {
            if (m_why.isEmpty())
                m_why =
                    QStringLiteral("ip %1: %2")
                        .arg(args.join(' '), ip.errorString() + QLatin1Char(' ') +
                                                 QString::fromLocal8Bit(ip.readAll()).trimmed());
            return false;
        }
        return true;
    }

    QString m_id;
    QStringList m_made;
    QString m_why;
    QString m_lastA;
    int m_links = 0;
};

// A UDP port of the loopback that nothing holds now.
quint16 FreeUdpPort();

// Black dots of a picture: dark pixels.
bool BlackAt(const QImage &image, int x, int y);

// Whether the dots of part equal those of whole at the offset; the first
// difference in where.
bool SameDots(const QImage &whole, int left, int top, const QImage &part, QString *where);

// A test picture: a circle, a bar and a gradient, so that conversion, rows
// and columns all show.
QString WritePicture(const QString &path, int width, int height, int seed);

} // namespace e2e
