#include "provision/ProvisionRunner.h"

#include "core/PrinterModels.h"

#include "core/Clock.h"
#include "provision/LocalPrinters.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kOk = QStringLiteral("ok");
const QString kUnchanged = QStringLiteral("unchanged");
const QString kFailed = QStringLiteral("failed");
const QString kSkipped = QStringLiteral("skipped");
const QString kWouldChange = QStringLiteral("would-change");
const QString kStopped = QStringLiteral("stopped");

// How often a running command is asked whether it has ended, and the run
// whether it is to stop.
constexpr int kCommandPollMs = 50;
// How long a command passed the stop on may take to end its job.
constexpr int kCommandStopMs = 10000;
// Between two tries to reach a printer at its new address.
constexpr int kAddressRetryMs = 500;
constexpr int kAddressConnectMs = 1000;
// How often a local port is looked at for a printer plugged in or out.
constexpr int kPlugPollMs = 500;

struct CommandResult {
    int exitCode = -1;
    bool begun = true;      // false: a stop came first, the command never ran
    bool signalled = false; // the stop was passed on to it while it ran
    bool killed = false;    // it did not end after the stop and was ended
    QString out;
    QString err;
    // Went through, also when a stop came as it was ending.
    bool Ok() const { return begun && exitCode == 0; }
    // Ended by a stop: its own (status 130, or passed the stop and saying
    // where it stopped), or one it did not live through.
    bool Stopped() const
    {
        return !begun || exitCode == 130 ||
               (signalled && !Ok() && (exitCode < 0 || !StopText().isEmpty()));
    }
    // What a stopped command said the printer holds: its last line
    // "stopped: ...", without the word; "" when it said nothing of it.
    QString StopText() const
    {
        if (!begun)
            return QStringLiteral("nothing was sent");
        if (killed)
            return QStringLiteral("prtool-cli did not end after the stop and was killed; what "
                                  "the printer holds is not known");
        const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QString line = it->trimmed();
            if (line.startsWith(QLatin1String("stopped:")))
                return line.mid(8).trimmed();
        }
        return QString();
    }
    // Why the command failed: its whole message, one line after another.
    QString Reason() const
    {
        if (Stopped())
            return StopText().isEmpty() ? QStringLiteral("stopped")
                                        : QStringLiteral("stopped: ") + StopText();
        QStringList lines;
        for (const QString &line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A progress line rewritten in place keeps only its last text.
            const QString text = line.section(QLatin1Char('\r'), -1).trimmed();
            if (!text.isEmpty() && (lines.isEmpty() || lines.last() != text))
                lines << text;
        }
        if (!lines.isEmpty())
            return lines.join(QStringLiteral("; "));
        if (exitCode < 0)
            return QStringLiteral("prtool-cli did not run to its end");
        return QStringLiteral("prtool-cli ended with status %1").arg(exitCode);
    }
};

// One printer's network record, as the search lists it.
struct FoundPrinter {
    QString ip;
    int port = 0;
    QString mac;
    QString family; // the record's ID column: "PALDO-100" or "TAMRO"
};

// The family a plan's device name stands for, as a network record names it.
QString PlanFamily(const PlanPrinter &p)
{
    return ModelIndexOf(p.device) == kModelPaldo100 ? QStringLiteral("PALDO-100")
                                                    : QStringLiteral("TAMRO");
}

bool IsNetworkPrinter(const PlanPrinter &p)
{
    return !p.mac.isEmpty() || !p.ip.isEmpty();
}

// What all printers of one run share.
struct RunContext {
    explicit RunContext(const RunOptions &o) : options(o) {}
    const RunOptions &options;
    std::atomic<bool> stopped{false};
    std::mutex statusMutex;
    // One address change at a time: the printers answer on one UDP port.
    std::mutex networkMutex;
    // The search's answers, in the order they came.
    std::vector<FoundPrinter> found;
    bool searched = false;
    bool searchFailed = false;
    QString searchError;
    // The SHA-256 of each firmware file, read once for all printers.
    std::mutex firmwareMutex;
    std::map<QString, QByteArray> firmwareDigests;

    QByteArray FirmwareDigest(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(firmwareMutex);
        auto it = firmwareDigests.find(path);
        if (it == firmwareDigests.end()) {
            QByteArray digest;
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
                digest = hash.result();
            it = firmwareDigests.emplace(path, digest).first;
        }
        return it->second;
    }

    bool Stopping()
    {
        if (!stopped && options.stop && options.stop())
            stopped = true;
        return stopped;
    }
    void Status(int index, const QString &text)
    {
        if (!options.status)
            return;
        const std::lock_guard<std::mutex> lock(statusMutex);
        options.status(index, text);
    }
};

// Runs one prtool-cli command to its end. A stop asked for while it runs is
// passed on as SIGINT, on which prtool-cli ends its job in a defined state.
CommandResult RunCommand(RunContext &ctx, const QString &workDir, const QStringList &args)
{
    CommandResult r;
    // After a stop nothing new is sent.
    if (ctx.Stopping()) {
        r.begun = false;
        return r;
    }
    QProcess proc;
    proc.setProgram(ctx.options.program);
    proc.setArguments(args);
    proc.setWorkingDirectory(workDir);
    proc.setProcessEnvironment(ctx.options.environment);
    // A process group of its own: Ctrl-C on the terminal, or its hang-up,
    // reaches the run alone, which passes one stop on to each command.
    proc.setChildProcessModifier([] { ::setpgid(0, 0); });
    proc.start();
    if (!proc.waitForStarted(30000)) {
        r.err = QStringLiteral("cannot start %1: %2").arg(ctx.options.program, proc.errorString());
        return r;
    }
    QElapsedTimer sinceStop;
    while (proc.state() != QProcess::NotRunning) {
        if (proc.waitForFinished(kCommandPollMs))
            break;
        if (!r.signalled && ctx.Stopping() && proc.processId() > 0) {
            ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
            r.signalled = true;
            sinceStop.start();
        } else if (r.signalled && !r.killed &&
                   sinceStop.elapsed() > TheClock().Period(kCommandStopMs)) {
            // It stops within a second; one that does not is not waited for
            // any longer than this.
            proc.kill();
            r.killed = true;
        }
    }
    r.out = QString::fromLocal8Bit(proc.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(proc.readAllStandardError());
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    return r;
}

// The first word of prtool-cli's hidden command that runs one printer's
// commands (cli/ProvisionWorker.h).
const char kWorkerCommand[] = "provision-worker";

// One printer's commands, run one after another by a prtool-cli of its own
// that stays for the next: a start of prtool-cli costs about 10 ms of CPU
// time (the dynamic linking of Qt and its libraries), which dozens of
// printers in parallel would otherwise spend again for every step. A worker
// that crashes or hangs takes only its own printer's command with it (a
// later command starts a new one), and a stop is passed on to it as to a
// command of its own.
class CommandWorker {
public:
    explicit CommandWorker(RunContext &ctx) : m_ctx(ctx) {}
    ~CommandWorker() { End(); }
    CommandWorker(const CommandWorker &) = delete;
    CommandWorker &operator=(const CommandWorker &) = delete;

    // Runs one command (prtool-cli's arguments) to its end.
    CommandResult Run(const QString &workDir, const QStringList &args);

private:
    bool Start(const QString &workDir, CommandResult &r);
    // Its input closed, it ends; one that does not is killed.
    void End();

    RunContext &m_ctx;
    std::unique_ptr<QProcess> m_proc;
    QString m_workDir;
    QByteArray m_answers; // read and not yet taken
};

bool CommandWorker::Start(const QString &workDir, CommandResult &r)
{
    End();
    m_proc = std::make_unique<QProcess>();
    m_answers.clear();
    m_workDir = workDir;
    m_proc->setProgram(m_ctx.options.program);
    m_proc->setArguments({QLatin1String(kWorkerCommand)});
    m_proc->setWorkingDirectory(workDir);
    m_proc->setProcessEnvironment(m_ctx.options.environment);
    // A process group of its own: Ctrl-C on the terminal, or its hang-up,
    // reaches the run alone, which passes one stop on to each printer.
    m_proc->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_proc->start();
    if (m_proc->waitForStarted(30000))
        return true;
    r.err = QStringLiteral("cannot start %1: %2").arg(m_ctx.options.program, m_proc->errorString());
    m_proc.reset();
    return false;
}

void CommandWorker::End()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->closeWriteChannel();
        if (!m_proc->waitForFinished(TheClock().Period(kCommandStopMs))) {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
    m_proc.reset();
}

CommandResult CommandWorker::Run(const QString &workDir, const QStringList &args)
{
    CommandResult r;
    // After a stop nothing new is sent.
    if (m_ctx.Stopping()) {
        r.begun = false;
        return r;
    }
    if ((!m_proc || m_proc->state() != QProcess::Running || m_workDir != workDir) &&
        !Start(workDir, r))
        return r;
    QProcess &proc = *m_proc;
    QJsonArray words;
    for (const QString &a : args)
        words.append(a);
    proc.write(QJsonDocument(words).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer sinceStop;
    qsizetype end = -1;
    for (;;) {
        m_answers += proc.readAllStandardOutput();
        end = m_answers.indexOf('\n');
        if (end >= 0 || proc.state() == QProcess::NotRunning)
            break;
        proc.waitForReadyRead(kCommandPollMs);
        if (!r.signalled && m_ctx.Stopping() && proc.processId() > 0) {
            ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
            r.signalled = true;
            sinceStop.start();
        } else if (r.signalled && !r.killed &&
                   sinceStop.elapsed() > TheClock().Period(kCommandStopMs)) {
            // It stops within a second; one that does not is not waited for
            // any longer than this.
            proc.kill();
            r.killed = true;
        }
    }
    // What the worker wrote on its own: a library's notice, or why it ended.
    const QString stray = QString::fromLocal8Bit(proc.readAllStandardError());
    if (end >= 0) {
        const QJsonObject answer = QJsonDocument::fromJson(m_answers.left(end)).object();
        m_answers.remove(0, end + 1);
        r.exitCode = answer.value(QStringLiteral("status")).toInt(-1);
        r.out = answer.value(QStringLiteral("out")).toString();
        r.err = answer.value(QStringLiteral("err")).toString() + stray;
        return r;
    }
    // Ended without an answer: the command did not run to its end.
    r.err = stray;
    r.exitCode = -1;
    m_proc.reset();
    return r;
}

// The NAME=VALUE lines of setup get.
std::map<QString, QString> SetupLines(const QString &out)
{
    std::map<QString, QString> values;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
        if (eq > 0)
            values[line.left(eq)] = line.mid(eq + 1).trimmed();
    }
    return values;
}

// A setting's value by what it means to the printer, as setup get prints
// it: a number as a number (left-margin = "08" is 8, code-page = "016" is
// 16), the customize code as the hexadecimal number it is ("001f" is 1F),
// a word of the setting's table as it is (the table takes no other
// spelling). A water mark with image 0 is written as the bytes of Disable
// and read back as off.
QString SettingMeaning(const QString &name, const QString &value)
{
    bool ok = false;
    if (name == QLatin1String("customize-code")) {
        const qulonglong code = value.toULongLong(&ok, 16);
        return ok ? QString::number(code, 16).toUpper() : value;
    }
    const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    const qulonglong number = digits ? value.toULongLong(&ok) : 0;
    if (!ok)
        return value;
    if (name == QLatin1String("watermark") && number == 0)
        return QStringLiteral("off");
    return QString::number(number);
}

bool SameSetting(const QString &name, const QString &a, const QString &b)
{
    return SettingMeaning(name, a) == SettingMeaning(name, b);
}

// The plan's values that differ from those read, each "name old -> new".
std::vector<std::pair<QString, QString>>
Differences(const PlanPrinter &p, const std::map<QString, QString> &read, QStringList *described)
{
    std::vector<std::pair<QString, QString>> diff;
    for (const auto &[name, value] : p.setup) {
        const auto it = read.find(name);
        if (it != read.end() && SameSetting(name, it->second, value))
            continue;
        diff.emplace_back(name, value);
        if (described)
            *described << QStringLiteral("%1 %2 -> %3")
                              .arg(name,
                                   it == read.end() ? QStringLiteral("(not read)") : it->second,
                                   value);
    }
    return diff;
}

// The command that writes the differences. Every write carries the left
// margin and the customize code: they go as they were read unless the plan
// changes them, so that only the differing settings change. Without both
// read, the values read are written back whole with the changes.
QStringList WriteDifferences(std::vector<std::pair<QString, QString>> diff,
                             const std::map<QString, QString> &read)
{
    bool whole = false;
    for (const char *carried : {"left-margin", "customize-code"}) {
        const QString name = QLatin1String(carried);
        if (std::any_of(diff.begin(), diff.end(), [&](const auto &d) { return d.first == name; }))
            continue;
        const auto it = read.find(name);
        if (it == read.end() || it->second.isEmpty()) {
            whole = true;
            break;
        }
        diff.emplace_back(name, it->second);
    }
    QStringList args = SetupSetArguments(diff);
    if (!whole)
        args.insert(2, QStringLiteral("--no-read"));
    return args;
}

enum class Reach { Answered, Refused, TimedOut };

// Whether a TCP connection to the address is accepted within ms.
Reach TcpAnswers(const QString &ip, int port, int ms)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &addr.sin_addr) != 1)
        return Reach::Refused;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Reach::Refused;
    Reach reach = Reach::Refused;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
        reach = Reach::Answered;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, ms);
        if (ready == 0) {
            reach = Reach::TimedOut;
        } else if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                reach = Reach::Answered;
        }
    }
    ::close(fd);
    return reach;
}

bool IsWritingStep(const QString &step)
{
    return step != QLatin1String("find");
}

// The fingerprint of what a writing step sends to the printer, as hex:
// the logos' rasters after conversion with their numbers; the logo values;
// the network settings; the firmware image and its area; the setup values
// asked for. "" for the find step, and when what would be sent is not known
// (a firmware file that cannot be read).
QString StepFingerprint(RunContext &ctx, const PlanPrinter &p, const QString &step)
{
    if (!IsWritingStep(step))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part ends with a NUL, so that no two lists of parts hash alike.
    const auto add = [&hash](const QByteArray &part) {
        hash.addData(part);
        hash.addData(QByteArrayView("\0", 1));
    };
    add(step.toUtf8());
    if (step == QLatin1String("logos")) {
        if (p.logoDigests.size() != p.logos.size())
            return QString();
        for (qsizetype i = 0; i < p.logoDigests.size(); ++i) {
            add(QByteArray::number(i + 1));
            add(p.logoDigests.at(i));
        }
    } else if (step == QLatin1String("logo-set")) {
        add(LogoSetArguments(p).join(QLatin1Char(' ')).toUtf8());
    } else if (step == QLatin1String("network")) {
        add(NetSetArguments(p.mac, *p.network).join(QLatin1Char(' ')).toUtf8());
    } else if (step == QLatin1String("firmware")) {
        const QByteArray image = ctx.FirmwareDigest(p.firmware->file);
        if (image.isEmpty())
            return QString();
        add(image);
        add(p.firmware->area.toUtf8());
    } else if (step == QLatin1String("setup")) {
        add(SetupSetArguments(p.setup).join(QLatin1Char(' ')).toUtf8());
    } else {
        // The sample receipt: always the same.
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The short form of where a step's command stopped and what the printer
// holds, from what the command said of it (prtool-cli's last line
// "stopped: ..."): "setup written, not read back", "logos erased, 1 of 2
// defined", "logo values not written".
QString StoppedWhere(const QString &step, const QString &said)
{
    static const std::map<QString, QString> things = {
        {QStringLiteral("network"), QStringLiteral("network settings")},
        {QStringLiteral("firmware"), QStringLiteral("firmware")},
        {QStringLiteral("setup"), QStringLiteral("setup")},
        {QStringLiteral("logos"), QStringLiteral("logos")},
        {QStringLiteral("logo-set"), QStringLiteral("logo values")},
        {QStringLiteral("test-receipt"), QStringLiteral("test receipt")},
    };
    const auto it = things.find(step);
    const QString thing = it == things.end() ? step : it->second;
    const QString text = said.toLower();
    if (text.isEmpty())
        return QStringLiteral("%1 stopped; what the printer holds is not known").arg(thing);
    if (text.startsWith(QLatin1String("nothing was")))
        return step == QLatin1String("test-receipt") ? QStringLiteral("test receipt not printed")
                                                     : QStringLiteral("%1 not written").arg(thing);
    if (step == QLatin1String("logos")) {
        static const QRegularExpression held(QStringLiteral("(\\d+) of (\\d+)"));
        const QRegularExpressionMatch m = held.match(text);
        const bool erased = text.contains(QLatin1String("erased")) &&
                            !text.contains(QLatin1String("not erased")) &&
                            !text.contains(QLatin1String("were not"));
        if (m.hasMatch())
            return QStringLiteral("logos %1, %2 of %3 defined")
                .arg(erased ? QStringLiteral("erased") : QStringLiteral("kept"), m.captured(1),
                     m.captured(2));
        if (!erased && text.contains(QLatin1String("erased")))
            return QStringLiteral("logos not erased");
    }
    if (step == QLatin1String("setup") && text.contains(QLatin1String("written")) &&
        text.contains(QLatin1String("not read back")))
        return QStringLiteral("setup written, not read back");
    return QStringLiteral("%1: %2").arg(thing, said);
}

class PrinterRun {
public:
    PrinterRun(RunContext &ctx, int index, const PlanPrinter &planned, PrinterOutcome &out)
        : m_ctx(ctx), m_index(index), m_p(planned), m_out(out)
    {}

    void Run();

private:
    // The printer's own record: its MAC and family. Why the printer must
    // not be written to, "" when it may.
    QString Identify();
    // Each sets the step's result and message.
    void Find(StepOutcome &s);
    void Network(StepOutcome &s);
    void Firmware(StepOutcome &s);
    void Setup(StepOutcome &s);
    void Logos(StepOutcome &s);
    void LogoSet(StepOutcome &s);
    void TestReceipt(StepOutcome &s);
    // Whether the baseline says this printer received what the step sends:
    // the step is then unchanged, with the time it was sent, and nothing is
    // sent for it.
    bool AsSent(StepOutcome &s) const;
    // The printer's USB serial number and device node, for a printer on a
    // local port.
    void IdentifyLocal();

    CommandResult Command(const QStringList &words)
    {
        return m_worker.Run(m_work.path(), ConnectionArguments(m_p) + words);
    }
    // The command's outcome as the step's; true when it went through.
    bool Took(const CommandResult &r, StepOutcome &s, const QString &done)
    {
        if (r.Ok()) {
            s.result = kOk;
            s.message = done;
            return true;
        }
        if (Halted(r, s))
            return false;
        s.result = kFailed;
        s.message = Failure(r);
        return false;
    }
    // A command ended by the stop: the step stops there, saying what the
    // command said the printer holds; where is the printer's short form of
    // it, by default told from that.
    bool Halted(const CommandResult &r, StepOutcome &s, const QString &where = QString())
    {
        if (!r.Stopped())
            return false;
        s.result = kStopped;
        s.message = r.StopText().isEmpty() ? QStringLiteral("stopped") : r.StopText();
        m_where = where.isEmpty() ? StoppedWhere(s.step, r.StopText()) : where;
        return true;
    }
    // A failed command's whole message, with where the printer was reached.
    QString Failure(const CommandResult &r) const
    {
        QString why = r.Reason();
        const QString at = m_p.Address().isEmpty() ? m_out.address : m_p.Address();
        if (at.isEmpty() || why.contains(at))
            return why;
        return QStringLiteral("%1 (at %2)").arg(why, at);
    }

    RunContext &m_ctx;
    int m_index;
    PlanPrinter m_p;
    PrinterOutcome &m_out;
    // The baseline's row of this printer, if any.
    const BaselineRow *m_base = nullptr;
    // Where a stop left the printer and what it holds; "" while not stopped.
    QString m_where;
    // The commands' working folder: each writes its profile and error log
    // there, apart from the other printers' and the user's own.
    QTemporaryDir m_work;
    // After m_work: it ends before its working folder goes.
    CommandWorker m_worker{m_ctx};
};

void PrinterRun::Run()
{
    QElapsedTimer whole;
    whole.start();
    m_out.name = m_p.name;
    m_out.mac = m_p.mac;
    m_out.address = m_p.Address();
    bool failed = false;
    if (m_work.isValid() && !m_ctx.options.profile.isEmpty() &&
        QFileInfo::exists(m_ctx.options.profile))
        QFile::copy(m_ctx.options.profile, m_work.filePath(QStringLiteral("prtool.INI")));
    const QString refused = Identify();
    if (!IsNetworkPrinter(m_p))
        IdentifyLocal();
    if (m_ctx.options.baseline)
        m_base = m_ctx.options.baseline->Find(m_out.mac, m_out.usbSerial, m_out.address);
    for (const QString &step : m_p.Steps()) {
        StepOutcome s;
        s.step = step;
        s.fingerprint = StepFingerprint(m_ctx, m_p, step);
        if (!failed && !refused.isEmpty()) {
            // Before the first step, so before the first write.
            s.result = kFailed;
            s.message = refused;
            failed = true;
            m_out.steps.push_back(s);
            continue;
        }
        if (failed || !m_where.isEmpty() || m_ctx.Stopping()) {
            s.result = kSkipped;
            if (!failed) {
                s.message = QStringLiteral("stopped before this step");
                // The steps done keep their results.
                if (m_where.isEmpty())
                    m_where = m_out.steps.empty() ? QStringLiteral("not started")
                                                  : QStringLiteral("before %1").arg(step);
            }
            m_out.steps.push_back(s);
            continue;
        }
        m_ctx.Status(m_index, step);
        QElapsedTimer timer;
        timer.start();
        if (!m_work.isValid()) {
            s.result = kFailed;
            s.message = QStringLiteral("no working folder: %1").arg(m_work.errorString());
        } else if (step == QLatin1String("find")) {
            Find(s);
        } else if (step == QLatin1String("network")) {
            Network(s);
        } else if (step == QLatin1String("firmware")) {
            Firmware(s);
        } else if (step == QLatin1String("setup")) {
            Setup(s);
        } else if (step == QLatin1String("logos")) {
            Logos(s);
        } else if (step == QLatin1String("logo-set")) {
            LogoSet(s);
        } else {
            TestReceipt(s);
        }
        s.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        if (s.result == kOk && !s.fingerprint.isEmpty())
            s.sent = QDateTime::currentDateTimeUtc();
        failed = s.result == kFailed;
        if (!m_p.Address().isEmpty())
            m_out.address = m_p.Address();
        m_out.steps.push_back(s);
        m_ctx.Status(m_index, QStringLiteral("%1 %2").arg(step, s.result));
    }
    m_out.ok = !failed && !m_out.steps.empty() &&
               std::all_of(m_out.steps.begin(), m_out.steps.end(), [](const StepOutcome &s) {
                   return s.result == kOk || s.result == kUnchanged || s.result == kWouldChange ||
                          (s.result == kSkipped && !s.message.startsWith(QLatin1String("stopped")));
               });
    // A dry run changes nothing: a printer is ok when everything could be read.
    // A step cut short by the stop changed the printer unless its command
    // said it sent nothing (an erased NV memory is a change, and so is a
    // setting written but not read back).
    const bool stopLeftItAsItWas = m_where.endsWith(QLatin1String(" not written")) ||
                                   m_where == QLatin1String("logos not erased") ||
                                   m_where.startsWith(QLatin1String("logos kept, 0 of"));
    m_out.changed = std::any_of(m_out.steps.begin(), m_out.steps.end(), [&](const StepOutcome &s) {
        if (!IsWritingStep(s.step) || s.step == QLatin1String("test-receipt"))
            return false;
        return s.result == kOk || s.result == kWouldChange ||
               (s.result == kStopped && !stopLeftItAsItWas);
    });
    m_out.seconds = static_cast<double>(whole.elapsed()) / 1000.0;
    // A printer cut short by the stop: where, and what it holds.
    m_out.stopped = !m_where.isEmpty();
    m_out.where = m_where;
    m_ctx.Status(m_index, m_out.stopped ? kStopped : m_out.ok ? kOk : kFailed);
}

QString PrinterRun::Identify()
{
    if (!IsNetworkPrinter(m_p) || !m_ctx.searched || m_ctx.searchFailed)
        return QString();
    auto it = std::find_if(m_ctx.found.begin(), m_ctx.found.end(), [this](const FoundPrinter &f) {
        return m_p.mac.isEmpty() ? f.ip == m_p.ip && f.port == m_p.tcpPort : f.mac == m_p.mac;
    });
    if (it == m_ctx.found.end() && m_p.mac.isEmpty()) {
        // A record states the printer's data port, which the plan may reach
        // through another (a forwarded port): by the address alone, when only
        // one record has it.
        const auto sameIp = [this](const FoundPrinter &f) { return f.ip == m_p.ip; };
        if (std::count_if(m_ctx.found.begin(), m_ctx.found.end(), sameIp) == 1)
            it = std::find_if(m_ctx.found.begin(), m_ctx.found.end(), sameIp);
    }
    if (it == m_ctx.found.end())
        return QString();
    if (m_out.mac.isEmpty())
        m_out.mac = it->mac;
    m_out.family = it->family;
    const QString planned = PlanFamily(m_p);
    if (it->family == planned)
        return QString();
    return QStringLiteral("the printer at %1 (MAC %2) is a %3 printer by its network record, the "
                          "plan's device %4 is a %5: nothing was written to it")
        .arg(it->ip, it->mac, it->family, m_p.device, planned);
}

void PrinterRun::IdentifyLocal()
{
    const std::optional<PluggedPrinter> plugged = FindPluggedPrinter(m_p);
    if (!plugged)
        return;
    m_out.usbSerial = plugged->serial;
    if (m_out.address.isEmpty())
        m_out.address = plugged->node;
}

bool PrinterRun::AsSent(StepOutcome &s) const
{
    if (m_ctx.options.force || !m_base || s.fingerprint.isEmpty())
        return false;
    const auto it = m_base->steps.find(s.step);
    if (it == m_base->steps.end() || it->second.fingerprint != s.fingerprint)
        return false;
    s.result = kUnchanged;
    s.sent = it->second.sent;
    s.message = QStringLiteral("as sent %1").arg(it->second.sent.toUTC().toString(Qt::ISODate));
    return true;
}

void PrinterRun::Find(StepOutcome &s)
{
    if (m_ctx.searchFailed) {
        s.result = kFailed;
        s.message = m_ctx.searchError;
        return;
    }
    const auto it = std::find_if(m_ctx.found.begin(), m_ctx.found.end(),
                                 [this](const FoundPrinter &f) { return f.mac == m_p.mac; });
    if (it == m_ctx.found.end()) {
        s.result = kFailed;
        s.message = QStringLiteral("no printer with MAC %1 answered the search").arg(m_p.mac);
        return;
    }
    m_p.ip = it->ip;
    m_p.tcpPort = it->port;
    s.result = kOk;
    s.message = QStringLiteral("at %1").arg(m_p.Address());
}

void PrinterRun::Network(StepOutcome &s)
{
    const PlanNetwork &n = *m_p.network;
    const QString target = QStringLiteral("%1:%2").arg(n.ip).arg(n.port);
    // Only where the search found it at the address the settings give: one
    // moved since is not taken for unchanged.
    if (m_p.ip == n.ip && m_p.tcpPort == n.port && AsSent(s))
        return;
    if (m_ctx.options.dryRun) {
        s.result = kWouldChange;
        s.message = QStringLiteral("would move %1 to %2 (subnet %3, gateway %4, DHCP %5)")
                        .arg(m_p.Address(), target, n.subnet, n.gateway,
                             n.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_ctx.networkMutex);
        const CommandResult r = m_worker.Run(m_work.path(), NetSetArguments(m_p.mac, n));
        if (Halted(r, s))
            return;
        if (!r.Ok()) {
            s.result = kFailed;
            s.message = Failure(r);
            return;
        }
    }
    // The printer restarts its network side; it counts as moved once it
    // takes a connection on its new address. The minute is counted in the
    // clock's nominal time: the pauses between tries and the tries that
    // waited for their whole time-out.
    Clock &clock = TheClock();
    int waitedMs = 0;
    for (;;) {
        if (m_ctx.Stopping()) {
            s.result = kStopped;
            s.message = QStringLiteral("the printer took the settings; stopped while waiting for "
                                       "it at %1")
                            .arg(target);
            m_where = QStringLiteral("network settings taken, not yet seen at %1").arg(target);
            return;
        }
        const Reach reach = TcpAnswers(n.ip, n.port, clock.Period(kAddressConnectMs));
        if (reach == Reach::Answered)
            break;
        if (reach == Reach::TimedOut)
            waitedMs += kAddressConnectMs;
        if (waitedMs >= m_ctx.options.newAddressWaitMs) {
            s.result = kFailed;
            s.message = QStringLiteral("the printer took the settings but did not answer on %1 "
                                       "within %2 s")
                            .arg(target)
                            .arg(m_ctx.options.newAddressWaitMs / 1000);
            return;
        }
        clock.Pause(kAddressRetryMs);
        waitedMs += kAddressRetryMs;
    }
    m_p.ip = n.ip;
    m_p.tcpPort = n.port;
    s.result = kOk;
    s.message = QStringLiteral("now at %1").arg(target);
}

void PrinterRun::Firmware(StepOutcome &s)
{
    if (AsSent(s))
        return;
    if (m_ctx.options.dryRun) {
        s.result = kWouldChange;
        s.message = QStringLiteral("would write the %1 area from %2")
                        .arg(m_p.firmware->area, m_p.firmware->file);
        return;
    }
    Took(Command(FirmwareArguments(m_p)), s,
         QStringLiteral("%1 area written").arg(m_p.firmware->area));
}

void PrinterRun::Setup(StepOutcome &s)
{
    const QStringList get{QStringLiteral("setup"), QStringLiteral("get")};
    const CommandResult before = Command(get);
    // A read writes nothing.
    if (Halted(before, s, QStringLiteral("setup not written")))
        return;
    if (!before.Ok()) {
        s.result = kFailed;
        s.message = Failure(before);
        return;
    }
    QStringList described;
    const std::map<QString, QString> read = SetupLines(before.out);
    const auto diff = Differences(m_p, read, &described);
    if (diff.empty()) {
        s.result = kUnchanged;
        return;
    }
    if (m_ctx.options.dryRun) {
        s.result = kWouldChange;
        s.message = QStringLiteral("would change %1").arg(described.join(QStringLiteral(", ")));
        return;
    }
    m_ctx.Status(m_index, QStringLiteral("setup: writing %1").arg(diff.size()));
    const CommandResult write = Command(WriteDifferences(diff, read));
    // Once the write went out the printer holds it, read back or not.
    if (write.Ok() && m_ctx.Stopping()) {
        s.result = kStopped;
        s.message =
            QStringLiteral("written (%1), not read back").arg(described.join(QStringLiteral(", ")));
        m_where = QStringLiteral("setup written, not read back");
        return;
    }
    if (!Took(write, s, QString()))
        return;
    m_ctx.Status(m_index, QStringLiteral("setup: reading back"));
    const CommandResult after = Command(get);
    if (after.Stopped()) {
        s.result = kStopped;
        s.message =
            QStringLiteral("written (%1), not read back").arg(described.join(QStringLiteral(", ")));
        m_where = QStringLiteral("setup written, not read back");
        return;
    }
    if (!after.Ok()) {
        s.result = kFailed;
        s.message = QStringLiteral("read back: %1").arg(Failure(after));
        return;
    }
    QStringList wrong;
    Differences(m_p, SetupLines(after.out), &wrong);
    if (!wrong.isEmpty()) {
        s.result = kFailed;
        s.message = QStringLiteral("read back differs: %1").arg(wrong.join(QStringLiteral(", ")));
        return;
    }
    s.result = kOk;
    s.message = QStringLiteral("changed %1").arg(described.join(QStringLiteral(", ")));
}

void PrinterRun::Logos(StepOutcome &s)
{
    const QString what = QStringLiteral("%1 logo%2")
                             .arg(m_p.logos.size())
                             .arg(m_p.logos.size() == 1 ? QString() : QStringLiteral("s"));
    if (AsSent(s)) {
        s.message = QStringLiteral("%1 %2").arg(what, s.message);
        return;
    }
    if (m_ctx.options.dryRun) {
        s.result = kWouldChange;
        s.message = QStringLiteral("would store %1").arg(what);
        return;
    }
    Took(Command(LogoUploadArguments(m_p)), s, QStringLiteral("%1 stored").arg(what));
}

void PrinterRun::LogoSet(StepOutcome &s)
{
    const QStringList args = LogoSetArguments(m_p);
    const QString what = QStringLiteral("top %1, bottom %2").arg(args.at(3), args.at(5));
    if (AsSent(s)) {
        s.message = QStringLiteral("%1 %2").arg(what, s.message);
        return;
    }
    if (m_ctx.options.dryRun) {
        s.result = kWouldChange;
        s.message = QStringLiteral("would set %1").arg(what);
        return;
    }
    Took(Command(args), s, what);
}

void PrinterRun::TestReceipt(StepOutcome &s)
{
    // The receipt shows what a change did: printed when another step of
    // this printer sent something (or would), with "always" on every run.
    const bool changed =
        std::any_of(m_out.steps.begin(), m_out.steps.end(), [](const StepOutcome &done) {
            return IsWritingStep(done.step) && (done.result == kOk || done.result == kWouldChange);
        });
    if (!changed && !m_p.testReceiptAlways && !m_ctx.options.force) {
        s.result = kUnchanged;
        s.message = QStringLiteral("nothing changed, not printed");
        return;
    }
    if (m_ctx.options.dryRun) {
        s.result = kWouldChange;
        s.message = QStringLiteral("would print the sample receipt");
        return;
    }
    Took(Command({QStringLiteral("logo"), QStringLiteral("test")}), s, QString());
}

// One search identifies every network printer: those given by their MAC
// are found by it, and every record states its printer's family.
void Search(RunContext &ctx)
{
    ctx.searched = true;
    QTemporaryDir work;
    if (!work.isValid()) {
        ctx.searchFailed = true;
        ctx.searchError = QStringLiteral("no working folder: %1").arg(work.errorString());
        return;
    }
    const CommandResult r = RunCommand(ctx, work.path(),
                                       {QStringLiteral("--via"), QStringLiteral("udp"),
                                        QStringLiteral("net"), QStringLiteral("search")});
    if (!r.Ok()) {
        ctx.searchFailed = true;
        ctx.searchError = QStringLiteral("search: %1").arg(r.Reason());
        return;
    }
    // IP, PORT, Subnet, Gateway, Mac Address, ID.
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() < 6)
            continue;
        bool ok = false;
        FoundPrinter f;
        f.ip = columns.at(0).trimmed();
        f.port = columns.at(1).trimmed().toInt(&ok);
        f.mac = columns.at(4).trimmed().toUpper();
        f.family = columns.at(5).trimmed();
        if (ok)
            ctx.found.push_back(f);
    }
}

} // namespace

QString PrinterOutcome::FailedStep() const
{
    for (const StepOutcome &s : steps) {
        if (s.result == kFailed)
            return s.step;
    }
    return QString();
}

QString PrinterOutcome::FailedMessage() const
{
    for (const StepOutcome &s : steps) {
        if (s.result == kFailed)
            return s.message;
    }
    return QString();
}

QString PrinterOutcome::DryRunResult() const
{
    if (!ok)
        return kFailed;
    return changed ? kWouldChange : kUnchanged;
}

const BaselineRow *Baseline::Find(const QString &mac, const QString &usbSerial,
                                  const QString &address) const
{
    for (const BaselineRow &row : rows) {
        if (!mac.isEmpty()         ? row.mac.compare(mac, Qt::CaseInsensitive) == 0
            : !usbSerial.isEmpty() ? row.usbSerial == usbSerial
                                   : row.mac.isEmpty() && row.usbSerial.isEmpty() &&
                                         !address.isEmpty() && row.address == address)
            return &row;
    }
    return nullptr;
}

bool ProvisionReport::AllOk() const
{
    return std::all_of(printers.begin(), printers.end(),
                       [](const PrinterOutcome &p) { return p.ok; });
}

ProvisionReport RunPlan(const Plan &plan, const std::vector<int> &which, const RunOptions &options)
{
    RunContext ctx(options);
    ProvisionReport report;
    report.plan = plan.path;
    report.started = QDateTime::currentDateTimeUtc();
    report.dryRun = options.dryRun;
    report.baseline = options.baseline ? options.baseline->path : QString();

    std::vector<int> order = which;
    if (order.empty()) {
        for (int i = 0; i < static_cast<int>(plan.printers.size()); ++i)
            order.push_back(i);
    }
    report.printers.resize(order.size());

    const bool anyNetwork = std::any_of(order.begin(), order.end(),
                                        [&](int i) { return IsNetworkPrinter(plan.printers[i]); });
    if (anyNetwork)
        Search(ctx);

    std::atomic<size_t> next{0};
    const auto worker = [&] {
        for (;;) {
            const size_t k = next++;
            if (k >= order.size())
                return;
            PrinterRun run(ctx, static_cast<int>(k), plan.printers[order[k]], report.printers[k]);
            run.Run();
        }
    };
    const size_t threads = std::min(order.size(), static_cast<size_t>(std::max(1, options.jobs)));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread &t : pool)
        t.join();

    // Stopped when the stop cut a printer short (one that had ended all its
    // steps keeps its result).
    report.stopped = std::any_of(report.printers.begin(), report.printers.end(),
                                 [](const PrinterOutcome &p) { return p.stopped; });
    report.finished = QDateTime::currentDateTimeUtc();
    return report;
}

ProvisionReport RunEach(const Plan &plan, const RunOptions &options,
                        const std::function<void(const ProvisionReport &)> &done)
{
    RunContext ctx(options);
    ProvisionReport report;
    report.plan = plan.path;
    report.started = QDateTime::currentDateTimeUtc();
    report.dryRun = options.dryRun;
    report.baseline = options.baseline ? options.baseline->path : QString();
    const PlanPrinter &entry = plan.printers.front();
    const auto waitUntil = [&](const std::function<bool()> &done) {
        while (!done()) {
            if (ctx.Stopping())
                return false;
            PauseMs(kPlugPollMs);
        }
        return true;
    };
    // The printer just provisioned counts as gone once its node is gone or is
    // another printer's: one swapped for the next between two looks is not
    // taken for the one already done.
    const auto gone = [&](const QString &identity) {
        return waitUntil([&] {
            const std::optional<PluggedPrinter> now = FindPluggedPrinter(entry);
            return !now || now->identity != identity;
        });
    };
    for (int turn = 1;; ++turn) {
        ctx.Status(0, QStringLiteral("waiting for a printer"));
        if (!waitUntil([&] { return FindPluggedPrinter(entry).has_value(); }))
            break;
        const std::optional<PluggedPrinter> plugged = FindPluggedPrinter(entry);
        if (!plugged) {
            // Gone again at once: wait for the next.
            --turn;
            continue;
        }
        PlanPrinter printer = entry;
        printer.name = plugged->serial.isEmpty() ? QString::number(turn) : plugged->serial;
        PrinterOutcome outcome;
        PrinterRun run(ctx, 0, printer, outcome);
        run.Run();
        if (outcome.address.isEmpty())
            outcome.address = plugged->node;
        report.printers.push_back(outcome);
        report.finished = QDateTime::currentDateTimeUtc();
        const bool cut = outcome.stopped;
        report.stopped = cut;
        if (done)
            done(report);
        if (cut)
            break;
        ctx.Status(0, QStringLiteral("%1 %2; unplug it for the next")
                          .arg(printer.name, outcome.ok ? kOk : kFailed));
        if (!gone(plugged->identity))
            break;
    }
    report.finished = QDateTime::currentDateTimeUtc();
    return report;
}
