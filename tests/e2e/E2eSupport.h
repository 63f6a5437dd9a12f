#pragma once

#include "tests/support/TestSupport.h"

// The two programs as a user runs them: printer-sim in the background and
// prtool-cli commands against it, each in its own process.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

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
    static CliResult Finish(QProcess &process, int timeoutMs);

    void SetEnv(const QString &name, const QString &value) { m_env.insert(name, value); }
    void UnsetEnv(const QString &name) { m_env.remove(name); }
    QString WorkDir() const { return m_workDir; }

private:
    QString m_workDir;
    QProcessEnvironment m_env;
};

// Two network namespaces joined by a veth link, made with iproute2 (as
// root) and deleted with the object: the PC's (10.231.0.1/24, the default
// route through the link) and the printers' (the addresses given, on
// 10.231.0.0/24). Nothing reaches the machine's own network from them.
class NetNamespaces {
public:
    explicit NetNamespaces(const QStringList &printerAddresses);
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces &) = delete;
    NetNamespaces &operator=(const NetNamespaces &) = delete;

    bool Ok() const { return m_ok; }
    // Why they could not be made.
    QString Why() const { return m_why; }
    QString Pc() const { return m_pc; }
    QString Printers() const { return m_printers; }
    // The arguments that run program inside a namespace.
    static QStringList Exec(const QString &ns, const QString &program, const QStringList &args)
    {
        return QStringList{"netns", "exec", ns, program} + args;
    }

private:
    bool Ip(const QStringList &args);

    QString m_pc, m_printers, m_why;
    bool m_ok = false;
    int m_made = 0;
};

// Black dots of a picture: dark pixels.
bool BlackAt(const QImage &image, int x, int y);

// Whether the dots of part equal those of whole at the offset; the first
// difference in where.
bool SameDots(const QImage &whole, int left, int top, const QImage &part, QString *where);

// A test picture: a circle, a bar and a gradient, so that conversion, rows
// and columns all show.
QString WritePicture(const QString &path, int width, int height, int seed);

} // namespace e2e
