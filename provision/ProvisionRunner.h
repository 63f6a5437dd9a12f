#pragma once

#include "provision/ProvisionPlan.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// What a step came to.
struct StepOutcome {
    QString step;
    // "ok" (a writing step sent something), "unchanged" (nothing was sent
    // for it), "failed", "skipped" or "stopped" (cut short by a stop
    // request; the message says what the printer holds); in a dry run
    // "would-change" too.
    QString result;
    double seconds = 0;
    QString message;
    // A writing step's fingerprint of what it sends (hex SHA-256), "" for
    // the others: what a later run compares with a baseline.
    QString fingerprint;
    // When what the fingerprint stands for was sent to the printer: this
    // step's end when it sent, the baseline's time when it was unchanged by
    // it. Invalid when nothing was confirmed sent.
    QDateTime sent;
};

struct PrinterOutcome {
    QString name;
    QString address; // where the printer was reached last
    QString mac;
    // The serial number of a USB printer as its USB device states it; empty
    // for the others and for a USB printer without one.
    QString usbSerial;
    // The family the printer's network record states ("PALDO-100" or
    // "TAMRO"); empty when no record answered for it (not confirmed).
    QString family;
    bool ok = false;
    // Cut short by a stop request; where then says where it stopped and what
    // the printer holds ("not started", "setup written, not read back",
    // "logos erased, 1 of 2 defined", ...).
    bool stopped = false;
    QString where;
    // Some step sent something that changes the printer (in a dry run: would
    // send).
    bool changed = false;
    std::vector<StepOutcome> steps;
    double seconds = 0;
    // The failed step, "" when none failed.
    QString FailedStep() const;
    QString FailedMessage() const;
    // A dry run's word for the printer: "failed" (it could not be read),
    // "would-change" or "unchanged".
    QString DryRunResult() const;
};

struct ProvisionReport {
    QString plan;
    QDateTime started;
    QDateTime finished;
    std::vector<PrinterOutcome> printers;
    bool stopped = false;
    bool dryRun = false;
    QString baseline; // the baseline report's path, "" without one
    bool AllOk() const;
};

// What an earlier report says a printer received: per writing step, the
// fingerprint of what was sent to it and when.
struct BaselineStep {
    QString fingerprint;
    QDateTime sent;
};

struct BaselineRow {
    QString name;
    QString address;
    QString mac;
    QString usbSerial;
    std::map<QString, BaselineStep> steps; // by step name
};

struct Baseline {
    QString path;
    std::vector<BaselineRow> rows;
    // The row of the same printer: by its MAC, else by its USB serial; by
    // its address only when neither the printer nor the row states either,
    // so that a printer replaced by another at the same address is not taken
    // for it. nullptr when no row is that printer's.
    const BaselineRow *Find(const QString &mac, const QString &usbSerial,
                            const QString &address) const;
};

struct RunOptions {
    // The prtool-cli that runs the steps' commands: each printer's in a
    // process of its own (its hidden provision-worker command), one command
    // after another. The jobs keep their connection and state per process,
    // so printers in parallel do not share any of it, and a printer that
    // fails, hangs up or crashes takes no other printer with it.
    QString program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The profile the commands read (prtool.INI of the user's working
    // folder): each printer's commands get a copy of it in a folder of their
    // own, so that what they write there stays out of the user's and each
    // other's way. None when empty or missing.
    QString profile;
    int jobs = 4;
    // Reads and compares, writes nothing.
    bool dryRun = false;
    // An earlier report: a logos, logo-set, network or firmware step whose
    // fingerprint equals what it says the same printer received sends
    // nothing.
    std::optional<Baseline> baseline;
    // Every step sends, whatever the baseline says; the test receipt prints.
    bool force = false;
    // Asked while steps run; true stops every printer: a command under way is
    // ended as a stopped prtool-cli ends it, the rest of the steps skipped.
    std::function<bool()> stop;
    // A printer's live status: its step and how far it has come.
    std::function<void(int index, const QString &status)> status;
    // Address changes share the printers' UDP port: how long a changed printer
    // may take to answer on its new address.
    int newAddressWaitMs = 60000;
};

// Runs the printers of the plan given by index (all when empty), each
// through its steps in order, up to jobs printers at a time; the first
// failed step of a printer ends its run, never another printer's. Network
// printers are first identified with one search (by their MAC, else by the
// address the plan gives): a printer whose record states the other family
// than the plan's device fails before anything is written to it; one that no
// record answers for goes on with its family not confirmed. The report has
// the printers in the order given.
ProvisionReport RunPlan(const Plan &plan, const std::vector<int> &which, const RunOptions &options);

// The plan's one printer entry for every printer plugged in on its local
// port, one after another: waits for a printer, runs it through the steps,
// tells done, waits until it is unplugged, and so on until stopped. Each is
// named by its USB serial number, else by its turn (1, 2, ...). The report
// counts as stopped only when a printer's steps were cut short.
ProvisionReport RunEach(const Plan &plan, const RunOptions &options,
                        const std::function<void(const ProvisionReport &)> &done);
