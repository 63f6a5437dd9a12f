#pragma once

#include "logo/jobs/LogoCommands.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Exit codes of prtool-cli.
enum CliExit {
    kExitOk = 0,
    kExitFailed = 1,       // the job failed; the reason is on standard error
    kExitUsage = 2,        // the command line was wrong; nothing was sent
    kExitInterrupted = 130 // stopped by a signal, the printer left in a defined state
};

// The printer and how to reach it, as the main dialog and the Ethernet-II
// dialog would choose them.
struct CliConnection {
    QString device = QStringLiteral("PALDO-100 U-II");
    // Empty: the port the device's interface implies.
    QString port;
    // The network target. The virtual printer (printer-sim) listens here by
    // default, so nothing goes onto the network unless an address is given.
    QString ip = QStringLiteral("127.0.0.1");
    int tcpPort = 6001;
    // Serial line settings, in g_Port's codes; the main dialog's first entries.
    std::uint32_t baud = 115200;
    int parity = 0;   // 0 none, 1 odd, 2 even
    int dataBits = 8; // 8 or 7
    int flow = 1;     // 1 hardware, 2 software (XON/XOFF), 3 none
    int stopBits = 0; // 0 one stop bit, 2 two
    // --model: the model index 1..7 instead of the device name's.
    std::optional<int> model;
};

enum class CliCommand {
    Help,
    Ports,
    Convert,
    LogoUpload,
    LogoErase,
    LogoPrint,
    LogoSet,
    LogoTest,
    FirmwareCheck,
    FirmwareDownload,
    Setup,
    Net,
};

struct CliRequest {
    CliConnection connection;
    CliCommand command = CliCommand::Help;
    // Help: the command words it is about ("", "convert", "logo upload", ...).
    QString helpTopic;

    // convert and logo upload
    std::optional<int> threshold;
    // --no-dither: each dot by the threshold alone, no error diffusion
    bool noDither = false;
    // convert
    QString image;
    std::optional<int> maxWidth;
    bool center = false;
    QString pngOut;
    QString blockOut;
    // logo upload
    QStringList images;
    bool centerAll = false;
    // logo print
    bool printAll = true;
    QString selection;
    std::uint8_t size = 0; // NvPrintMode
    bool header = false;
    // logo set: the print page's initial values unless given
    LogoValues values;
    // firmware (cli/FirmwareCommand.cpp)
    QString firmwareFile;
    QString firmwareArea;
    bool confirmed = false;
    // setup: the words after "setup"
    QStringList setupArgs;
    // net: the words from the first one (with --via)
    QStringList netArgs;
    // --json: ports, setup get and firmware check write one JSON document to
    // standard output instead of their lines (net search reads its own words).
    bool json = false;
};

struct CliParse {
    CliRequest request;
    // Why the command line was refused; empty when it was accepted.
    QString error;
    // The catalogue message the dialogs show for the same wrong value (a
    // print selection, a network port), -1 when there is none: then it is
    // shown instead of error.
    int message = -1;
    bool Ok() const { return error.isEmpty(); }
};

// Reads the arguments after the program name and checks every value in
// them, so that a wrong command line is refused before any port or printer
// is looked for. The connection options may stand anywhere before "--"; each
// command takes its own options after it.
CliParse ParseCliArguments(const QStringList &args);

// The help text of a topic ("" for the whole program, "logo", "logo print",
// ...); the program's help for a topic it does not know.
QString CliHelp(const QString &topic);
