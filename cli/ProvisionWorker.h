#pragma once

#include "cli/CliConsole.h"

// The first word of the hidden command that runs one printer's commands for
// the provisioning, one after another in one process.
constexpr const char kProvisionWorkerCommand[] = "provision-worker";

// Reads commands from standard input, one a line (a JSON array of the
// prtool-cli arguments), runs each as prtool-cli would run it alone, and
// answers each with one line of JSON on standard output: {"status", "out",
// "err"}, the exit status and what the command wrote to each. Ends at the end
// of its input (status 0), or after a command that a stop request ended.
int RunProvisionWorker(const CliConsole &console);
