/*
 * Runs the printer simulator and the command-line program as child processes for end-to-end tests,
 * and draws and compares test pictures. Simulator starts the simulator binary; WaitReady must run
 * before m_port is used, because the port the system chose is read from the process's standard
 * output. The log helpers re-read sim.log in the state folder on every call instead of the process
 * output. Cli keeps a working folder and an environment that every process it starts gets; Start
 * or StartInNamespace with Finish lets a test act while a command runs, and Run does both at once.
 */
#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <sys/types.h>

#include <unistd.h>

namespace e2e {

// Port 0 lets the system choose a free loopback port, which WaitReady later reads back; the
// pseudo-terminal goes to the given link.
Simulator::Simulator(const QString &state, const QString &link, const QStringList &extraArgs)
    : m_state(state), m_link(link)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral(PRINTER_SIM_BIN),
                 QStringList{"--state", state, "--tcp", "127.0.0.1:0", "--pty", link} + extraArgs);
}

// Same as the constructor above but with no --pty argument: only the caller's extra arguments say
// what the simulator uses besides TCP.
Simulator::Simulator(const QString &state, const QString &link, const QStringList &extra, PtyInArgs)
    : m_state(state), m_link(link)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(QStringLiteral(PRINTER_SIM_BIN),
                 QStringList{"--state", state, "--tcp", "127.0.0.1:0"} + extra);
}

Simulator::~Simulator()
{
    // Stop(false) terminates first and kills only if the process has not ended within three
    // seconds.
    if (m_proc.state() != QProcess::NotRunning)
        Stop(false);
}

bool Simulator::WaitReady()
{
    static const QRegularExpression listening(
        QStringLiteral("^printer-sim listening on 127\\.0\\.0\\.1:(\\d+)$"));
    QElapsedTimer timer;
    timer.start();
    // Each output line is kept in m_lines; the ready line ends the wait, and it counts as success
    // only if a listening line gave a nonzero port before it.
    while (timer.elapsed() < 5000) {
        while (m_proc.canReadLine()) {
            const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
            m_lines << line;
            const auto match = listening.match(line);
            if (match.hasMatch())
                m_port = match.captured(1).toUShort();
            if (line == QLatin1String("printer-sim ready"))
                return m_port != 0;
        }
        // Wakes every 100 ms at most and gives up at once when the simulator has exited.
        if (!m_proc.waitForReadyRead(100) && m_proc.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

QString Simulator::Log() const
{
    return QString::fromUtf8(ReadFileBytes(QDir(m_state).filePath(QStringLiteral("sim.log"))));
}

bool Simulator::WaitLog(const QString &text, int ms) const
{
    return WaitFor([&] { return LogHas(text); }, ms);
}

// Plain substring match, so LogLines("tcp: connection ") counts both the "connection from" lines
// and the lines for closed connections.
QStringList Simulator::LogLines(const QString &text) const
{
    QStringList lines;
    const QStringList all = Log().split(QLatin1Char('\n'));
    for (const QString &line : all) {
        if (line.contains(text))
            lines << line;
    }
    return lines;
}

QString Simulator::NvPicture(int n) const
{
    // Zero-padded names: NvPicture(1) is nv/001.png, and PaperPicture(12) is paper/0012.png.
    return QDir(m_state).filePath(QStringLiteral("nv/%1.png").arg(n, 3, 10, QLatin1Char('0')));
}

QString Simulator::PaperPicture(int n) const
{
    return QDir(m_state).filePath(QStringLiteral("paper/%1.png").arg(n, 4, 10, QLatin1Char('0')));
}

void Simulator::Signal(int signal)
{
    // processId() is 0 for a process that is not running, and kill with pid 0 would signal the
    // test's own process group.
    if (m_proc.processId() > 0)
        ::kill(static_cast<pid_t>(m_proc.processId()), signal);
}

void Simulator::Stop(bool kill)
{
    // A stopped simulator could not end on SIGTERM.
    Signal(SIGCONT);
    if (kill)
        m_proc.kill();
    else
        m_proc.terminate();
    if (!m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(1000);
    }
}

Cli::Cli(const QString &workDir)
    : m_workDir(workDir), m_env(QProcessEnvironment::systemEnvironment())
{
    // The messages the tests look for are the English ones.
    m_env.insert(QStringLiteral("PRTOOL_SYSTEM_LOCALE_FILE"),
                 QDir(workDir).filePath(QStringLiteral("no-such-locale")));
    // Tests start with normal timing; those that need faster waits set this again with SetEnv.
    m_env.remove(QStringLiteral("PRTOOL_TIME_SCALE"));
    // A command that searches (net search, provision with a network printer)
    // must not broadcast on the machine's own networks: its requests go to
    // an address of the loopback unless a test says otherwise.
    m_env.insert(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
}

void Cli::TakeExports(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // For "export NAME='a b'" the name starts after the seven characters of "export " and the
        // value loses every single quote: NAME gets a b.
        SetEnv(line.mid(7, eq - 7), line.mid(eq + 1).remove(QLatin1Char('\'')));
    }
}

void Cli::Start(QProcess &process, const QStringList &args) const
{
    process.setWorkingDirectory(m_workDir);
    process.setProcessEnvironment(m_env);
    process.start(QStringLiteral(PRTOOL_CLI_BIN), args);
}

void Cli::StartInNamespace(QProcess &process, const QString &ns, const QStringList &args) const
{
    process.setWorkingDirectory(m_workDir);
    process.setProcessEnvironment(m_env);
    process.start(QStringLiteral("ip"),
                  QStringList{"netns", "exec", ns, QStringLiteral(PRTOOL_CLI_BIN)} + args);
}

CliResult Cli::Finish(QProcess &process, int timeoutMs)
{
    CliResult result;
    result.finished = process.waitForFinished(timeoutMs);
    // A command still running at the deadline is killed; finished stays false, and the status and
    // output are read after the kill.
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.status = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

CliResult Cli::Run(const QStringList &args, int timeoutMs) const
{
    QProcess process;
    Start(process, args);
    return Finish(process, timeoutMs);
}

CliResult Cli::RunInNamespace(const QString &ns, const QStringList &args, int timeoutMs) const
{
    QProcess process;
    StartInNamespace(process, ns, args);
    return Finish(process, timeoutMs);
}

quint16 FreeUdpPort()
{
    // Binds port 0 on the loopback, reads back the port the system gave and closes the socket;
    // returns 0 on any failure, and the port is free only at the moment it is checked.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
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

bool BlackAt(const QImage &image, int x, int y)
{
    // Any pixel darker than mid grey counts as a printed dot.
    return qGray(image.pixel(x, y)) < 128;
}

bool SameDots(const QImage &whole, int left, int top, const QImage &part, QString *where)
{
    // The part must lie wholly inside the whole at (left, top); otherwise where describes the
    // overlap and the result is false.
    if (left < 0 || top < 0 || left + part.width() > whole.width() ||
        top + part.height() > whole.height()) {
        *where = QStringLiteral("%1x%2 at %3,%4 lies outside %5x%6")
                     .arg(part.width())
                     .arg(part.height())
                     .arg(left)
                     .arg(top)
                     .arg(whole.width())
                     .arg(whole.height());
        return false;
    }
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            // Stops at the first differing dot, reported in the part's own coordinates.
            if (BlackAt(whole, left + x, top + y) != BlackAt(part, x, y)) {
                *where = QStringLiteral("dot %1,%2").arg(x).arg(y);
                return false;
            }
        }
    return true;
}

QString WritePicture(const QString &path, int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Horizontal gradient shifted by the seed: width 64, x 63, seed 4 gives (255 + 160) %
            // 256 = 159; the seed also moves the ellipse and the rectangle, so different seeds
            // give different pictures.
            const int level = (x * 255 / std::max(1, width - 1) + seed * 40) % 256;
            image.setPixel(x, y, qRgb(level, (level + y) % 256, 255 - level));
        }
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRect(width / 8 + seed, height / 8, width / 3, height * 3 / 4));
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(width / 2, height / 4 + seed, width / 3, std::max(2, height / 8)));
    painter.end();
    image.save(path);
    return path;
}

} // namespace e2e
