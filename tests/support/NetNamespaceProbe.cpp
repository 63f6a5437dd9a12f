/*
 * Checks once per process whether the tests can add, enter and drop network namespaces, and caches
 * the reason when they cannot. Probe adds a named namespace with ip, enters it from a throwaway
 * thread, runs a program in it and tries unshare, stopping at the first failure, then always
 * deletes the namespace.
 */
#include "tests/support/NetNamespaceProbe.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Runs ip with args; on failure *why tells the command and its answer.
bool Ip(const QStringList &args, QString *why)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), args);
    // Waits up to 10 seconds; when the program ran but exited non-zero, why holds its output,
    // otherwise Qt's error text.
    const bool ran = ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit;
    if (ran && ip.exitCode() == 0)
        return true;
    *why = QStringLiteral("ip %1: %2")
               .arg(args.join(QLatin1Char(' ')),
                    ran ? QString::fromLocal8Bit(ip.readAll()).trimmed() : ip.errorString());
    return false;
}

QString Errno(const char *step, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

QString Probe()
{
    // The process id in the name keeps parallel test runs apart.
    const QString ns = QStringLiteral("prt-probe-%1").arg(::getpid());
    QString why;
    if (!Ip({"netns", "add", ns}, &why))
        return why;
    // Entered the way the tests enter theirs: a thread of this process, then
    // a program started in it.
    std::thread([&] {
        // setns changes only the calling thread, so doing it in a joined thread leaves the main
        // thread in its own namespace.
        const int fd = ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + ns).constData(),
                              O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = Errno("open /var/run/netns", errno);
            return;
        }
        if (::setns(fd, CLONE_NEWNET) != 0)
            why = Errno("setns into an added namespace", errno);
        ::close(fd);
    }).join();
    if (why.isEmpty())
        Ip({"netns", "exec", ns, "ip", "link", "show", "lo"}, &why);
    if (why.isEmpty()) {
        // A namespace of a thread's own, gone with the thread.
        std::thread([&] {
            if (::unshare(CLONE_NEWNET) != 0)
                why = Errno("unshare a network namespace", errno);
        }).join();
    }
    QString ignored;
    // The namespace is deleted even after a failed step; a failure here is not reported.
    Ip({"netns", "del", ns}, &ignored);
    return why;
}

} // namespace

QString NetNamespacesUnusable()
{
    static std::once_flag once;
    static QString why;
    // An empty result means namespaces are usable; later calls return the first answer without
    // probing again.
    std::call_once(once, [] { why = Probe(); });
    return why;
}

QString NetNamespacesSkipText(const QString &why)
{
    return QStringLiteral("network namespaces cannot be used here (needs root and iproute2, "
                          "outside a chroot): ") +
           why;
}
