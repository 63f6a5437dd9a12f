#include "provision/ProvisionReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

QString Iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

double Seconds(double s)
{
    return std::round(s * 1000.0) / 1000.0;
}

} // namespace

QByteArray ReportJson(const ProvisionReport &report)
{
    QJsonArray printers;
    for (const PrinterOutcome &p : report.printers) {
        QJsonArray steps;
        for (const StepOutcome &s : p.steps) {
            steps.append(QJsonObject{{QStringLiteral("step"), s.step},
                                     {QStringLiteral("result"), s.result},
                                     {QStringLiteral("seconds"), Seconds(s.seconds)},
                                     {QStringLiteral("message"), s.message}});
        }
        printers.append(QJsonObject{
            {QStringLiteral("name"), p.name},
            {QStringLiteral("address"), p.address},
            {QStringLiteral("mac"), p.mac.isEmpty() ? QJsonValue() : QJsonValue(p.mac)},
            {QStringLiteral("family"), p.family.isEmpty() ? QJsonValue() : QJsonValue(p.family)},
            {QStringLiteral("result"), p.ok ? QStringLiteral("ok") : QStringLiteral("failed")},
            {QStringLiteral("steps"), steps}});
    }
    const QJsonObject root{{QStringLiteral("plan"), report.plan},
                           {QStringLiteral("started"), Iso(report.started)},
                           {QStringLiteral("finished"), Iso(report.finished)},
                           {QStringLiteral("printers"), printers}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString WriteReport(const ProvisionReport &report, const QString &path)
{
    QSaveFile file(path);
    const QByteArray json = ReportJson(report);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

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
    QStringList failed;
    const QJsonArray rows = printers.toArray();
    for (const QJsonValue p : rows) {
        const QJsonObject o = p.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        const QString result = o.value(QStringLiteral("result")).toString();
        if (name.isEmpty() ||
            (result != QLatin1String("ok") && result != QLatin1String("failed"))) {
            *error = QStringLiteral("%1 is not a provisioning report").arg(path);
            return {};
        }
        if (result == QLatin1String("failed"))
            failed << name;
    }
    return failed;
}

QString ReportTable(const ProvisionReport &report)
{
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("PRINTER"), QStringLiteral("RESULT"), QStringLiteral("STEP"),
                        QStringLiteral("TIME"), QStringLiteral("REASON")};
    for (const PrinterOutcome &p : report.printers) {
        rows << QStringList{p.name, p.ok ? QStringLiteral("ok") : QStringLiteral("failed"),
                            p.FailedStep(), QString::number(p.seconds, 'f', 1) + QLatin1Char('s'),
                            p.FailedMessage()};
    }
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
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}
