/*
 * Turns a run's outcome into a JSON report, reads earlier reports back and prints the end-of-run
 * table. ReportJson is the only writer of the format: WriteReport saves its output whole, and
 * WriteMergedReport parses it again to lay this run's rows over an earlier file's. FailedInReport
 * and ReadBaseline read the same keys back ("name", "result", "fingerprint", "sent", "started",
 * "dry_run"), so a key renamed on one side silently empties the other. Both readers reject a file
 * whose "printers" is not an array.
 */
#include "provision/ProvisionReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <cmath>
#include <optional>

namespace {

// Used for "started" and "finished"; a step's "sent" is written without milliseconds.
QString Iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Rounds to whole milliseconds, e.g. 1.23456 s becomes round(1234.56) / 1000 = 1.235.
double Seconds(double s)
{
    return std::round(s * 1000.0) / 1000.0;
}

// An empty text is written as null; reading it back with toString() gives "" again, so readers see
// both alike.
QJsonValue OrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// A report's JSON object, or why the file is not a provisioning report.
QJsonObject ReadReportObject(const QString &path, QString *error)
{
    // On success error is left as it was, which ReadBaseline relies on to tell success from
    // failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // A document whose top level is not an object yields an empty object, which has no "printers"
    // array and is refused here.
    if (parse.error != QJsonParseError::NoError ||
        !doc.object().value(QStringLiteral("printers")).isArray()) {
        *error = QStringLiteral("%1 is not a provisioning report").arg(path);
        return {};
    }
    return doc.object();
}

} // namespace

QByteArray ReportJson(const ProvisionReport &report)
{
    QJsonArray printers;
    // Rows keep the order of report.printers, which RunPlan fills in run order.
    for (const PrinterOutcome &p : report.printers) {
        QJsonArray steps;
        for (const StepOutcome &s : p.steps) {
            QJsonObject step{{QStringLiteral("step"), s.step},
                             {QStringLiteral("result"), s.result},
                             {QStringLiteral("seconds"), Seconds(s.seconds)},
                             {QStringLiteral("message"), s.message},
                             {QStringLiteral("fingerprint"), OrNull(s.fingerprint)}};
            // When what the fingerprint stands for reached the printer: what
            // a later baseline run names, and carries on while unchanged.
            if (s.sent.isValid())
                step.insert(QStringLiteral("sent"), s.sent.toUTC().toString(Qt::ISODate));
            steps.append(step);
        }
        // A stopped printer is "stopped" even in a dry run; otherwise a dry run reports
        // would-change, unchanged or failed, and a real run ok or failed.
        QJsonObject row{
            {QStringLiteral("name"), p.name},
            {QStringLiteral("address"), p.address},
            {QStringLiteral("mac"), p.mac.isEmpty() ? QJsonValue() : QJsonValue(p.mac)},
            {QStringLiteral("usb_serial"), OrNull(p.usbSerial)},
            {QStringLiteral("changed"), p.changed},
            {QStringLiteral("family"), p.family.isEmpty() ? QJsonValue() : QJsonValue(p.family)},
            {QStringLiteral("result"), p.stopped       ? QStringLiteral("stopped")
                                       : report.dryRun ? p.DryRunResult()
                                       : p.ok          ? QStringLiteral("ok")
                                                       : QStringLiteral("failed")},
            {QStringLiteral("steps"), steps}};
        // Where a stop left the printer, and what it holds.
        if (p.stopped)
            row.insert(QStringLiteral("where"), p.where);
        printers.append(row);
    }
    // "baseline" is null when the run had no baseline.
    const QJsonObject root{{QStringLiteral("plan"), report.plan},
                           {QStringLiteral("started"), Iso(report.started)},
                           {QStringLiteral("finished"), Iso(report.finished)},
                           {QStringLiteral("dry_run"), report.dryRun},
                           {QStringLiteral("stopped"), report.stopped},
                           {QStringLiteral("baseline"), OrNull(report.baseline)},
                           {QStringLiteral("printers"), printers}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString WriteReport(const ProvisionReport &report, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves any earlier report untouched.
    QSaveFile file(path);
    const QByteArray json = ReportJson(report);
    // A short write is treated as a failure before commit is attempted.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

// An empty result means either no printer failed or an error; callers must look at error to tell
// which.
QStringList FailedInReport(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    const QJsonValue printers = doc.object().value(QStringLiteral("printers"));
    if (parse.error != QJsonParseError::NoError || !printers.isArray()) {
        *error = QStringLiteral("%1 is not a provisioning report").arg(path);
        return {};
    }
    // A dry run wrote nothing: its rows say what would change, not what
    // failed to.
    if (doc.object().value(QStringLiteral("dry_run")).toBool()) {
        *error = QStringLiteral("%1 is the report of a dry run, which sent nothing: there is "
                                "nothing to retry; run the plan (with --baseline REPORT of a "
                                "real run to send only what changed)")
                     .arg(path);
        return {};
    }
    QStringList failed;
    const QJsonArray rows = printers.toArray();
    for (const QJsonValue p : rows) {
        const QJsonObject o = p.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        const QString result = o.value(QStringLiteral("result")).toString();
        // Any row without a name or with another result makes the whole file refused, so no
        // partial list is returned.
        if (name.isEmpty() || (result != QLatin1String("ok") && result != QLatin1String("failed") &&
                               result != QLatin1String("stopped"))) {
            *error = QStringLiteral("%1 is not a provisioning report").arg(path);
            return {};
        }
        // A printer cut short by a stop is run again like one that failed.
        if (result == QLatin1String("failed") || result == QLatin1String("stopped"))
            failed << name;
    }
    return failed;
}

std::optional<Baseline> ReadBaseline(const QString &path, QString *error)
{
    const QJsonObject root = ReadReportObject(path, error);
    // Assumes error was empty on entry; a caller passing a non-empty string gets nullopt even for
    // a good file.
    if (!error->isEmpty())
        return std::nullopt;
    // A step sent before the time steps were stamped counts as sent when
    // its run began.
    const QDateTime started =
        QDateTime::fromString(root.value(QStringLiteral("started")).toString(), Qt::ISODate);
    Baseline baseline;
    baseline.path = path;
    const QJsonArray rows = root.value(QStringLiteral("printers")).toArray();
    for (const QJsonValue value : rows) {
        const QJsonObject o = value.toObject();
        BaselineRow row;
        row.name = o.value(QStringLiteral("name")).toString();
        row.address = o.value(QStringLiteral("address")).toString();
        row.mac = o.value(QStringLiteral("mac")).toString();
        row.usbSerial = o.value(QStringLiteral("usb_serial")).toString();
        const QJsonArray steps = o.value(QStringLiteral("steps")).toArray();
        for (const QJsonValue v : steps) {
            const QJsonObject step = v.toObject();
            const QString result = step.value(QStringLiteral("result")).toString();
            const QString fingerprint = step.value(QStringLiteral("fingerprint")).toString();
            // Sent and confirmed, or found unchanged by an earlier baseline:
            // the printer holds it.
            if (fingerprint.isEmpty() ||
                (result != QLatin1String("ok") && result != QLatin1String("unchanged")))
                continue;
            QDateTime sent =
                QDateTime::fromString(step.value(QStringLiteral("sent")).toString(), Qt::ISODate);
            if (!sent.isValid())
                sent = started;
            if (!sent.isValid())
                continue;
            // Keyed by step name; a later step of the same name overwrites an earlier one.
            row.steps[step.value(QStringLiteral("step")).toString()] =
                BaselineStep{fingerprint, sent};
        }
        // Rows are kept even with no usable steps, so Baseline::Find can still match the printer
        // and find nothing held.
        baseline.rows.push_back(row);
    }
    return baseline;
}

QString ReportTable(const ProvisionReport &report)
{
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("PRINTER"), QStringLiteral("RESULT"), QStringLiteral("STEP"),
                        QStringLiteral("TIME"), QStringLiteral("REASON")};
    for (const PrinterOutcome &p : report.printers) {
        // A stopped row shows the last step whose result is "stopped" and, in the reason column,
        // where the stop left the printer.
        if (p.stopped) {
            // The step the stop cut (none when it came between steps) and
            // where it left the printer.
            QString step;
            for (const StepOutcome &s : p.steps) {
                if (s.result == QLatin1String("stopped"))
                    step = s.step;
            }
            rows << QStringList{p.name, QStringLiteral("stopped"), step,
                                QString::number(p.seconds, 'f', 1) + QLatin1Char('s'), p.where};
            continue;
        }
        // Other rows show the first failed step and its message, both empty when none failed.
        rows << QStringList{p.name,
                            report.dryRun ? p.DryRunResult()
                            : p.ok        ? QStringLiteral("ok")
                                          : QStringLiteral("failed"),
                            p.FailedStep(), QString::number(p.seconds, 'f', 1) + QLatin1Char('s'),
                            p.FailedMessage()};
    }
    // Only the first four columns are padded; the reason goes last unpadded. Example: names "A"
    // and the header "PRINTER" give width 7, so "A" is padded to 7 and followed by two spaces.
    std::vector<qsizetype> width(4, 0);
    for (const QStringList &row : rows) {
        for (size_t c = 0; c < width.size(); ++c)
            width[c] = std::max(width[c], row.at(static_cast<qsizetype>(c)).size());
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (size_t c = 0; c < width.size(); ++c)
            line +=
                row.at(static_cast<qsizetype>(c)).leftJustified(width[c]) + QStringLiteral("  ");
        line += row.at(4);
        // trimmed drops the trailing padding left when the reason is empty.
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

QString WriteMergedReport(const ProvisionReport &report, const QString &path,
                          const QStringList &planOrder)
{
    // The fresh report is parsed back from ReportJson so the merge works on the same JSON that is
    // written.
    QJsonObject root = QJsonDocument::fromJson(ReportJson(report)).object();
    QFile earlierFile(path);
    QJsonObject earlier;
    // A missing or unreadable earlier file gives an empty object, so keep is false and only this
    // run's rows are written.
    if (earlierFile.open(QIODevice::ReadOnly))
        earlier = QJsonDocument::fromJson(earlierFile.readAll()).object();
    earlierFile.close();
    // Only a report of the same plan, and of the same kind of run, has rows
    // to keep: a dry run's say nothing of what a printer holds.
    const bool keep = earlier.value(QStringLiteral("printers")).isArray() &&
                      earlier.value(QStringLiteral("plan")).toString() == report.plan &&
                      earlier.value(QStringLiteral("dry_run")).toBool() ==
                          root.value(QStringLiteral("dry_run")).toBool();
    if (keep) {
        // This run's rows go in second and replace earlier rows with the same name; where the
        // earlier report holds a name twice, its later row wins.
        std::map<QString, QJsonValue> rows;
        for (const QJsonValue row : earlier.value(QStringLiteral("printers")).toArray())
            rows[row.toObject().value(QStringLiteral("name")).toString()] = row;
        for (const QJsonValue row : root.value(QStringLiteral("printers")).toArray())
            rows[row.toObject().value(QStringLiteral("name")).toString()] = row;
        QJsonArray merged;
        // Only names in planOrder survive, in that order: a row whose name is not in planOrder is
        // dropped, this run's included.
        for (const QString &name : planOrder) {
            const auto it = rows.find(name);
            if (it != rows.end())
                merged.append(it->second);
        }
        root.insert(QStringLiteral("printers"), merged);
    }
    // Written the same whole-or-nothing way as WriteReport.
    QSaveFile file(path);
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}
