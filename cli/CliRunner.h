#pragma once

#include "cli/CliConsole.h"

#include <QString>
#include <QStringList>

#include <functional>

// Runs one prtool-cli command line (the arguments after the program name)
// and returns the exit status (CliExit). The profile is "prtool.INI" in the
// working directory, as prtool's.
int RunPrtoolCli(const QStringList &args, const CliConsole &console);
