#pragma once

#include "cli/CliConsole.h"
#include "cli/CliOptions.h"

#include <QString>

#include <functional>

// The connection of a job: the port the command line names, else the one the
// device name implies by the main dialog's rules, set into g_Port and ethlink
// as the main dialog and the Ethernet-II dialog leave them.
struct PortChoice {
    QString port;
    QString fileName; // for FILE:PATH
};

// Returns an exit status, or -1 to go on.
int SetUpConnection(const CliConnection &c, PortChoice &choice);

// Sets up the connection, starts this run's error log (as prtool starts
// one) and runs job with print-to-file going where the command line says.
int RunConnected(const CliRequest &r, const CliConsole &console,
                 const std::function<int(const CliRequest &, const CliConsole &)> &job);

// Print to file without the dialog: FILE:PATH writes PATH; plain FILE gives
// the dialog's cancelled answer, temp.prn in the working directory.
class ScopedFileName {
public:
    explicit ScopedFileName(const QString &path);
    ~ScopedFileName();
    ScopedFileName(const ScopedFileName &) = delete;
    ScopedFileName &operator=(const ScopedFileName &) = delete;
};
