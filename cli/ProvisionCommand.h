#pragma once

#include "cli/CliConsole.h"

#include <QString>
#include <QStringList>

// prtool-cli provision PLAN [--jobs N] [--report FILE] [--only NAME,...]
//                           [--retry REPORT] [--dry-run]
// Brings every printer of a plan to what it describes, in parallel, and
// reports printer by printer.

// Runs it with the words after "provision"; the exit status.
int RunProvisionCommand(const QStringList &words, const CliConsole &console);
// Why the program would refuse a command line ("" when it takes it): the
// checks a plan's values go through.
QString CheckCommandLine(const QStringList &arguments);
const char *ProvisionHelpText();
