#pragma once

#include "provision/ProvisionPlan.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <vector>

// What a step came to.
struct StepOutcome {
    QString step;
    QString result; // "ok", "unchanged", "failed" or "skipped"
    double seconds = 0;
    QString message;
};

struct PrinterOutcome {
    QString name;
    QString address; // where the printer was reached last
    QString mac;
    // The family the printer's network record states ("PALDO-100" or
    // "TAMRO"); empty when no record answered for it (not confirmed).
    QString family;
    bool ok = false;
    std::vector<StepOutcome> steps;
    double seconds = 0;
    // The failed step, "" when none failed.
    QString FailedStep() const;
    QString FailedMessage() const;
};

struct ProvisionReport {
    QString plan;
    QDateTime started;
    QDateTime finished;
    std::vector<PrinterOutcome> printers;
    bool stopped = false;
    bool AllOk() const;
};

struct RunOptions {
    // The prtool-cli that runs each step's command, each in a process of its
    // own: the jobs keep their connection and state per process, so printers
    // in parallel do not share any of it, and a printer that fails or hangs up
    // takes no other printer with it.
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
