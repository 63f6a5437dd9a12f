/*
 * Turns prtool-cli's argument list into a CliRequest, or into a refusal: its error text and, where
 * the dialogs have one, a catalogue message number. ParseCliArguments first hands a net command on
 * whole. Otherwise it takes the connection options, --json and help words out of the words before
 * "--", then dispatches on the command name to a parser for that command. Those parsers split
 * their words with SplitCommandWords against an option table of their own and check each value,
 * while ApplyConnectionOption checks the connection values. Help requests are answered by TopicOf,
 * which picks the deepest known topic, and CliHelp, which returns its text.
 */
#include "cli/CliOptions.h"

#include "cli/FirmwareCommand.h"
#include "cli/NetCommand.h"
#include "cli/SetupCommand.h"
#include "logo/protocol/NvCommands.h"
#include "ports/ConnectionRules.h"
#include "ports/PortKind.h"
#include "logo/jobs/PrintJob.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

// The general help. CliHelp falls back to it for any topic it does not know, and the empty topic
// maps to it in kHelpTopics.
const char kGeneralHelp[] =
    "Usage: prtool-cli [--device NAME] [--port PORT] [--ip ADDR] [--tcp-port N] [--baud N]\n"
    "                  [--parity none|odd|even] [--data-bits 7|8] [--flow hw|sw|none]\n"
    "                  [--stop-bits 1|2] COMMAND ...\n"
    "\n"
    "Every logo job of prtool without dialogs, for scripts. It reads and writes prtool's\n"
    "profile (prtool.INI in the working directory) and error log (error.log).\n"
    "\n"
    "Commands:\n"
    "  ports                      list the serial and parallel ports and USB printers\n"
    "  convert IMAGE ...          convert one image to the printer's raster\n"
    "  logo upload IMAGE...       store images in the printer's NV memory as logos 1..n\n"
    "  logo erase                 erase every stored logo\n"
    "  logo print all|SELECTION   print stored logos\n"
    "  logo set ...               choose the top and bottom logos of every receipt\n"
    "  logo test                  print the sample receipt\n"
    "  firmware check FILE        check a firmware image and show its areas\n"
    "  firmware download FILE --area AREA [--yes]   write one flash area\n"
    "  setup get|set|default|test|save|load   the printer's configuration (setup --help)\n"
    "  [--via usb|udp] net search|set   find network printers, change their address (net --help)\n"
    "  provision PLAN [...]       bring every printer of a plan to it (provision --help)\n"
    "\n"
    "Connection:\n"
    "  --device NAME     a device-list name (default \"PALDO-100 U-II\"); it gives the model\n"
    "                    and the default port: \"...II\" USB, \"...E-II\" and \"...W\" the "
    "network\n"
    "                    printer, \"...S\" the first serial port, \"...P\" the first parallel\n"
    "                    port, \"...-I\" the printer's USB virtual serial port\n"
    "  --port PORT       USB, ETHERNET_II, COMn, LPTn, a device path (/dev/ttyUSB0),\n"
    "                    FILE (print to temp.prn) or FILE:PATH (print to PATH)\n"
    "  --ip ADDR         network printer address (default 127.0.0.1, the virtual printer)\n"
    "  --tcp-port N      network printer data port, 1024..65534 or 515 (default 6001)\n"
    "  --baud N          115200 (default), 57600, 38400, 19200 or 9600\n"
    "  --parity P        none (default), odd or even\n"
    "  --data-bits N     8 (default) or 7\n"
    "  --flow F          hw (default), sw or none\n"
    "  --stop-bits N     1 (default) or 2\n"
    "  --model N         the printer model index 1..7 instead of the device's (firmware)\n"
    "\n"
    "Progress is shown on standard error when it is a terminal. Exit status: 0 done,\n"
    "1 the job failed (the reason is on standard error), 2 wrong command line (nothing\n"
    "was sent), 130 stopped by SIGINT, SIGTERM or SIGHUP (the last line on standard\n"
    "error then starts with \"stopped: \" and says what the printer holds).\n"
    "'prtool-cli COMMAND --help' describes a command.\n";

const char kPortsHelp[] =
    "Usage: prtool-cli ports [--json]\n"
    "\n"
    "Lists the ports a printer can be reached on, one per line: the name to give to\n"
    "--port, a tab, and what it is (serial, parallel, USB printer, USB virtual serial\n"
    "port).\n"
    "  --json   one JSON document instead: {\"ports\": [{\"port\", \"kind\", \"description\"}]},\n"
    "           kind serial, parallel, usb-printer (with \"count\") or usb-serial\n";

const char kConvertHelp[] =
    "Usage: prtool-cli [--device NAME] convert IMAGE [--threshold T] [--no-dither]\n"
    "                  [--max-width W] [--center] (--png OUT | --block OUT)\n"
    "\n"
    "Converts one image (BMP, JPEG, PNG, GIF, TIFF) exactly as an upload does and writes\n"
    "the result.\n"
    "  --threshold T   black / white diverging point 0..255 (default 128)\n"
    "  --no-dither     each dot black or white by its own gray level after the\n"
    "                  threshold's tone adjustment, without error diffusion (for line art)\n"
    "  --max-width W   widest image in dots, 1..512 (default 512; 384 for TAMRO10)\n"
    "  --center        add the white margin that centres the image within the width\n"
    "  --png OUT       the 1-bit picture, black dots black on white\n"
    "  --block OUT     the image block as sent: xL xH yL yH and the raster\n";

const char kLogoHelp[] =
    "Usage: prtool-cli [connection options] logo COMMAND ...\n"
    "\n"
    "  logo upload [--threshold T] [--no-dither] [--center-all] IMAGE...\n"
    "  logo erase\n"
    "  logo print (all | SELECTION) [--size normal|double-width|double-height|quadruple]\n"
    "             [--header]\n"
    "  logo set [--top N|off] [--top-align left|center|right] [--power-on on|off]\n"
    "           [--bottom N|off] [--bottom-align left|center|right]\n"
    "  logo test\n"
    "\n"
    "'prtool-cli logo COMMAND --help' describes one of them.\n";

const char kUploadHelp[] =
    "Usage: prtool-cli [connection options] logo upload [--threshold T] [--no-dither]\n"
    "                  [--center-all] IMAGE...\n"
    "\n"
    "Stores the images in the printer's NV graphics memory with one define command; they\n"
    "become logos 1..n in the order given, replacing every logo stored before. The list\n"
    "is written to the profile as prtool's logo wizard writes it, so the wizard shows it.\n"
    "  --threshold T   black / white diverging point 0..255 (default 128)\n"
    "  --no-dither     convert without error diffusion, as convert --no-dither does\n"
    "  --center-all    centre every image within the printable width\n";

const char kEraseHelp[] = "Usage: prtool-cli [connection options] logo erase\n"
                          "\n"
                          "Erases every logo stored in the printer.\n";

const char kPrintHelp[] =
    "Usage: prtool-cli [connection options] logo print (all | SELECTION)\n"
    "                  [--size normal|double-width|double-height|quadruple] [--header]\n"
    "\n"
    "Prints stored logos, one every 300 ms: all numbers 1..255, or a selection such as\n"
    "3,5-7,-2 (numbers and ranges; an open range starts at 1 or ends at 255).\n"
    "  --size S   print size (default normal)\n"
    "  --header   a line \"--- Logo N ---\" before each logo\n";

const char kSetHelp[] =
    "Usage: prtool-cli [connection options] logo set [--top N|off]\n"
    "                  [--top-align left|center|right] [--power-on on|off] [--bottom N|off]\n"
    "                  [--bottom-align left|center|right]\n"
    "\n"
    "Tells the printer which stored logo to print at the top and at the bottom of every\n"
    "receipt. Options left out take the print page's initial values: top off (number 1),\n"
    "bottom off (number 2), both centred, power-on off.\n"
    "  --top N|off          the top logo, 1..255, or none\n"
    "  --top-align A        its justification (default center)\n"
    "  --power-on on|off    also print the top logo when the printer is switched on\n"
    "  --bottom N|off       the bottom logo, 1..255, or none\n"
    "  --bottom-align A     its justification (default center)\n";

const char kTestHelp[] = "Usage: prtool-cli [connection options] logo test\n"
                         "\n"
                         "Prints the sample receipt, on which the printer adds the top and "
                         "bottom logos\nit has been set to print.\n";

struct HelpTopic {
    const char *topic;
    const char *text;
};

// Topics are command words joined by single spaces, and TopicOf walks only as deep as this table
// has entries. A null text means the text comes from elsewhere: CliHelp answers "net" with
// NetHelpText before looking here, and every other null entry with SetupHelpText.
constexpr HelpTopic kHelpTopics[] = {
    {"", kGeneralHelp},
    {"ports", kPortsHelp},
    {"convert", kConvertHelp},
    {"logo", kLogoHelp},
    {"logo upload", kUploadHelp},
    {"logo erase", kEraseHelp},
    {"logo print", kPrintHelp},
    {"logo set", kSetHelp},
    {"logo test", kTestHelp},
    {"firmware", kFirmwareHelp},
    {"firmware check", kFirmwareCheckHelp},
    {"firmware download", kFirmwareDownloadHelp},
    {"setup", nullptr},
    {"net", nullptr},
};

// One option of a command: its name and whether a value follows it.
struct OptionRule {
    const char *name;
    bool takesValue;
};

// Every connection option takes a value. ParseCliArguments takes them out of the words wherever
// they stand before "--", also after the command name.
constexpr OptionRule kConnectionOptions[] = {
    {"--device", true},    {"--port", true},   {"--ip", true},        {"--tcp-port", true},
    {"--baud", true},      {"--parity", true}, {"--data-bits", true}, {"--flow", true},
    {"--stop-bits", true}, {"--model", true},
};

// Accepted anywhere before "--". ParseCliArguments drops the word and turns the whole run into a
// help request.
bool IsHelpWord(const QString &word)
{
    return word == QLatin1String("--help") || word == QLatin1String("-h");
}

// "--name=value" -> name and value; other words are returned as the name.
bool SplitOption(const QString &word, QString &name, QString &value)
{
    const int eq = word.indexOf(QLatin1Char('='));
    // For example "--baud=9600" gives "--baud" and "9600" and returns true. "--=x" (eq is 2) and
    // "-b=1" are not split: they come back whole as the name, which no option table holds.
    if (word.startsWith(QLatin1String("--")) && eq > 2) {
        name = word.left(eq);
        value = word.mid(eq + 1);
        return true;
    }
    name = word;
    value.clear();
    return false;
}

// Exact, case-sensitive comparison; nullptr when the name is not in the table.
template <size_t N> const OptionRule *FindOption(const OptionRule (&table)[N], const QString &name)
{
    for (const OptionRule &option : table) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

bool ParseInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    // Surrounding blanks are allowed, so " 42 " parses. Both bounds are inclusive, and out keeps
    // its value on failure.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

// A keyword from a list, compared without regard to case; its index.
bool ParseKeyword(const QString &text, std::initializer_list<const char *> words, int &index)
{
    // The index is the position in words: "ODD" among none, odd, even gives 1. It is left
    // untouched when nothing matches.
    int i = 0;
    for (const char *word : words) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            index = i;
            return true;
        }
        ++i;
    }
    return false;
}

QString BadValue(const QString &option, const QString &value, const char *expected)
{
    // For example "--data-bits: '9' is not 7 or 8".
    return QStringLiteral("%1: '%2' is not %3").arg(option, value, QLatin1String(expected));
}

// A refusal the dialogs make with a catalogue message; the text is what the
// command line got wrong.
struct Refusal {
    // An empty error means success; message stays -1 when no catalogue message goes with the
    // refusal.
    QString error;
    int message = -1;

    Refusal() = default;
    // Not explicit, so a parser can return a bare QString (empty for success) where a Refusal is
    // expected.
    Refusal(QString text, int messageNo = -1) : error(std::move(text)), message(messageNo) {}
    bool Ok() const { return error.isEmpty(); }
};

// Catalogue messages of the refusals.
constexpr int kMsgBadLogoNumber = 25; // "NV image number is incorrect."
constexpr int kMsgBadTcpPort = 55;    // "Please enter PORT number between 1024 ~ 65534."

Refusal ApplyConnectionOption(const QString &name, const QString &value, CliConnection &c)
{
    int index = 0;
    if (name == QLatin1String("--device")) {
        // The device name is taken as it is; nothing here checks it against the device list.
        c.device = value;
    } else if (name == QLatin1String("--port")) {
        if (value.isEmpty())
            return QStringLiteral("--port needs a port name");
        if (value.startsWith(QLatin1String("FILE:"), Qt::CaseInsensitive)) {
            // "FILE:" alone (five characters) names no file. Any path after it is taken unchecked,
            // while plain FILE is judged by ClassifyPort like every other port name.
            if (value.size() == 5)
                return QStringLiteral("FILE: needs a file name (FILE:PATH)");
        } else if (ClassifyPort(value) == PortKind::Invalid) {
            return QStringLiteral("'%1' is no port: give USB, ETHERNET_II, COMn, LPTn, a device "
                                  "path, FILE or FILE:PATH")
                .arg(value);
        }
        c.port = value;
    } else if (name == QLatin1String("--ip")) {
        in_addr address{};
        if (::inet_pton(AF_INET, value.toLatin1().constData(), &address) != 1)
            return BadValue(name, value, "an IPv4 address such as 192.168.0.254");
        c.ip = value;
    } else if (name == QLatin1String("--tcp-port")) {
        // Any int is accepted first, so that a word that is not a number and a number out of range
        // get different texts. Only the range refusal carries the catalogue message.
        if (!ParseInt(value, INT_MIN, INT_MAX, c.tcpPort))
            return BadValue(name, value, "a port number");
        // Refused as the Ethernet-II dialog refuses it, whatever port the
        // printer is reached on.
        if (!IsAcceptedTcpPort(c.tcpPort))
            return {BadValue(name, value, "a port number 1024..65534 or 515"), kMsgBadTcpPort};
    } else if (name == QLatin1String("--baud")) {
        static constexpr std::uint32_t kRates[] = {115200, 57600, 38400, 19200, 9600};
        bool ok = false;
        // If the word is no unsigned number, ok is false and no rate counts as known, so "abc" is
        // refused just as "300" is.
        const uint rate = value.toUInt(&ok);
        bool known = false;
        for (const std::uint32_t r : kRates)
            known = known || (ok && rate == r);
        if (!known)
            return BadValue(name, value, "115200, 57600, 38400, 19200 or 9600");
        c.baud = rate;
    } else if (name == QLatin1String("--parity")) {
        if (!ParseKeyword(value, {"none", "odd", "even"}, index))
            return BadValue(name, value, "none, odd or even");
        // The position in the list: none 0, odd 1, even 2.
        c.parity = index;
    } else if (name == QLatin1String("--data-bits")) {
        if (value != QLatin1String("7") && value != QLatin1String("8"))
            return BadValue(name, value, "7 or 8");
        c.dataBits = value.toInt();
    } else if (name == QLatin1String("--flow")) {
        if (!ParseKeyword(value, {"hw", "sw", "none"}, index))
            return BadValue(name, value, "hw, sw or none");
        // Stored one above the position in the list: hw 1, sw 2, none 3.
        c.flow = index + 1;
    } else if (name == QLatin1String("--model")) {
        int model = 0;
        if (!ParseInt(value, 1, 7, model))
            return BadValue(name, value, "a model index from 1 to 7");
        c.model = model;
    } else if (name == QLatin1String("--stop-bits")) {
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            return BadValue(name, value, "1 or 2");
        // "1" is stored as 0 and "2" as 2.
        c.stopBits = value == QLatin1String("2") ? 2 : 0;
    }
    // Every name of kConnectionOptions has a branch above, so reaching here means the value was
    // accepted.
    return QString();
}

// The words of one command after its name: options (from its table) and
// positional arguments, in order.
struct CommandWords {
    QStringList positional;
    // In the order given. The parsers apply them in that order, so a repeated option ends with its
    // last value.
    QList<QPair<QString, QString>> options; // name, value
};

// Whether a word that starts with '-' is an argument of the command rather
// than an option.
using PositionalTest = bool (*)(const QString &word);

// Returns an empty text on success, else the first problem found. A "--" ends the options without
// being kept itself, and a lone "-" is positional. An option that takes a value consumes the next
// word even when it starts with '-': "--png -x" writes to "-x". A flag given "=value" is refused.
template <size_t N>
QString SplitCommandWords(const QStringList &words, const OptionRule (&table)[N], CommandWords &out,
                          PositionalTest positional = nullptr)
{
    bool endOfOptions = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (endOfOptions) {
            out.positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            endOfOptions = true;
            continue;
        }
        // The positional test lets a command claim words such as "-5,9" that would otherwise be
        // read as unknown options.
        if (!word.startsWith(QLatin1Char('-')) || word == QLatin1String("-") ||
            (positional && positional(word))) {
            out.positional << word;
            continue;
        }
        QString name;
        QString value;
        const bool inline_ = SplitOption(word, name, value);
        const OptionRule *option = FindOption(table, name);
        if (!option)
            return QStringLiteral("unknown option %1").arg(name);
        if (option->takesValue && !inline_) {
            if (i + 1 >= words.size())
                return QStringLiteral("%1 needs a value").arg(name);
            value = words[++i];
        } else if (!option->takesValue && inline_) {
            return QStringLiteral("%1 takes no value").arg(name);
        }
        out.options.append({name, value});
    }
    return QString();
}

// Shared by convert and logo upload; the accepted range is 0..255.
QString ParseThreshold(const QString &value, CliRequest &r)
{
    int t = 0;
    if (!ParseInt(value, 0, 255, t))
        return BadValue(QStringLiteral("--threshold"), value, "a number from 0 to 255");
    r.threshold = t;
    return QString();
}

QString ParseConvert(const QStringList &words, CliRequest &r)
{
    static constexpr OptionRule kOptions[] = {
        {"--threshold", true}, {"--no-dither", false}, {"--max-width", true},
        {"--center", false},   {"--png", true},        {"--block", true},
    };
    CommandWords cw;
    if (QString error = SplitCommandWords(words, kOptions, cw); !error.isEmpty())
        return error;
    // Options are applied before the image count is checked, so a bad option value is reported
    // before a missing image.
    for (const auto &[name, value] : std::as_const(cw.options)) {
        if (name == QLatin1String("--threshold")) {
            if (QString error = ParseThreshold(value, r); !error.isEmpty())
                return error;
        } else if (name == QLatin1String("--max-width")) {
            int w = 0;
            if (!ParseInt(value, 1, 512, w))
                return BadValue(name, value, "a width from 1 to 512 dots");
            r.maxWidth = w;
        } else if (name == QLatin1String("--no-dither")) {
            r.noDither = true;
        } else if (name == QLatin1String("--center")) {
            r.center = true;
        } else if (name == QLatin1String("--png")) {
            r.pngOut = value;
        } else if (name == QLatin1String("--block")) {
            r.blockOut = value;
        }
    }
    // Both outputs may be given together; at least one is needed.
    if (cw.positional.size() != 1)
        return QStringLiteral("convert takes one image");
    if (r.pngOut.isEmpty() && r.blockOut.isEmpty())
        return QStringLiteral("convert needs --png OUT or --block OUT");
    r.image = cw.positional.first();
    r.command = CliCommand::Convert;
    return QString();
}

QString ParseUpload(const QStringList &words, CliRequest &r)
{
    static constexpr OptionRule kOptions[] = {
        {"--threshold", true}, {"--no-dither", false}, {"--center-all", false}};
    CommandWords cw;
    if (QString error = SplitCommandWords(words, kOptions, cw); !error.isEmpty())
        return error;
    for (const auto &[name, value] : std::as_const(cw.options)) {
        if (name == QLatin1String("--threshold")) {
            if (QString error = ParseThreshold(value, r); !error.isEmpty())
                return error;
        } else if (name == QLatin1String("--no-dither")) {
            r.noDither = true;
        } else {
            r.centerAll = true;
        }
    }
    if (cw.positional.isEmpty())
        return QStringLiteral("logo upload needs at least one image");
    r.images = cw.positional;
    r.command = CliCommand::LogoUpload;
    return QString();
}

// A print selection may start with '-' (an open range, "-5,9"): a word of
// digits, ',' and '-' is one, whether it is a valid one or not.
bool IsSelectionWord(const QString &word)
{
    // "--" is excluded so that it still ends the options. Words such as "1--" pass this test;
    // CheckPrintRange decides later whether they are valid.
    if (word == QLatin1String("--"))
        return false;
    for (const QChar c : word) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char(',') && c != QLatin1Char('-'))
            return false;
    }
    // An empty word is no selection.
    return !word.isEmpty();
}

Refusal ParsePrint(const QStringList &words, CliRequest &r)
{
    static constexpr OptionRule kOptions[] = {{"--size", true}, {"--header", false}};
    CommandWords cw;
    if (QString error = SplitCommandWords(words, kOptions, cw, IsSelectionWord); !error.isEmpty())
        return error;
    for (const auto &[name, value] : std::as_const(cw.options)) {
        if (name == QLatin1String("--size")) {
            int index = 0;
            if (!ParseKeyword(value, {"normal", "double-width", "double-height", "quadruple"},
                              index))
                return BadValue(name, value, "normal, double-width, double-height or quadruple");
            // The position in the list: normal 0, double-width 1, double-height 2, quadruple 3.
            r.size = static_cast<std::uint8_t>(index);
        } else {
            r.header = true;
        }
    }
    if (cw.positional.size() != 1)
        return QStringLiteral("logo print takes 'all' or one selection such as 3,5-7");
    const QString what = cw.positional.first();
    // "all" in any case prints everything; otherwise selection holds the checked word.
    r.printAll = what.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
    if (!r.printAll) {
        // Refused as the printing page refuses it.
        if (!CheckPrintRange(what))
            return {
                QStringLiteral("logo print: '%1' is no selection of logo numbers 1..255").arg(what),
                kMsgBadLogoNumber};
        r.selection = what;
    }
    r.command = CliCommand::LogoPrint;
    return QString();
}

QString ParseLogoNumber(const QString &name, const QString &value, bool &on, int &number)
{
    // "off" leaves number untouched, so it keeps whatever value it held before.
    if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        on = false;
        return QString();
    }
    if (!ParseInt(value, 1, 255, number))
        return BadValue(name, value, "a logo number from 1 to 255 or off");
    on = true;
    return QString();
}

QString ParseAlign(const QString &name, const QString &value, int &align)
{
    int index = 0;
    // The position in the list: left 0, center 1, right 2.
    if (!ParseKeyword(value, {"left", "center", "right"}, index)) {
        // The British spelling is accepted too.
        if (value.compare(QLatin1String("centre"), Qt::CaseInsensitive) != 0)
            return BadValue(name, value, "left, center or right");
        index = kLogoAlignCenter;
    }
    align = index;
    return QString();
}

QString ParseSet(const QStringList &words, CliRequest &r)
{
    static constexpr OptionRule kOptions[] = {
        {"--top", true},    {"--top-align", true},    {"--power-on", true},
        {"--bottom", true}, {"--bottom-align", true},
    };
    CommandWords cw;
    if (QString error = SplitCommandWords(words, kOptions, cw); !error.isEmpty())
        return error;
    // The command takes no positional words at all, so the first such word is named in the
    // refusal.
    if (!cw.positional.isEmpty())
        return QStringLiteral("logo set takes options only, not '%1'").arg(cw.positional.first());
    LogoValues &v = r.values;
    for (const auto &[name, value] : std::as_const(cw.options)) {
        QString error;
        if (name == QLatin1String("--top")) {
            error = ParseLogoNumber(name, value, v.topLogo, v.topLogoNo);
        } else if (name == QLatin1String("--bottom")) {
            error = ParseLogoNumber(name, value, v.bottomLogo, v.bottomLogoNo);
        } else if (name == QLatin1String("--top-align")) {
            error = ParseAlign(name, value, v.topAlign);
        } else if (name == QLatin1String("--bottom-align")) {
            error = ParseAlign(name, value, v.bottomAlign);
        } else {
            // Only --power-on reaches here; "on" is index 0.
            int index = 0;
            if (!ParseKeyword(value, {"on", "off"}, index))
                error = BadValue(name, value, "on or off");
            v.powerOnLogo = index == 0;
        }
        if (!error.isEmpty())
            return error;
    }
    r.command = CliCommand::LogoSet;
    return QString();
}

QString ParseNoArguments(const QString &command, const QStringList &words)
{
    if (!words.isEmpty())
        return QStringLiteral("%1 takes no arguments ('%2')").arg(command, words.first());
    return QString();
}

Refusal ParseLogo(const QStringList &words, CliRequest &r)
{
    if (words.isEmpty())
        return QStringLiteral("logo needs a command: upload, erase, print, set or test");
    const QString &sub = words.first();
    const QStringList rest = words.mid(1);
    // Sub-command names are compared case-sensitively, and each parser gets only the words after
    // the name.
    if (sub == QLatin1String("upload"))
        return ParseUpload(rest, r);
    if (sub == QLatin1String("print"))
        return ParsePrint(rest, r);
    if (sub == QLatin1String("set"))
        return ParseSet(rest, r);
    if (sub == QLatin1String("erase") || sub == QLatin1String("test")) {
        if (QString error = ParseNoArguments(QStringLiteral("logo ") + sub, rest); !error.isEmpty())
            return error;
        r.command = sub == QLatin1String("erase") ? CliCommand::LogoErase : CliCommand::LogoTest;
        return QString();
    }
    return QStringLiteral("unknown logo command '%1'").arg(sub);
}

// The help topic named by the command words in front of a help request.
QString TopicOf(const QStringList &words)
{
    // The longest run of leading words that is a topic. ["logo", "print", "3"] gives "logo print",
    // ["logo", "frob"] gives "logo", and ["frob"] gives the empty topic, which is the general
    // help.
    QString topic;
    for (const QString &word : words) {
        const QString candidate = topic.isEmpty() ? word : topic + QLatin1Char(' ') + word;
        bool known = false;
        for (const HelpTopic &t : kHelpTopics)
            known = known || candidate == QLatin1String(t.topic);
        if (!known)
            break;
        topic = candidate;
    }
    return topic;
}

} // namespace

QString CliHelp(const QString &topic)
{
    // The net entry has no text in the table, so it is answered before the table is searched.
    if (topic == QLatin1String("net"))
        return QString::fromLatin1(NetHelpText());
    for (const HelpTopic &t : kHelpTopics) {
        if (topic == QLatin1String(t.topic))
            return QString::fromLatin1(t.text ? t.text : SetupHelpText());
    }
    return QString::fromLatin1(kGeneralHelp);
}

CliParse ParseCliArguments(const QStringList &args)
{
    CliParse parse;
    CliRequest &r = parse.request;
    // The net command has options of its own (--ip, --port) that are not
    // the connection's.
    if (IsNetCommand(args)) {
        // The whole list goes to the net command unparsed, since its --ip and --port would
        // otherwise be taken as connection options. A help word anywhere gives the net help and
        // skips checking the arguments.
        const bool help = std::any_of(args.begin(), args.end(), IsHelpWord);
        r.command = help ? CliCommand::Help : CliCommand::Net;
        r.helpTopic = QStringLiteral("net");
        r.netArgs = args;
        if (!help)
            parse.error = CheckNetArguments(args);
        return parse;
    }

    // The connection options are taken out wherever they stand before "--";
    // a help request anywhere there asks for the help of the command in front
    // of it.
    QStringList words;
    bool endOfOptions = false;
    bool help = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        if (endOfOptions) {
            words << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            endOfOptions = true;
            // Kept in words, so that the command's own parser also stops reading options there.
            words << word;
            continue;
        }
        if (IsHelpWord(word)) {
            help = true;
            continue;
        }
        // Taken out here wherever it stands before "--"; it is checked against the command at the
        // end.
        if (word == QLatin1String("--json")) {
            r.json = true;
            continue;
        }
        QString name;
        QString value;
        const bool inline_ = SplitOption(word, name, value);
        if (!FindOption(kConnectionOptions, name)) {
            // Command names, the command's own options and positional words are kept in order for
            // the command's parser.
            words << word;
            continue;
        }
        if (!inline_) {
            // A missing value is an error even during a help request.
            if (i + 1 >= args.size()) {
                parse.error = QStringLiteral("%1 needs a value").arg(name);
                return parse;
            }
            value = args[++i];
        }
        // Once a help word has been seen, later connection values are consumed but not checked, so
        // "--help --baud 1" still shows help. Options before the help word have already been
        // checked.
        if (help)
            continue;
        if (const Refusal refusal = ApplyConnectionOption(name, value, r.connection);
            !refusal.Ok()) {
            parse.error = refusal.error;
            parse.message = refusal.message;
            return parse;
        }
    }

    // A help word, no command at all, or the command "help": "help logo upload" shows the topic
    // "logo upload".
    if (help || words.isEmpty() || words.first() == QLatin1String("help")) {
        QStringList topicWords = words;
        if (!topicWords.isEmpty() && topicWords.first() == QLatin1String("help"))
            topicWords.removeFirst();
        r.command = CliCommand::Help;
        r.helpTopic = TopicOf(topicWords);
        return parse;
    }

    const QString command = words.first();
    const QStringList rest = words.mid(1);
    // Starts out accepted, so every branch below must set it.
    Refusal refusal;
    if (command == QLatin1String("ports")) {
        refusal = ParseNoArguments(command, rest);
        r.command = CliCommand::Ports;
    } else if (command == QLatin1String("convert")) {
        refusal = ParseConvert(rest, r);
    } else if (command == QLatin1String("setup")) {
        r.command = CliCommand::Setup;
        r.setupArgs = rest;
        // CheckSetupArguments returns a plain text, converted explicitly here into a refusal
        // without a catalogue message.
        refusal = Refusal(CheckSetupArguments(rest));
    } else if (command == QLatin1String("logo")) {
        refusal = ParseLogo(rest, r);
    } else if (command == QLatin1String("firmware")) {
        refusal = Refusal(ParseFirmware(rest, r));
    } else {
        refusal = QStringLiteral("unknown command '%1'").arg(command);
    }
    // The commands that show something read; the others have nothing to say
    // on standard output.
    const bool jsonCommand =
        r.command == CliCommand::Ports || r.command == CliCommand::FirmwareCheck ||
        (r.command == CliCommand::Setup && r.setupArgs.value(0) == QLatin1String("get"));
    // Checked only when the command line is otherwise accepted, so that a command's own error is
    // reported first.
    if (refusal.Ok() && r.json && !jsonCommand)
        refusal = QStringLiteral("--json is for ports, setup get, net search and firmware check");
    // message stays -1 unless the refusal came with a catalogue number.
    parse.error = refusal.error;
    parse.message = refusal.message;
    return parse;
}
