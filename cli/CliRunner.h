#pragma once

#include "core/UserPrompts.h"

#include <QString>
#include <QStringList>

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

// Runs one prtool-cli command line (the arguments after the program name)
// and returns the exit status (CliExit). The profile is "prtool.INI" in the
// working directory, as prtool's.
int RunPrtoolCli(const QStringList &args, const CliConsole &console);

// How prtool-cli shows a message box: its text on standard error, on a line
// of its own after any progress, answered with the box's first button (the
// command line itself is the user's answer to a question).
MessageHandler CliMessageHandler(std::function<void(const QString &)> err);
