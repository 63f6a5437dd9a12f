/*
 * Runs the "provision" command. It parses its words, then checks the whole plan and the place of
 * the report before anything is sent. It picks printers by --only or --retry, then hands the plan
 * to RunPlan, or to RunEach with --each. While printers run, each status callback reaches
 * LiveLines, which redraws a block on a terminal or prints finished steps when there is none.
 * After the run the report file is written first, then the table or dry-run listing. The exit
 * status comes from the report and from any report write error. CheckCommandLine is passed to
 * ReadPlan so that plan entries are checked with the CLI's own argument parser.
 */
#include "cli/ProvisionCommand.h"

#include "cli/CliOptions.h"
#include "core/MsgCatalog.h"
#include "provision/LocalPrinters.h"
#include "provision/ProvisionPlan.h"
#include "provision/ProvisionReport.h"
#include "provision/ProvisionRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <set>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The parsed options of one provision command. jobs starts at 4, and only holds the raw --only
// values, which are split later by OnlyNames.
struct ProvisionArgs {
    QString plan;
    int jobs = 4;
    QString report;
    QStringList only;
    QString retry;
    QString baseline;
    bool force = false;
    bool dryRun = false;
    bool each = false;
    bool help = false;
};

// Fills a from the words and returns the first problem as a message, or an empty string. Options
// take "--name=value" or "--name value". With "--jobs=8", inlineValue is set, so takeValue does
// not use the next word. With "--jobs 8", i moves past "8", so the value is never taken as the
// plan. A flag such as "--force=yes" still matches by name, and its value is ignored.
QString ParseArgs(const QStringList &words, ProvisionArgs &a)
{
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        QString name = word;
        QString value;
        bool inlineValue = false;
        if (word.startsWith(QLatin1String("--")) && word.contains(QLatin1Char('='))) {
            name = word.left(word.indexOf(QLatin1Char('=')));
            value = word.mid(word.indexOf(QLatin1Char('=')) + 1);
            inlineValue = true;
        }
        // Returns false when no word is left to be the value.
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= words.size())
                return false;
            value = words[++i];
            return true;
        };
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            a.help = true;
        } else if (name == QLatin1String("--dry-run")) {
            a.dryRun = true;
        } else if (name == QLatin1String("--force")) {
            a.force = true;
        } else if (name == QLatin1String("--baseline")) {
            if (!takeValue() || value.isEmpty())
                return QStringLiteral("--baseline needs a report file");
            a.baseline = value;
        } else if (name == QLatin1String("--each")) {
            a.each = true;
        } else if (name == QLatin1String("--jobs")) {
            if (!takeValue())
                return QStringLiteral("--jobs needs a number");
            bool ok = false;
            // Only whole numbers from 1 to 64 pass; "0", "65" and "four" are all rejected with the
            // word as given.
            a.jobs = value.toInt(&ok);
            if (!ok || a.jobs < 1 || a.jobs > 64)
                return QStringLiteral("--jobs wants a number from 1 to 64, not '%1'").arg(value);
        } else if (name == QLatin1String("--report")) {
            if (!takeValue() || value.isEmpty())
                return QStringLiteral("--report needs a file");
            a.report = value;
        } else if (name == QLatin1String("--retry")) {
            if (!takeValue() || value.isEmpty())
                return QStringLiteral("--retry needs a report file");
            a.retry = value;
        } else if (name == QLatin1String("--only")) {
            if (!takeValue() || value.isEmpty())
                return QStringLiteral("--only needs a printer name");
            // Split at commas only once the plan's names are known.
            a.only << value;
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            return QStringLiteral("provision: unknown option %1").arg(name);
        } else if (a.plan.isEmpty()) {
            // A lone "-" is not an option and lands here as the plan name. Only the first
            // positional word is taken; a second is an error.
            a.plan = word;
        } else {
            return QStringLiteral("provision takes one plan, not also '%1'").arg(word);
        }
    }
    // --help needs no plan, so "provision --help" passes.
    if (!a.help && a.plan.isEmpty())
        return QStringLiteral("provision needs a plan file");
    return QString();
}

// The printers' live status on a terminal, redrawn in place: never more
// lines than the terminal has rows (one is left for the cursor), each cut to
// its width so that none wraps, so the block never scrolls. With more
// printers than fit, the running and failed ones are shown, and a last line
// counts the rest. Without a terminal, one line per finished step and
// printer.
class LiveLines {
public:
    // Every printer starts as "waiting". m_width is the longest name, so that the status column
    // lines up in Line.
    LiveLines(const CliConsole &console, QStringList names)
        : m_console(console), m_names(std::move(names))
    {
        for (qsizetype i = 0; i < m_names.size(); ++i)
            m_status << QStringLiteral("waiting");
        for (const QString &n : std::as_const(m_names))
            m_width = std::max(m_width, n.size());
    }

    // Calls with an index out of range, or any call after End, are ignored. Without progress, only
    // statuses holding a space, finished ones and failed ones get a line; a one-word running
    // status prints nothing.
    void Set(int index, const QString &status)
    {
        if (index < 0 || index >= m_status.size() || m_ended)
            return;
        m_status[index] = status;
        if (!m_console.err)
            return;
        if (m_console.progress) {
            Draw();
        } else if (status.contains(QLatin1Char(' ')) || Finished(status) || Failed(status)) {
            m_console.err(QStringLiteral("%1: %2\n").arg(m_names[index], status));
        }
    }

    // Nothing is drawn after the run; what follows starts below the block.
    void End() { m_ended = true; }
    // Other output follows: the block drawn stays, the next one starts below.
    void Leave() { m_drawn = 0; }

private:
    // would-change and unchanged come from dry runs and count as finished here.
    static bool Finished(const QString &status)
    {
        return status == QLatin1String("ok") || status == QLatin1String("unchanged") ||
               status == QLatin1String("would-change");
    }
    static bool Failed(const QString &status)
    {
        return status == QLatin1String("failed") || status == QLatin1String("stopped");
    }

    QString Line(int i) const
    {
        return QStringLiteral("%1  %2").arg(m_names[i].leftJustified(m_width), m_status[i]);
    }

    // room keeps one row for the cursor and is at least 1. With 24 rows, room is 23. Ten printers
    // fit whole. With 30 printers, at most 22 running or failed ones are shown, plus the count
    // line. With room 1, nothing is shown and only the count line remains.
    QStringList Block(int rows) const
    {
        const int room = std::max(1, rows - 1);
        QStringList lines;
        if (m_names.size() <= room) {
            for (int i = 0; i < m_names.size(); ++i)
                lines << Line(i);
            return lines;
        }
        // The running ones first, then the failed ones, as far as they fit
        // above the count of the rest.
        std::vector<int> shown;
        // Pass 0 takes running printers and pass 1 failed ones, both capped at room - 1, so
        // running ones win the space.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < m_names.size(); ++i) {
                const QString &s = m_status[i];
                const bool running = !Finished(s) && !Failed(s) && s != QLatin1String("waiting");
                if ((pass == 0 && running) || (pass == 1 && Failed(s))) {
                    if (static_cast<int>(shown.size()) < room - 1)
                        shown.push_back(i);
                }
            }
        }
        // Back to plan order, so lines do not jump around between draws as statuses change.
        std::sort(shown.begin(), shown.end());
        // Only the printers not shown are counted, so each printer is either on a line or in the
        // count.
        int waiting = 0, done = 0, failed = 0, running = 0;
        for (int i = 0; i < m_names.size(); ++i) {
            if (std::find(shown.begin(), shown.end(), i) != shown.end())
                continue;
            const QString &s = m_status[i];
            if (s == QLatin1String("waiting"))
                ++waiting;
            else if (Finished(s))
                ++done;
            else if (Failed(s))
                ++failed;
            else
                ++running;
        }
        for (const int i : shown)
            lines << Line(i);
        QStringList counts;
        const auto count = [&](int n, const char *what) {
            if (n > 0)
                counts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what));
        };
        count(running, "running");
        count(failed, "failed");
        count(done, "done");
        count(waiting, "waiting");
        // For 30 printers with 5 shown, this gives, for example, "25 more: 3 running, 2 failed, 20
        // done". With none shown it reads "30 printers: ...". Categories with zero are left out.
        lines << QStringLiteral("%1 %2: %3")
                     .arg(m_names.size() - static_cast<int>(shown.size()))
                     .arg(shown.empty() ? QStringLiteral("printers") : QStringLiteral("more"))
                     .arg(counts.join(QStringLiteral(", ")));
        return lines;
    }

    // Falls back to 24 rows by 80 columns when stderr reports no window size.
    void Draw()
    {
        int rows = 24;
        int columns = 80;
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            rows = size.ws_row;
            columns = size.ws_col;
        }
        const QStringList lines = Block(rows);
        QString text;
        // Moves the cursor up over the block drawn last, so the new one overwrites it in place.
        if (m_drawn > 0)
            text += QStringLiteral("\x1b[%1A").arg(m_drawn);
        // Each line starts at column 0 and clears the rest of the line. It is cut to columns - 1
        // so that the terminal never wraps it, which would break the move-up count.
        for (const QString &line : lines)
            text += QStringLiteral("\r\x1b[K%1\n").arg(line.left(std::max(1, columns - 1)));
        // A shorter block than the last leaves nothing of it below.
        if (lines.size() < m_drawn)
            text += QStringLiteral("\x1b[J");
        m_console.err(text);
        // Leave sets this to zero, so the next draw starts below instead of overwriting.
        m_drawn = static_cast<int>(lines.size());
    }

    // This is a reference, so the console must outlive the LiveLines object.
    const CliConsole &m_console;
    QStringList m_names;
    QStringList m_status;
    qsizetype m_width = 0;
    int m_drawn = 0; // lines of the block now on the terminal
    bool m_ended = false;
};

// A printer's line: name, result, the failed step and its reason, time.
QString ResultLine(const PrinterOutcome &p, bool dryRun)
{
    // stopped takes precedence over dry run, and dry run over ok or failed.
    QString line = QStringLiteral("%1  %2").arg(p.name, p.stopped ? QStringLiteral("stopped")
                                                        : dryRun  ? p.DryRunResult()
                                                        : p.ok    ? QStringLiteral("ok")
                                                                  : QStringLiteral("failed"));
    // A stopped printer shows where it stopped. Otherwise any failed step shows with its message.
    // Seconds print with one decimal: 12.34 becomes "12.3s".
    if (p.stopped)
        line += QStringLiteral("  %1").arg(p.where);
    else if (!p.FailedStep().isEmpty())
        line += QStringLiteral("  %1: %2").arg(p.FailedStep(), p.FailedMessage());
    return line + QStringLiteral("  %1s\n").arg(p.seconds, 0, 'f', 1);
}

int RunEachPrinter(const Plan &plan, const ProvisionArgs &a,
                   const std::optional<Baseline> &baseline, const CliConsole &console)
{
    // --each needs exactly one printer entry, which is then used for each printer plugged in.
    if (plan.printers.size() != 1)
        return UsageError(console, QStringLiteral("--each runs a plan of one printer entry; "
                                                  "this one has %1")
                                       .arg(plan.printers.size()));
    // The entry's port must be one that can be watched for new printers; why says otherwise.
    if (QString why; !CanWatchPort(plan.printers.front(), &why))
        return UsageError(console, why);

    // One line is used for the single entry, which every plugged-in printer reuses in turn.
    LiveLines live(console, {plan.printers.front().name});
    RunOptions options;
    options.program = QCoreApplication::applicationFilePath();
    options.profile = QDir::current().absoluteFilePath(QStringLiteral("prtool.INI"));
    options.dryRun = a.dryRun;
    options.baseline = baseline;
    options.force = a.force;
    options.stop = console.stop;
    options.status = [&live](int index, const QString &status) { live.Set(index, status); };
    QString reportError;
    // The callback runs after each printer. sofar.printers.back() is the printer just finished.
    const ProvisionReport report = RunEach(plan, options, [&](const ProvisionReport &sofar) {
        // The printed result stays on screen, and the next live block starts below it.
        live.Leave();
        if (console.out)
            console.out(ResultLine(sofar.printers.back(), a.dryRun));
        // Written after every printer, so that a run ended any way keeps
        // the rows of the printers done.
        if (!a.report.isEmpty())
            reportError = WriteReport(sofar, a.report);
    });
    // reportError holds the outcome of the latest write only.
    if (!reportError.isEmpty())
        Error(console, QStringLiteral("prtool-cli: %1").arg(reportError));
    if (report.stopped)
        return kExitInterrupted;
    // Ok needs every printer ok and the last report write to have succeeded.
    return report.AllOk() && reportError.isEmpty() ? kExitOk : kExitFailed;
}

// Why the report could not be written where --report says, "" when it can:
// the report is written whole through a new file in the same folder, so one
// is made there and removed.
QString ReportPathProblem(const QString &path)
{
    // An empty path means no --report was given, so there is nothing to check.
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // A path naming an existing folder is rejected before the write test.
    if (info.isDir())
        return QStringLiteral("--report %1 is a folder; give a file name").arg(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("--report %1: there is no folder %2").arg(path, folder.filePath());
    if (info.exists() && !info.isWritable())
        return QStringLiteral("--report %1: the file is read-only").arg(path);
    // Making a real temporary file proves the folder accepts new files. QTemporaryFile removes it
    // when probe is destroyed.
    QTemporaryFile probe(QDir(folder.filePath()).filePath(QStringLiteral(".prtool-report-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("--report %1: no file can be written in %2 (%3)")
            .arg(path, folder.filePath(), probe.errorString());
    return QString();
}

// The printers --only names: each value a plan's name as it is; the older
// "--only a,b" form split at its commas while no name of the plan holds one.
bool OnlyNames(const Plan &plan, const QStringList &values, QStringList *names, QString *why)
{
    // known compares exact names, with no trimming.
    const auto known = [&](const QString &name) {
        return std::any_of(plan.printers.begin(), plan.printers.end(),
                           [&](const PlanPrinter &p) { return p.name == name; });
    };
    // If any plan name holds a comma, no value is split, since "a,b" could then be one name.
    const bool commaInNames =
        std::any_of(plan.printers.begin(), plan.printers.end(),
                    [](const PlanPrinter &p) { return p.name.contains(QLatin1Char(',')); });
    for (const QString &value : values) {
        // For names a, b and c, "--only a,b" is neither a known name nor comma-free, so it is
        // split into "a" and "b". "a" alone is kept as is.
        if (known(value) || commaInNames || !value.contains(QLatin1Char(','))) {
            *names << value;
            continue;
        }
        // Parts are trimmed and empty ones dropped: "a, ,b" gives "a" and "b".
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            *names << part.trimmed();
    }
    // Every collected name must be in the plan. The first unknown one stops the check, with a hint
    // when commas in names prevented splitting.
    for (const QString &name : std::as_const(*names)) {
        if (!known(name)) {
            *why = QStringLiteral("the plan has no printer \"%1\"").arg(name);
            if (commaInNames && name.contains(QLatin1Char(',')))
                *why += QStringLiteral(" (a name of this plan holds a comma: give each printer "
                                       "with an --only of its own)");
            return false;
        }
    }
    return true;
}

} // namespace

// Used by ReadPlan on each plan entry's command line. The result is empty when it parses.
QString CheckCommandLine(const QStringList &arguments)
{
    const CliParse parse = ParseCliArguments(arguments);
    if (parse.Ok())
        return QString();
    // A catalog message number is preferred over the raw error text.
    return parse.message >= 0 ? MsgText(parse.message) : parse.error;
}

int RunProvisionCommand(const QStringList &words, const CliConsole &console)
{
    ProvisionArgs a;
    // A parse error, or a missing plan, is a usage error before anything else is read.
    if (const QString error = ParseArgs(words, a); !error.isEmpty())
        return UsageError(console, error);
    if (a.help) {
        if (console.out)
            console.out(QString::fromLatin1(ProvisionHelpText()));
        return kExitOk;
    }
    // Both options replace the set of printers, so only one may be given.
    if (!a.retry.isEmpty() && !a.only.isEmpty())
        return UsageError(console, QStringLiteral("--retry and --only both choose printers; "
                                                  "give one"));
    // --each picks its printers from the port, so selectors make no sense with it.
    if (a.each && (!a.retry.isEmpty() || !a.only.isEmpty()))
        return UsageError(console, QStringLiteral("--each runs the plan's one printer entry; "
                                                  "it takes no --only or --retry"));

    // The whole plan is checked before anything is sent to any printer.
    const PlanParse parse = ReadPlan(a.plan, CheckCommandLine);
    // Plan errors and the report path problem are gathered, so that one run shows them all.
    QStringList errors = parse.errors;
    // So is the report's place: a run is not found unwritable at its end.
    if (const QString why = ReportPathProblem(a.report); !why.isEmpty())
        errors << QStringLiteral("prtool-cli: %1").arg(why);
    // Every error is printed, then exit kExitUsage with nothing sent.
    if (!errors.isEmpty()) {
        for (const QString &e : std::as_const(errors))
            Error(console, e);
        Error(console, QStringLiteral("prtool-cli: the plan was not run; nothing was sent"));
        return kExitUsage;
    }
    const Plan &plan = parse.plan;
    std::optional<Baseline> baseline;
    // The baseline is read once here and shared by all printers through options.
    if (!a.baseline.isEmpty()) {
        QString why;
        baseline = ReadBaseline(a.baseline, &why);
        if (!why.isEmpty())
            return UsageError(console, QStringLiteral("--baseline: %1").arg(why));
    }
    // --each branches off before the --only and --retry handling, which it was checked not to
    // have.
    if (a.each)
        return RunEachPrinter(plan, a, baseline, console);

    QStringList chosen;
    if (QString why; !OnlyNames(plan, a.only, &chosen, &why))
        return UsageError(console, why);
    // Reached only without --only, so chosen is empty here and is replaced by the report's failed
    // printers.
    if (!a.retry.isEmpty()) {
        QString why;
        chosen = FailedInReport(a.retry, &why);
        if (!why.isEmpty())
            return UsageError(console, why);
        // A retry with no failures is a success with nothing run, and the report file is not
        // touched.
        if (chosen.isEmpty()) {
            if (console.out)
                console.out(
                    QStringLiteral("No printer failed in %1: nothing to run.\n").arg(a.retry));
            return kExitOk;
        }
    }
    std::vector<int> which;
    std::set<QString> named;
    // Names from a retry report may not be in the current plan. That is a usage error. which keeps
    // the order of chosen, not plan order.
    for (const QString &name : std::as_const(chosen)) {
        const auto it = std::find_if(plan.printers.begin(), plan.printers.end(),
                                     [&](const PlanPrinter &p) { return p.name == name; });
        if (it == plan.printers.end())
            return UsageError(console, QStringLiteral("the plan has no printer \"%1\"").arg(name));
        // Repeated names run once: "--only a --only a" gives one entry.
        if (named.insert(name).second)
            which.push_back(static_cast<int>(it - plan.printers.begin()));
    }
    // No selection means every printer of the plan, in plan order.
    if (which.empty()) {
        for (int i = 0; i < static_cast<int>(plan.printers.size()); ++i)
            which.push_back(i);
    }

    QStringList names;
    for (const int i : which)
        names << plan.printers[i].name;
    // names follows which, so line i of LiveLines belongs to plan.printers[which[i]].
    LiveLines live(console, names);

    RunOptions options;
    options.program = QCoreApplication::applicationFilePath();
    options.profile = QDir::current().absoluteFilePath(QStringLiteral("prtool.INI"));
    options.jobs = a.jobs;
    options.dryRun = a.dryRun;
    options.baseline = baseline;
    options.force = a.force;
    options.stop = console.stop;
    options.status = [&live](int index, const QString &status) { live.Set(index, status); };
    const ProvisionReport report = RunPlan(plan, which, options);
    // No redraws after this, so the output below is not overwritten.
    live.End();

    // The report first: after a hang-up nothing reads the terminal, and the
    // report is what is left of the run.
    QString reportError;
    if (!a.report.isEmpty()) {
        QStringList order;
        for (const PlanPrinter &p : plan.printers)
            order << p.name;
        // A partial run merges into the existing report in plan order, keeping rows of printers
        // not run. A full run replaces the whole file.
        reportError = which.size() < plan.printers.size()
                          ? WriteMergedReport(report, a.report, order)
                          : WriteReport(report, a.report);
    }
    if (console.out) {
        if (a.dryRun) {
            // The dry-run listing shows every step's result, with its message when there is one.
            for (const PrinterOutcome &p : report.printers) {
                console.out(
                    QStringLiteral("%1 (%2): %3\n")
                        .arg(p.name, p.address,
                             p.stopped ? QStringLiteral("stopped, ") + p.where : p.DryRunResult()));
                for (const StepOutcome &s : p.steps)
                    console.out(QStringLiteral("  %1: %2%3\n")
                                    .arg(s.step, s.result,
                                         s.message.isEmpty() ? QString()
                                                             : QStringLiteral(", ") + s.message));
            }
        } else {
            console.out(ReportTable(report));
        }
    }
    // Stopped outranks failed, and failed outranks ok.
    int status = report.stopped ? kExitInterrupted : report.AllOk() ? kExitOk : kExitFailed;
    if (!reportError.isEmpty()) {
        Error(console, QStringLiteral("prtool-cli: %1").arg(reportError));
        // A failed report write turns ok into failed, but leaves the interrupted or failed status
        // as it is.
        if (status == kExitOk)
            status = kExitFailed;
    }
    return status;
}

const char *ProvisionHelpText()
{
    return "Usage: prtool-cli provision PLAN [--jobs N] [--report FILE] [--only NAME]...\n"
           "                  [--retry REPORT] [--baseline REPORT] [--force] [--dry-run]\n"
           "                  [--each]\n"
           "\n"
           "Brings every printer of the plan (a TOML file) to what it describes: network\n"
           "address, firmware, setup values, logos, top and bottom logo, a test receipt.\n"
           "The whole plan is checked first; an error in it (exit status 2) sends nothing.\n"
           "  --jobs N        printers at a time (default 4)\n"
           "  --report FILE   write the outcome of every printer and step as JSON (with\n"
           "                  --only or --retry, the rows of the printers not run are kept)\n"
           "  --only NAME     run only this printer (repeatable; \"a,b\" is two names while\n"
           "                  no name of the plan holds a comma)\n"
           "  --retry REPORT  run the printers that failed or were stopped in an earlier\n"
           "                  report\n"
           "  --baseline REPORT  an earlier run's report: logos, logo values, network\n"
           "                  settings and firmware that it says the same printer (same\n"
           "                  MAC or USB serial) received are not sent again (unchanged)\n"
           "  --force         send everything, whatever the baseline says\n"
           "  --dry-run       find and read every printer and say per step what would\n"
           "                  change (would-change) or not (unchanged); sends nothing\n"
           "  --each          the plan's one printer entry for every printer plugged in on\n"
           "                  its local port, one after another, until stopped; each is\n"
           "                  named by its USB serial number, else by its turn\n"
           "Exit status 0 when every printer is ok, 1 when any failed, 2 for a plan or\n"
           "command-line error, 130 when stopped (SIGINT, SIGTERM or SIGHUP) while a\n"
           "printer was being set up: the report then says where each printer stopped and\n"
           "what it holds (with --each, stopping while waiting for the next printer ends\n"
           "the run normally).\n";
}
