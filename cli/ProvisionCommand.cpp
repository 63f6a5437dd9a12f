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

#include <set>

namespace {

struct ProvisionArgs {
    QString plan;
    int jobs = 4;
    QString report;
    QStringList only;
    QString retry;
    bool dryRun = false;
    bool each = false;
    bool help = false;
};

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
        } else if (name == QLatin1String("--each")) {
            a.each = true;
        } else if (name == QLatin1String("--jobs")) {
            if (!takeValue())
                return QStringLiteral("--jobs needs a number");
            bool ok = false;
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
                return QStringLiteral("--only needs printer names");
            for (const QString &n : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                a.only << n.trimmed();
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            return QStringLiteral("provision: unknown option %1").arg(name);
        } else if (a.plan.isEmpty()) {
            a.plan = word;
        } else {
            return QStringLiteral("provision takes one plan, not also '%1'").arg(word);
        }
    }
    if (!a.help && a.plan.isEmpty())
        return QStringLiteral("provision needs a plan file");
    return QString();
}

// One live line per printer on a terminal, rewritten in place.
class LiveLines {
public:
    LiveLines(const CliConsole &console, QStringList names)
        : m_console(console), m_names(std::move(names))
    {
        for (qsizetype i = 0; i < m_names.size(); ++i)
            m_status << QStringLiteral("waiting");
        for (const QString &n : std::as_const(m_names))
            m_width = std::max(m_width, n.size());
    }

    void Set(int index, const QString &status)
    {
        if (index < 0 || index >= m_status.size())
            return;
        m_status[index] = status;
        if (!m_console.err)
            return;
        if (m_console.progress) {
            QString text;
            if (m_drawn)
                text += QStringLiteral("\x1b[%1A").arg(m_names.size());
            for (int i = 0; i < m_names.size(); ++i)
                text += QStringLiteral("\r\x1b[K%1  %2\n")
                            .arg(m_names[i].leftJustified(m_width), m_status[i]);
            m_console.err(text);
            m_drawn = true;
        } else if (status.contains(QLatin1Char(' ')) || status == QLatin1String("ok") ||
                   status == QLatin1String("failed")) {
            // Without a terminal: one line per finished step and printer.
            m_console.err(QStringLiteral("%1: %2\n").arg(m_names[index], status));
        }
    }

private:
    const CliConsole &m_console;
    QStringList m_names;
    QStringList m_status;
    qsizetype m_width = 0;
    bool m_drawn = false;
};

// A printer's line: name, result, the failed step and its reason, time.
QString ResultLine(const PrinterOutcome &p)
{
    QString line = QStringLiteral("%1  %2").arg(p.name, p.ok ? QStringLiteral("ok")
                                                             : QStringLiteral("failed"));
    if (!p.FailedStep().isEmpty())
        line += QStringLiteral("  %1: %2").arg(p.FailedStep(), p.FailedMessage());
    return line + QStringLiteral("  %1s\n").arg(p.seconds, 0, 'f', 1);
}

int RunEachPrinter(const Plan &plan, const ProvisionArgs &a, const CliConsole &console)
{
    if (plan.printers.size() != 1)
        return UsageError(console, QStringLiteral("--each runs a plan of one printer entry; "
                                                  "this one has %1")
                                       .arg(plan.printers.size()));
    if (QString why; !CanWatchPort(plan.printers.front(), &why))
        return UsageError(console, why);

    LiveLines live(console, {plan.printers.front().name});
    RunOptions options;
    options.program = QCoreApplication::applicationFilePath();
    options.profile = QDir::current().absoluteFilePath(QStringLiteral("prtool.INI"));
    options.dryRun = a.dryRun;
    options.stop = console.stop;
    options.status = [&live](int index, const QString &status) { live.Set(index, status); };
    QString reportError;
    const ProvisionReport report = RunEach(plan, options, [&](const ProvisionReport &sofar) {
        if (console.out)
            console.out(ResultLine(sofar.printers.back()));
        // Written after every printer, so that a run ended any way keeps
        // the rows of the printers done.
        if (!a.report.isEmpty())
            reportError = WriteReport(sofar, a.report);
    });
    if (!reportError.isEmpty())
        Error(console, QStringLiteral("prtool-cli: %1").arg(reportError));
    if (report.stopped)
        return kExitInterrupted;
    return report.AllOk() && reportError.isEmpty() ? kExitOk : kExitFailed;
}

} // namespace

QString CheckCommandLine(const QStringList &arguments)
{
    const CliParse parse = ParseCliArguments(arguments);
    if (parse.Ok())
        return QString();
    return parse.message >= 0 ? MsgText(parse.message) : parse.error;
}

int RunProvisionCommand(const QStringList &words, const CliConsole &console)
{
    ProvisionArgs a;
    if (const QString error = ParseArgs(words, a); !error.isEmpty())
        return UsageError(console, error);
    if (a.help) {
        if (console.out)
            console.out(QString::fromLatin1(ProvisionHelpText()));
        return kExitOk;
    }
    if (!a.retry.isEmpty() && !a.only.isEmpty())
        return UsageError(console, QStringLiteral("--retry and --only both choose printers; "
                                                  "give one"));
    if (a.each && (!a.retry.isEmpty() || !a.only.isEmpty()))
        return UsageError(console, QStringLiteral("--each runs the plan's one printer entry; "
                                                  "it takes no --only or --retry"));

    // The whole plan is checked before anything is sent to any printer.
    const PlanParse parse = ReadPlan(a.plan, CheckCommandLine);
    if (!parse.Ok()) {
        for (const QString &e : parse.errors)
            Error(console, e);
        Error(console, QStringLiteral("prtool-cli: the plan was not run; nothing was sent"));
        return kExitUsage;
    }
    const Plan &plan = parse.plan;
    if (a.each)
        return RunEachPrinter(plan, a, console);

    QStringList chosen = a.only;
    if (!a.retry.isEmpty()) {
        QString why;
        chosen = FailedInReport(a.retry, &why);
        if (!why.isEmpty())
            return UsageError(console, why);
        if (chosen.isEmpty()) {
            if (console.out)
                console.out(
                    QStringLiteral("No printer failed in %1: nothing to run.\n").arg(a.retry));
            return kExitOk;
        }
    }
    std::vector<int> which;
    std::set<QString> named;
    for (const QString &name : std::as_const(chosen)) {
        const auto it = std::find_if(plan.printers.begin(), plan.printers.end(),
                                     [&](const PlanPrinter &p) { return p.name == name; });
        if (it == plan.printers.end())
            return UsageError(console, QStringLiteral("the plan has no printer \"%1\"").arg(name));
        if (named.insert(name).second)
            which.push_back(static_cast<int>(it - plan.printers.begin()));
    }
    if (which.empty()) {
        for (int i = 0; i < static_cast<int>(plan.printers.size()); ++i)
            which.push_back(i);
    }

    QStringList names;
    for (const int i : which)
        names << plan.printers[i].name;
    LiveLines live(console, names);

    RunOptions options;
    options.program = QCoreApplication::applicationFilePath();
    options.profile = QDir::current().absoluteFilePath(QStringLiteral("prtool.INI"));
    options.jobs = a.jobs;
    options.dryRun = a.dryRun;
    options.stop = console.stop;
    options.status = [&live](int index, const QString &status) { live.Set(index, status); };
    const ProvisionReport report = RunPlan(plan, which, options);

    if (console.out) {
        if (a.dryRun) {
            for (const PrinterOutcome &p : report.printers) {
                console.out(QStringLiteral("%1 (%2):\n").arg(p.name, p.address));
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
    int status = report.stopped ? kExitInterrupted : report.AllOk() ? kExitOk : kExitFailed;
    if (!a.report.isEmpty()) {
        if (const QString why = WriteReport(report, a.report); !why.isEmpty()) {
            Error(console, QStringLiteral("prtool-cli: %1").arg(why));
            if (status == kExitOk)
                status = kExitFailed;
        }
    }
    return status;
}

const char *ProvisionHelpText()
{
    return "Usage: prtool-cli provision PLAN [--jobs N] [--report FILE] [--only NAME,...]\n"
           "                  [--retry REPORT] [--dry-run] [--each]\n"
           "\n"
           "Brings every printer of the plan (a TOML file) to what it describes: network\n"
           "address, firmware, setup values, logos, top and bottom logo, a test receipt.\n"
           "The whole plan is checked first; an error in it (exit status 2) sends nothing.\n"
           "  --jobs N        printers at a time (default 4)\n"
           "  --report FILE   write the outcome of every printer and step as JSON\n"
           "  --only NAMES    run only these printers (comma-separated)\n"
           "  --retry REPORT  run the printers that failed in an earlier report\n"
           "  --dry-run       find and read every printer and say what would change\n"
           "  --each          the plan's one printer entry for every printer plugged in on\n"
           "                  its local port, one after another, until stopped; each is\n"
           "                  named by its USB serial number, else by its turn\n"
           "Exit status 0 when every printer is ok, 1 when any failed, 2 for a plan or\n"
           "command-line error, 130 when stopped while a printer was being set up (with\n"
           "--each, stopping while waiting for the next printer ends the run normally).\n";
}
