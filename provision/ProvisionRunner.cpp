#include "provision/ProvisionRunner.h"

#include "core/PrinterModels.h"

#include "core/Clock.h"
#include "provision/LocalPrinters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kOk = QStringLiteral("ok");
const QString kUnchanged = QStringLiteral("unchanged");
const QString kFailed = QStringLiteral("failed");
const QString kSkipped = QStringLiteral("skipped");

// How often a running command is asked whether it has ended, and the run
// whether it is to stop.
constexpr int kCommandPollMs = 50;
// Between two tries to reach a printer at its new address.
constexpr int kAddressRetryMs = 500;
constexpr int kAddressConnectMs = 1000;
// How often a local port is looked at for a printer plugged in or out.
constexpr int kPlugPollMs = 500;

struct CommandResult {
    int exitCode = -1;
    bool stopped = false; // the run was stopped while the command ran
    QString out;
    QString err;
    bool Ok() const { return exitCode == 0 && !stopped; }
    // Why the command failed, as it said on its standard error.
    QString Reason() const
    {
        if (stopped || exitCode == 130)
            return QStringLiteral("stopped");
        const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            QString line = it->trimmed();
            if (!line.isEmpty())
                return line;
        }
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
    QProcess proc;
    proc.setProgram(ctx.options.program);
    proc.setArguments(args);
    proc.setWorkingDirectory(workDir);
    proc.setProcessEnvironment(ctx.options.environment);
    proc.start();
    if (!proc.waitForStarted(30000)) {
        r.err = QStringLiteral("cannot start %1: %2").arg(ctx.options.program, proc.errorString());
        return r;
    }
    bool signalled = false;
    while (proc.state() != QProcess::NotRunning) {
        if (proc.waitForFinished(kCommandPollMs))
            break;
        if (!signalled && ctx.Stopping() && proc.processId() > 0) {
            ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
            signalled = true;
        }
    }
    r.out = QString::fromLocal8Bit(proc.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(proc.readAllStandardError());
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    r.stopped = signalled;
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

bool SameSetting(const QString &name, const QString &a, const QString &b)
{
    // The customize code is read back in capitals.
    if (name == QLatin1String("customize-code"))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return a == b;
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

    CommandResult Command(const QStringList &words)
    {
        return RunCommand(m_ctx, m_work.path(), ConnectionArguments(m_p) + words);
    }
    // The command's outcome as the step's; true when it went through.
    bool Took(const CommandResult &r, StepOutcome &s, const QString &done)
    {
        if (r.Ok()) {
            s.result = kOk;
            s.message = done;
            return true;
        }
        s.result = kFailed;
        s.message = r.Reason();
        return false;
    }

    RunContext &m_ctx;
    int m_index;
    PlanPrinter m_p;
    PrinterOutcome &m_out;
    // The commands' working folder: each writes its profile and error log
    // there, apart from the other printers' and the user's own.
    QTemporaryDir m_work;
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
    for (const QString &step : m_p.Steps()) {
        StepOutcome s;
        s.step = step;
        if (!failed && !refused.isEmpty()) {
            // Before the first step, so before the first write.
            s.result = kFailed;
            s.message = refused;
            failed = true;
            m_out.steps.push_back(s);
            continue;
        }
        if (failed || m_ctx.Stopping()) {
            s.result = kSkipped;
            if (!failed)
                s.message = QStringLiteral("stopped");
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
        failed = s.result == kFailed;
        m_out.address = m_p.Address();
        m_out.steps.push_back(s);
        m_ctx.Status(m_index, QStringLiteral("%1 %2").arg(step, s.result));
    }
    m_out.ok = !failed && !m_out.steps.empty() &&
               std::all_of(m_out.steps.begin(), m_out.steps.end(), [](const StepOutcome &s) {
                   return s.result == kOk || s.result == kUnchanged ||
                          (s.result == kSkipped && !s.message.startsWith(QLatin1String("stopped")));
               });
    // A dry run changes nothing: a printer is ok when everything could be read.
    m_out.seconds = static_cast<double>(whole.elapsed()) / 1000.0;
    m_ctx.Status(m_index, m_out.ok ? kOk : kFailed);
}

QString PrinterRun::Identify()
{
    if (!IsNetworkPrinter(m_p) || !m_ctx.searched || m_ctx.searchFailed)
        return QString();
    const auto it =
        std::find_if(m_ctx.found.begin(), m_ctx.found.end(), [this](const FoundPrinter &f) {
            return m_p.mac.isEmpty() ? f.ip == m_p.ip : f.mac == m_p.mac;
        });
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
    if (m_ctx.options.dryRun) {
        s.result = kSkipped;
        s.message = QStringLiteral("would move %1 to %2 (subnet %3, gateway %4, DHCP %5)")
                        .arg(m_p.Address(), target, n.subnet, n.gateway,
                             n.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_ctx.networkMutex);
        const CommandResult r = RunCommand(m_ctx, m_work.path(), NetSetArguments(m_p.mac, n));
        if (!r.Ok()) {
            s.result = kFailed;
            s.message = r.Reason();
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
            s.result = kFailed;
            s.message = QStringLiteral("stopped while waiting for %1").arg(target);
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
    if (m_ctx.options.dryRun) {
        s.result = kSkipped;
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
    if (!before.Ok()) {
        s.result = kFailed;
        s.message = before.Reason();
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
        s.result = kSkipped;
        s.message = QStringLiteral("would change %1").arg(described.join(QStringLiteral(", ")));
        return;
    }
    m_ctx.Status(m_index, QStringLiteral("setup: writing %1").arg(diff.size()));
    if (!Took(Command(WriteDifferences(diff, read)), s, QString()))
        return;
    m_ctx.Status(m_index, QStringLiteral("setup: reading back"));
    const CommandResult after = Command(get);
    if (!after.Ok()) {
        s.result = kFailed;
        s.message = QStringLiteral("read back: %1").arg(after.Reason());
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
    if (m_ctx.options.dryRun) {
        s.result = kSkipped;
        s.message = QStringLiteral("would store %1").arg(what);
        return;
    }
    Took(Command(LogoUploadArguments(m_p)), s, QStringLiteral("%1 stored").arg(what));
}

void PrinterRun::LogoSet(StepOutcome &s)
{
    const QStringList args = LogoSetArguments(m_p);
    const QString what = QStringLiteral("top %1, bottom %2").arg(args.at(3), args.at(5));
    if (m_ctx.options.dryRun) {
        s.result = kSkipped;
        s.message = QStringLiteral("would set %1").arg(what);
        return;
    }
    Took(Command(args), s, what);
}

void PrinterRun::TestReceipt(StepOutcome &s)
{
    if (m_ctx.options.dryRun) {
        s.result = kSkipped;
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

    report.stopped = ctx.stopped;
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
        const bool cut = ctx.stopped;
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
