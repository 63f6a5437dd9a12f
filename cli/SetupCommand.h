#pragma once

#include "cli/CliRunner.h"

#include <QString>
#include <QStringList>

struct CliRequest;

// prtool-cli setup get|set|default|test|save|load: the user setup dialog's
// sequences without the dialog.

// Checks the words after "setup" (names, values, files); the reason when the
// command line is wrong, empty when it is right.
QString CheckSetupArguments(const QStringList &words);

// Runs the setup command once the connection is set up (g_Port, g_nModel).
int RunSetupCommand(const CliRequest &request, const CliConsole &console);

// The help text of "setup".
const char *SetupHelpText();
