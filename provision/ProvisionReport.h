#pragma once

#include "provision/ProvisionRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The report of a run as JSON:
// {"plan", "started", "finished", "dry_run", "baseline", "printers": [{"name",
//  "address", "mac", "usb_serial", "family", "changed", "result": "ok"|"failed"
//  (a dry run: "would-change"|"unchanged"|"failed"), "steps": [{"step",
//  "result", "seconds", "message", "fingerprint", "sent"}]}]}
QByteArray ReportJson(const ProvisionReport &report);

// Writes the report whole or not at all; the reason when it could not.
QString WriteReport(const ProvisionReport &report, const QString &path);
// The same for a run of some of the plan's printers (--only, --retry): when
// path holds a report of the same plan (and kind of run), the rows of the
// printers not run this time are kept, merged by name, in plan order.
QString WriteMergedReport(const ProvisionReport &report, const QString &path,
                          const QStringList &planOrder);

// The printers that failed in a report written earlier, by name; the reason
// in error when the file is not such a report.
QStringList FailedInReport(const QString &path, QString *error);

// What a report written earlier says each printer received, for --baseline;
// the reason in error when the file is not such a report.
std::optional<Baseline> ReadBaseline(const QString &path, QString *error);

// The table at the end of a run: printer, result, failed step and reason,
// time; one line per printer, columns padded.
QString ReportTable(const ProvisionReport &report);
