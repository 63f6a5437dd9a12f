#pragma once

#include "cli/CliConsole.h"
#include "cli/CliOptions.h"

// The command groups of prtool-cli, one file each. Each returns the exit
// status (CliExit).

// logo upload | erase | print | set | test (LogoCommand.cpp)
int RunLogoCommand(const CliRequest &r, const CliConsole &console);
// ports [--json] (PortsCommand.cpp)
int RunPortsCommand(const CliRequest &r, const CliConsole &console);
// convert (ConvertCommand.cpp)
int RunConvertCommand(const CliRequest &r, const CliConsole &console);
