#pragma once

#include "cli/CliRunner.h"

#include <QString>
#include <QStringList>

// prtool-cli [--via usb|udp] net search
// prtool-cli [--via usb|udp] net set [--mac MAC] --ip ADDR --subnet MASK --gateway ADDR
//                                    [--port N] [--dhcp on|off] [--yes]
// The network setting dialog's search and change without the dialog.

// The command line is a net command: "net ..." or "--via X net ...".
bool IsNetCommand(const QStringList &words);
// Checks the words; the reason when they are wrong, empty when right.
QString CheckNetArguments(const QStringList &words);
// Runs it; the exit status.
int RunNetCommand(const QStringList &words, const CliConsole &console);
// The help text of "net".
const char *NetHelpText();
