/*
 * Implements "net search" and "net set" over a USB printer or a UDP broadcast. Parse turns the
 * whole word list into NetArgs and an error text; options may stand before or after "net".
 * CheckNetArguments and RunNetCommand both call Parse, so the same rules decide a usage error up
 * front and at run time. RunNetCommand refuses a set whose port is out of range or that lacks
 * --yes. When --via is absent it picks USB or UDP by the firmware check, then calls one of two
 * search and two set routines. After each blocking exchange StopRequested is checked, and a stop
 * reports what the printer was left with.
 */
#include "cli/NetCommand.h"

#include "cli/CliJson.h"
#include "cli/CliOptions.h"
#include "core/StopFlag.h"
#include "core/UserPrompts.h"
#include "netcfg/jobs/Eth2Exchange.h"
#include "netcfg/jobs/Eth2Messages.h"
#include "netcfg/jobs/Eth2Usb.h"
#include "netcfg/protocol/Eth2Protocol.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <optional>

namespace {

const char kNetHelp[] =
    "Usage: prtool-cli [--via usb|udp] net search [--json]\n"
    "       prtool-cli [--via usb|udp] net set [--mac MAC] --ip ADDR --subnet MASK\n"
    "                  --gateway ADDR [--port N] [--dhcp on|off] [--yes]\n"
    "\n"
    "The network setting dialog's two buttons. search prints one line per printer:\n"
    "IP, PORT, Subnet, Gateway, Mac Address and ID separated by tabs, in the order\n"
    "they answered. set writes new settings into one printer: over UDP the one of\n"
    "--mac, over USB the printer on the cable (its own MAC).\n"
    "  --via usb|udp   the printer on the USB cable, or the network (UDP broadcast);\n"
    "                  without it the firmware check of a USB printer decides, as in\n"
    "                  the dialog\n"
    "  --port N        the printer's data port, 1024..65534 (default 6001)\n"
    "  --dhcp on|off   the printer takes its address by DHCP (default off)\n"
    "  --yes           the answer to \"Do you want to change the Network Settings?.\";\n"
    "                  without it nothing is sent (exit 2)\n"
    "  --json          search: one JSON document instead of the lines: {\"via\":\n"
    "                  \"usb\"|\"udp\", \"printers\": [{\"ip\", \"dhcp\", \"port\", \"subnet\",\n"
    "                  \"gateway\", \"mac\", \"family\", \"shared_mac\"}]}\n"
    "A row whose MAC more than one printer answered with ends in a seventh field,\n"
    "\"same MAC as another printer\"; set over UDP searches first and refuses such\n"
    "a MAC (exit 1, nothing sent). The printer's answer to a set is its record\n"
    "with the MAC of --mac; other PCs' requests and other printers' records are not.\n"
    "A broadcast leaves by every network interface that is up. Exit status 1 when\n"
    "it left by none, and for set over UDP when no printer answered the settings\n"
    "(they were sent all the same: search again to see what the printer took).\n"
    "PRTOOL_NETCFG_BROADCAST and PRTOOL_NETCFG_PORT change the address requests go to\n"
    "(255.255.255.255) and the UDP port (2918).\n";

// Dialog means no --via was given, so the USB firmware check chooses the path at run time.
enum class Via { Dialog, Usb, Udp };

// When the options are absent, a set sends port 6001 with DHCP off.
struct NetArgs {
    Via via = Via::Dialog;
    bool search = false;
    QString mac, ip, subnet, gateway;
    int port = 6001;
    bool dhcp = false;
    bool yes = false;
    bool json = false;
};

bool IsDotted(const QString &text)
{
    in_addr in{};
    return ::inet_pton(AF_INET, text.toLatin1().constData(), &in) == 1;
}

bool IsMac(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}$"));
    return mac.match(text).hasMatch();
}

// Parses the words; error gets the reason when they are wrong.
NetArgs Parse(QStringList words, QString *error)
{
    // Options are read wherever they stand, and every other word is collected in rest, which must
    // then be "net search" or "net set". The loop ends at the first error.
    NetArgs a;
    auto take = [&](int i, QString *out) {
        if (i + 1 >= words.size()) {
            *error = QStringLiteral("%1 needs a value").arg(words[i]);
            return false;
        }
        *out = words[i + 1];
        return true;
    };
    QStringList rest;
    bool sawIp = false, sawSubnet = false, sawGateway = false, portGiven = false;
    bool dhcpGiven = false;
    for (int i = 0; i < words.size() && error->isEmpty(); ++i) {
        QString word = words[i];
        QString value;
        const int eq = word.indexOf(QLatin1Char('='));
        // A value after '=' is used instead of the next word, so "--port=7000" and "--port 7000"
        // parse alike. Only words starting with "--" are split.
        const bool inlineValue = word.startsWith(QLatin1String("--")) && eq > 0;
        if (inlineValue) {
            value = word.mid(eq + 1);
            word = word.left(eq);
        }
        // valueOf moves i past a separate value so that the value is not read again as a word.
        auto valueOf = [&](QString *out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (!take(i, out))
                return false;
            ++i;
            return true;
        };
        if (word == QLatin1String("--via")) {
            if (!valueOf(&value))
                break;
            if (value == QLatin1String("usb"))
                a.via = Via::Usb;
            else if (value == QLatin1String("udp"))
                a.via = Via::Udp;
            else
                *error = QStringLiteral("--via is usb or udp, not '%1'").arg(value);
        } else if (word == QLatin1String("--mac")) {
            // A missing value leaves take's error; a malformed one gets the format error. The
            // value is uppercased in both cases, so later MAC comparisons use one case.
            if (valueOf(&a.mac) && !IsMac(a.mac))
                *error =
                    QStringLiteral("--mac wants six hexadecimal pairs such as 00:1D:9A:01:02:03");
            a.mac = a.mac.toUpper();
        } else if (word == QLatin1String("--ip")) {
            // These flags are true only when a value was actually read, and they decide the
            // "needs" error for set below.
            sawIp = valueOf(&a.ip);
        } else if (word == QLatin1String("--subnet")) {
            sawSubnet = valueOf(&a.subnet);
        } else if (word == QLatin1String("--gateway")) {
            sawGateway = valueOf(&a.gateway);
        } else if (word == QLatin1String("--port")) {
            if (valueOf(&value)) {
                bool ok = false;
                // A failed toInt leaves port 0 together with the error. The range is checked
                // later, in RunNetCommand, through Eth2_PortInRange.
                a.port = value.toInt(&ok);
                portGiven = true;
                if (!ok)
                    *error = QStringLiteral("--port needs a number, not '%1'").arg(value);
            }
        } else if (word == QLatin1String("--dhcp")) {
            if (valueOf(&value)) {
                dhcpGiven = true;
                if (value == QLatin1String("on") || value == QLatin1String("off"))
                    a.dhcp = value == QLatin1String("on");
                else
                    *error = QStringLiteral("--dhcp is on or off");
            }
        } else if (word == QLatin1String("--yes")) {
            a.yes = true;
        } else if (word == QLatin1String("--json")) {
            a.json = true;
        } else if (word.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(word);
        } else {
            rest << word;
        }
    }
    if (!error->isEmpty())
        return a;
    // IsNetCommand looks only at the first word after any --via, but Parse checks all the
    // collected non-option words.
    if (rest.isEmpty() || rest.first() != QLatin1String("net")) {
        *error = QStringLiteral("net search or net set");
        return a;
    }
    rest.removeFirst();
    // search must be the only word after "net" and rejects every setting option. --json and --via
    // are allowed with it.
    if (rest == QStringList{QStringLiteral("search")}) {
        a.search = true;
        if (sawIp || sawSubnet || sawGateway || portGiven || dhcpGiven || !a.mac.isEmpty() || a.yes)
            *error = QStringLiteral("net search takes no settings");
        return a;
    }
    if (rest != QStringList{QStringLiteral("set")}) {
        *error = rest.isEmpty() ? QStringLiteral("net search or net set")
                                : QStringLiteral("unknown net command '%1'").arg(rest.join(' '));
        return a;
    }
    // set is checked in order: --json, missing addresses, dotted form, then --mac for an explicit
    // --via udp. The first failing rule wins. With no --via, --mac is not required here; SetUdp
    // checks it once UDP has been chosen.
    if (a.json) {
        *error = QStringLiteral("--json is for net search");
    } else if (!sawIp || !sawSubnet || !sawGateway) {
        *error = QStringLiteral("net set needs --ip, --subnet and --gateway");
    } else if (!IsDotted(a.ip) || !IsDotted(a.subnet) || !IsDotted(a.gateway)) {
        *error = QStringLiteral("--ip, --subnet and --gateway want dotted addresses");
    } else if (a.via == Via::Udp && a.mac.isEmpty()) {
        *error = QStringLiteral("net set over UDP needs --mac");
    }
    return a;
}

void Tell(Eth2Message message)
{
    const Eth2MessageText m = Eth2_MessageText(message);
    ShowMessage(m.text, MsgButtons::Ok, MsgIcon::None, m.caption);
}

// The firmware check of the dialog; nullopt when it stops (message shown).
std::optional<bool> UsbPrinterReady()
{
    const Eth2FirmwareCheck check = Eth2_CheckFirmware(nullptr);
    // A stop during the check returns nullopt with no message, and NoUsbPrinter returns false so
    // the caller falls back to UDP. Every other result that is not Ready shows the too-old or
    // system error and also returns nullopt.
    if (StopRequested())
        return std::nullopt;
    if (check.result == Eth2Firmware::NoUsbPrinter)
        return false;
    if (check.result == Eth2Firmware::Ready)
        return true;
    Tell(check.stop == Eth2FirmwareStop::TooOld ? Eth2Message::FirmwareTooOld
                                                : Eth2Message::SystemError);
    return std::nullopt;
}

QString RowLine(const Eth2NetRecord &record)
{
    return Eth2_RowTexts(record).join(QLatin1Char('\t')) + QLatin1Char('\n');
}

// A row of --json: the columns' texts, the address without its "(DHCP)"
// note, which is a key of its own, and the port as a number.
QJsonObject RowJson(const Eth2NetRecord &record, bool sharedMac)
{
    const QStringList texts = Eth2_RowTexts(record);
    QString ip = texts[kColIp];
    const qsizetype blank = ip.indexOf(QLatin1Char(' '));
    if (blank > 0)
        ip.truncate(blank);
    return QJsonObject{{QStringLiteral("ip"), ip},
                       {QStringLiteral("dhcp"), record.dhcp != 0},
                       {QStringLiteral("port"), record.Port()},
                       {QStringLiteral("subnet"), texts[kColSubnet]},
                       {QStringLiteral("gateway"), texts[kColGateway]},
                       {QStringLiteral("mac"), texts[kColMac]},
                       {QStringLiteral("family"), texts[kColId]},
                       {QStringLiteral("shared_mac"), sharedMac}};
}

void WriteRows(const CliConsole &console, const QString &via, const QJsonArray &rows)
{
    WriteJson(console,
              QJsonObject{{QStringLiteral("via"), via}, {QStringLiteral("printers"), rows}});
}

// What a net command that a stop ended left the printer with.
const char kNothingWritten[] = "nothing was written to the printer";
const char kNotChanged[] = "the printer's network settings were not changed";

int SearchUsb(const CliConsole &console, bool json)
{
    QJsonArray rows;
    // A missing printer or a failed write fails. No Ethernet or no answer still ends with the
    // search-finished message and, for JSON, an empty list.
    const Eth2UsbReadResult read = Eth2_UsbReadRecord(nullptr);
    if (StopRequested())
        return Stopped(console, QLatin1String(kNothingWritten));
    switch (read.result) {
    case Eth2UsbRead::NoPrinter:
        ShowMessage(QStringLiteral("No USB printer of the network models was found."));
        return kExitFailed;
    case Eth2UsbRead::WriteFailed: return kExitFailed;
    case Eth2UsbRead::NoEthernet: Tell(Eth2Message::NoEthernet); break;
    case Eth2UsbRead::NoAnswer: break;
    case Eth2UsbRead::Record:
        if (json)
            rows.append(RowJson(*read.record, false));
        else if (console.out)
            console.out(RowLine(*read.record));
        break;
    }
    Tell(Eth2Message::SearchFinished);
    if (json)
        WriteRows(console, QStringLiteral("usb"), rows);
    return kExitOk;
}

// An overload for a message that already holds its text and caption, such as the not-sent and
// shared-MAC texts.
void Tell(const Eth2MessageText &message)
{
    ShowMessage(message.text, MsgButtons::Ok, MsgIcon::None, message.caption);
}

Eth2SearchResult SearchNetwork()
{
    // Uses the broadcast address and port from the environment. Setup failures are shown as they
    // happen, with the search variant of the text.
    return Eth2_Search(Eth2NetSettings::FromEnvironment(), {}, [](Eth2SetupFailure failure) {
        ShowMessage(Eth2_SetupFailureText(failure, false));
    });
}

int SearchUdp(const CliConsole &console, bool json)
{
    const Eth2SearchResult result = SearchNetwork();
    // A search that a stop ended lists nothing: it did not run to its end.
    if (result.stopped || StopRequested())
        return Stopped(console, QLatin1String(kNothingWritten));
    // A request that left by no interface is no search that found nothing.
    if (!result.request.Sent()) {
        Tell(Eth2_NotSentText(result.request));
        return kExitFailed;
    }
    // The rows come once the search is over: a MAC that a later printer
    // answered with too is noted on every row that has it, the first one
    // included. The note is a seventh field, so the six columns read as
    // before.
    const QStringList shared = result.SharedMacs();
    QJsonArray rows;
    for (const Eth2Answer &printer : result.printers) {
        const bool sharedMac = shared.contains(Eth2_RowTexts(printer.record)[kColMac]);
        if (json) {
            rows.append(RowJson(printer.record, sharedMac));
            continue;
        }
        QString line = RowLine(printer.record);
        if (sharedMac)
            line.insert(line.size() - 1, QLatin1Char('\t') + Eth2_SharedMacNote());
        if (console.out)
            console.out(line);
    }
    Tell(Eth2Message::SearchFinished);
    if (json)
        WriteRows(console, QStringLiteral("udp"), rows);
    return kExitOk;
}

int SetUsb(const NetArgs &a, const CliConsole &console)
{
    // The printer's own MAC, as the dialog has it from the row it read.
    const Eth2UsbReadResult read = Eth2_UsbReadRecord(nullptr);
    // A stop during the read means nothing was written yet. Any result other than Record fails,
    // because without a record there is no MAC to address.
    if (StopRequested())
        return Stopped(console, QLatin1String(kNotChanged));
    if (read.result == Eth2UsbRead::NoEthernet) {
        Tell(Eth2Message::NoEthernet);
        return kExitFailed;
    }
    if (read.result != Eth2UsbRead::Record) {
        ShowMessage(QStringLiteral("The USB printer did not send its network settings."));
        return kExitFailed;
    }
    const QString mac = Eth2_RowTexts(*read.record)[kColMac];
    const Eth2NetRecord record =
        Eth2_TextToRecord(a.ip, a.subnet, a.gateway, mac, a.port, a.dhcp, kEth2SetUsb);
    const bool written = Eth2_UsbWriteRecord(nullptr, record);
    // A stop after the write tells a sent change apart from one that never went out.
    if (StopRequested())
        return Stopped(console, written ? QStringLiteral("the change was sent, not confirmed")
                                        : QLatin1String(kNotChanged));
    if (!written) {
        ShowMessage(QStringLiteral("The settings could not be written to the USB printer."));
        return kExitFailed;
    }
    Tell(Eth2Message::ChangeComplete);
    return kExitOk;
}

int SetUdp(const NetArgs &a, const CliConsole &console)
{
    // Checked again because Parse requires --mac only for an explicit --via udp, while a run
    // without --via can reach UDP through the firmware check.
    if (a.mac.isEmpty()) {
        ShowMessage(QStringLiteral("net set over UDP needs --mac"));
        return kExitUsage;
    }
    // The dialog changes a printer it has just listed; here the search comes
    // first too, so that a MAC two printers answer with is refused before
    // either is sent anything. A MAC nobody listed still gets its set: the
    // printer may hear it though its search answer was lost.
    const Eth2SearchResult search = SearchNetwork();
    if (search.stopped || StopRequested())
        return Stopped(console, QLatin1String(kNotChanged));
    if (!search.request.Sent()) {
        Tell(Eth2_NotSentText(search.request));
        return kExitFailed;
    }
    if (search.SharedMacs().contains(a.mac)) {
        Tell(Eth2_SharedMacText(a.mac));
        return kExitFailed;
    }

    const Eth2NetRecord record =
        Eth2_TextToRecord(a.ip, a.subnet, a.gateway, a.mac, a.port, a.dhcp, kEth2Set);
    Eth2ChangeExchange change(Eth2NetSettings::FromEnvironment());
    change.Prepare(
        [](Eth2SetupFailure failure) { ShowMessage(Eth2_SetupFailureText(failure, true)); });
    const Eth2ChangeResult result = change.Change(record);
    // The exchange is closed right after Change, before any result is examined, so every return
    // below leaves it closed.
    change.Close();
    // Stopped before the commit: the printer keeps its settings.
    if (result.stopped)
        return Stopped(console, QLatin1String(kNotChanged));
    // The set, the commit and the answer are checked in the order they are exchanged. An
    // unanswered change still fails even though both went out.
    if (!result.set.Sent()) {
        Tell(Eth2_NotSentText(result.set));
        return kExitFailed;
    }
    if (!result.commit.Sent()) {
        Tell(Eth2_NotSentText(result.commit));
        return kExitFailed;
    }
    if (!result.answered) {
        Tell(Eth2_UnconfirmedText(a.mac));
        return kExitFailed;
    }
    Tell(Eth2Message::ChangeComplete);
    return kExitOk;
}

} // namespace

// --via and its value, given separately or after '=', are skipped, and the first other word
// decides. Example: {"--via", "udp", "net", "search"} gives true, and {"--model", "2", "net"}
// gives false, because "--model" comes first.
bool IsNetCommand(const QStringList &words)
{
    for (int i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("--via")) {
            ++i;
            continue;
        }
        if (words[i].startsWith(QLatin1String("--via=")))
            continue;
        return words[i] == QLatin1String("net");
    }
    return false;
}

// Runs Parse only for its error text. An empty result means the words form a valid net command.
QString CheckNetArguments(const QStringList &words)
{
    QString error;
    Parse(words, &error);
    return error;
}

int RunNetCommand(const QStringList &words, const CliConsole &console)
{
    QString error;
    const NetArgs a = Parse(words, &error);
    // Parse errors return the usage status without any message; the text is obtained through
    // CheckNetArguments.
    if (!error.isEmpty())
        return kExitUsage;

    // The port range and --yes apply to set only, and both are checked before any USB or network
    // traffic.
    if (!a.search) {
        // Nothing is sent before the port check and the confirmation.
        if (!Eth2_PortInRange(a.port)) {
            Tell(Eth2Message::PortOutOfRange);
            return kExitUsage;
        }
        if (!a.yes) {
            const Eth2MessageText question = Eth2_MessageText(Eth2Message::ConfirmChange);
            ShowMessage(question.text + QStringLiteral(" (--yes answers it)"), MsgButtons::Ok,
                        MsgIcon::None, question.caption);
            return kExitUsage;
        }
    }

    Via via = a.via;
    if (via == Via::Dialog) {
        const std::optional<bool> usb = UsbPrinterReady();
        // A nullopt without a stop means the check has already shown its message. With a stop, the
        // code goes on to the stopped report below instead.
        if (!usb && !StopRequested())
            return kExitFailed;
        via = usb.value_or(false) ? Via::Usb : Via::Udp;
    }
    // A stop before or during the firmware check ends here. A search reports that nothing was
    // written, and a set reports that the settings were not changed.
    if (StopRequested())
        return Stopped(console,
                       a.search ? QLatin1String(kNothingWritten) : QLatin1String(kNotChanged));
    if (a.search)
        return via == Via::Usb ? SearchUsb(console, a.json) : SearchUdp(console, a.json);
    return via == Via::Usb ? SetUsb(a, console) : SetUdp(a, console);
}

const char *NetHelpText()
{
    return kNetHelp;
}
