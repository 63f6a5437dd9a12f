#pragma once

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"

#include <QString>
#include <QStringList>

// prtool-cli firmware check FILE
// prtool-cli [connection options] [--model N] firmware download FILE --area AREA [--yes]

extern const char kFirmwareHelp[];
extern const char kFirmwareCheckHelp[];
extern const char kFirmwareDownloadHelp[];

// Reads the words after "firmware"; an error text when they are wrong.
QString ParseFirmware(const QStringList &words, CliRequest &r);

// Prints the file's size, whether its mark is right and every area's offset,
// length and checksum; 1 with the dialog's text when the file cannot be sent.
int RunFirmwareCheck(const CliRequest &r, const CliConsole &console);
// Sends one area as the firmware dialog of the model does; g_Port and
// ethlink already hold the connection.
int RunFirmwareDownload(const CliRequest &r, const CliConsole &console);
