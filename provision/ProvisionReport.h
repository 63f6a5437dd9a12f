#pragma once

#include "provision/ProvisionRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The report of a run as JSON:
// {"plan", "started", "finished", "printers": [{"name", "address", "mac",
//  "result": "ok"|"failed", "steps": [{"step", "result", "seconds", "message"}]}]}
QByteArray ReportJson(const ProvisionReport &report);

// Writes the report whole or not at all; the reason when it could not.
QString WriteReport(const ProvisionReport &report, const QString &path);

// The printers that failed in a report written earlier, by name; the reason
// in error when the file is not such a report.
QStringList FailedInReport(const QString &path, QString *error);

// The table at the end of a run: printer, result, failed step and reason,
// time; one line per printer, columns padded.
QString ReportTable(const ProvisionReport &report);
