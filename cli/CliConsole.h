#pragma once

#include "core/UserPrompts.h"
#include "logo/jobs/LogoJobs.h"

#include <QString>

#include <functional>

// Where prtool-cli writes, and what stops a running job.
struct CliConsole {
    std::function<void(const QString &)> out; // standard output
    std::function<void(const QString &)> err; // standard error
    // Standard error is a terminal: show progress there.
    bool progress = false;
    // Asked between images of an upload and between print commands; true
    // stops the job, leaving the printer in a defined state.
    std::function<bool()> stop;
};

// The progress line on a terminal: rewritten in place, ended before anything
// else is written to standard error.
class ProgressLine {
public:
    explicit ProgressLine(const CliConsole &console) : m_console(console) {}
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void Show(const QString &text);
    void End();

private:
    const CliConsole &m_console;
    QString m_last;
};

// Ends a progress line still shown, so that a message starts a line of its own.
void EndActiveProgress();
// A message of prtool-cli's own on standard error.
void Error(const CliConsole &console, const QString &text);
// A command that a stop request (SIGINT, SIGTERM, SIGHUP) ended: its last
// line on standard error is "stopped: " and what the printer holds (what
// scripts and the provisioning read); returns kExitInterrupted.
int Stopped(const CliConsole &console, const QString &holds);
// A wrong command line: the reason and where help is; returns kExitUsage.
int UsageError(const CliConsole &console, const QString &text);
// A job's message box with a warning icon, as the pages show their refusals.
void Warn(const QString &text);
// The exit status of a job's result.
int ExitOf(JobResult result);

// How prtool-cli shows a message box: its text on standard error, on a line
// of its own after any progress, answered with the box's first button (the
// command line itself is the user's answer to a question).
MessageHandler CliMessageHandler(std::function<void(const QString &)> err);
