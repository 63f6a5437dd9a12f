// printer-sim: a virtual PALDO-100 on TCP and on a pseudo-terminal.

#include "sim/SimFleet.h"
#include "sim/SimLog.h"
#include "sim/SimNetwork.h"
#include "sim/SimServer.h"
#include "sim/UsbTree.h"
#include "sim/VirtualPrinter.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Printed to stdout on --help, and to stderr before the failures for an unknown argument or a
// missing --state.
const char kUsage[] =
    "usage: printer-sim --state DIR [--tcp ADDR:PORT | --tcp off] [--pty LINK]\n"
    "                   [--model paldo-100|tamro10] [--idle-ms N] [--erase-ms N]\n"
    "                   [--nak-every N] [--usb-tree DIR2] [--asb] [--udp ADDR[:PORT]]\n"
    "                   [--firmware-version TEXT] [--verbose] [--count N]\n"
    "                   [--follow-network] [--usb-serial TEXT]\n"
    "\n"
    "A virtual receipt printer. It keeps its NV logos in DIR/nv/NNN.png, its logo\n"
    "values in DIR/logo-values.txt, writes every receipt to DIR/paper/NNNN.png and\n"
    "logs every command to DIR/sim.log. Its 2 MiB flash is DIR/flash.bin.\n"
    "\n"
    "  --state DIR      state folder (created when missing)\n"
    "  --tcp ADDR:PORT  listen for one connection after another (default\n"
    "                   127.0.0.1:6001; port 0 takes a free port; off: no TCP)\n"
    "  --pty LINK       also serve a pseudo-terminal, its slave linked at LINK\n"
    "  --model M        paldo-100 (576-dot paper, GS I 1 answers 0x20) or\n"
    "                   tamro10 (384-dot paper, 0x21)\n"
    "  --idle-ms N      a pty job ends after N ms without bytes (default 500;\n"
    "                   four times as long inside an unfinished command)\n"
    "  --erase-ms N     the flash loader on the pty answers an erase block after\n"
    "                   N ms (default 1000)\n"
    "  --nak-every N    the flash loader refuses every N-th data block once\n"
    "  --verbose        copy the log to stderr\n"
    "  --usb-tree DIR2  lay out a device tree in DIR2 (sys/ and dev/) in which the\n"
    "                   pty is the model's USB printer; prints the environment\n"
    "                   settings that point prtool at it (instead of --pty)\n"
    "  --usb-serial TEXT  the USB serial number of the --usb-tree printer\n"
    "  --asb            send a four-byte automatic status block before every\n"
    "                   setup answer until GS a 0 switches it off\n"
    "  --udp ADDR[:PORT] answer network searches and settings over UDP on ADDR\n"
    "                   (port 2918 unless given) and on the broadcast address\n"
    "  --firmware-version TEXT  what GS I A answers (default 1.11)\n"
    "  --follow-network after a network change, listen for TCP on the new address\n"
    "                   and data port, as a restarted printer does\n"
    "  --count N        N independent printers: state folders DIR/1..N, TCP ports\n"
    "                   counted up from the one given, UDP (with --udp) on the\n"
    "                   addresses counted up from ADDR; each has its own MAC\n"
    "\n"
    "The printer's configuration is kept in DIR/setup-MODEL.txt, its network\n"
    "settings (IP, mask, gateway, MAC, DHCP, data port) in DIR/network.txt; they\n"
    "are answered over UDP and over the USB stand-in (08 04 30 01 01, 08 04 32 23).\n"
    "\n"
    "Ready lines on stdout: \"printer-sim listening on ADDR:PORT\", \"pty at LINK\",\n"
    "then \"printer-sim ready\". Stops on SIGINT or SIGTERM.\n";

// Every setup error goes through here, so the process exits with 2 on bad options or a failed
// start, and with 0 after --help.
int Fail(const std::string &message)
{
    std::fprintf(stderr, "printer-sim: %s\n", message.c_str());
    return 2;
}

// Only plain digits pass, so an empty text, a sign or a space is refused; the nine-digit limit
// keeps atoi below the int range (999999999 fits). For example, "65536" with high 65535 fails, as
// does "-1".
bool ParseInt(const std::string &text, int low, int high, int *value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9)
        return false;
    const int v = std::atoi(text.c_str());
    if (v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string state;
    // Without --model the printer is the first entry of the model list.
    std::string model = prsim::Models().front().option;
    bool verbose = false;
    bool asb = false;
    std::string usbTree;
    std::string usbSerial;
    std::string udpAddress;
    // Used when --udp gives no port of its own.
    int udpPort = 2918;
    std::string firmwareVersion = "1.11";
    prsim::ServerOptions options;
    int count = 0;
    bool followNetwork = false;
    // What every printer of a fleet is given as it stands.
    std::vector<std::string> passOn;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not read it again; false when the option is the last argument.
        auto value = [&](std::string *out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--state") {
            if (!value(&state))
                return Fail("--state needs a folder");
        } else if (arg == "--tcp") {
            if (!value(&v))
                return Fail("--tcp needs ADDR:PORT");
            // "off" turns TCP off and skips the address check, so "--tcp off" cannot be mistaken
            // for an ADDR:PORT.
            if (v == "off") {
                options.tcp = false;
                continue;
            }
            const auto colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !ParseInt(v.substr(colon + 1), 0, 65535, &options.tcpPort))
                return Fail("--tcp wants ADDR:PORT, not " + v);
            options.tcp = true;
            options.tcpAddress = v.substr(0, colon);
        } else if (arg == "--pty") {
            if (!value(&options.ptyLink) || options.ptyLink.empty())
                return Fail("--pty needs a link path");
        } else if (arg == "--count") {
            // count stays 0 when --count is absent, and that 0 picks the single-printer path
            // below.
            if (!value(&v) || !ParseInt(v, 1, 254, &count))
                return Fail("--count needs a number of printers from 1 to 254");
        } else if (arg == "--model") {
            if (!value(&model) || !prsim::FindModel(model))
                return Fail("--model is paldo-100 or tamro10");
            // passOn holds the options that every fleet printer gets unchanged; the state folder,
            // TCP and UDP settings go into FleetOptions instead, and --pty, --usb-tree and
            // --usb-serial are never passed on.
            passOn.insert(passOn.end(), {arg, model});
        } else if (arg == "--nak-every") {
            if (!value(&v) || !ParseInt(v, 1, 1000000, &options.nakEvery))
                return Fail("--nak-every needs a number of blocks");
            passOn.insert(passOn.end(), {arg, v});
        } else if (arg == "--erase-ms") {
            if (!value(&v) || !ParseInt(v, 0, 600000, &options.eraseMs))
                return Fail("--erase-ms needs a number of milliseconds");
            passOn.insert(passOn.end(), {arg, v});
        } else if (arg == "--idle-ms") {
            if (!value(&v) || !ParseInt(v, 1, 600000, &options.idleMs))
                return Fail("--idle-ms needs a number of milliseconds");
            passOn.insert(passOn.end(), {arg, v});
        } else if (arg == "--usb-tree") {
            if (!value(&usbTree) || usbTree.empty())
                return Fail("--usb-tree needs a folder");
        } else if (arg == "--usb-serial") {
            if (!value(&usbSerial) || usbSerial.empty())
                return Fail("--usb-serial needs a text");
        } else if (arg == "--udp") {
            if (!value(&udpAddress) || udpAddress.empty())
                return Fail("--udp needs ADDR[:PORT]");
            const auto colon = udpAddress.rfind(':');
            if (colon != std::string::npos) {
                if (!ParseInt(udpAddress.substr(colon + 1), 1, 65535, &udpPort))
                    return Fail("--udp wants ADDR[:PORT], not " + udpAddress);
                udpAddress = udpAddress.substr(0, colon);
            }
        } else if (arg == "--firmware-version") {
            if (!value(&firmwareVersion))
                return Fail("--firmware-version needs a text");
            passOn.insert(passOn.end(), {arg, firmwareVersion});
        } else if (arg == "--follow-network") {
            followNetwork = true;
            passOn.push_back(arg);
        } else if (arg == "--asb") {
            asb = true;
            passOn.push_back(arg);
        } else if (arg == "--verbose") {
            verbose = true;
            passOn.push_back(arg);
        } else {
            std::fputs(kUsage, stderr);
            return Fail("unknown argument " + arg);
        }
    }
    // Everything the printer keeps lives under the state folder, so nothing can start without it.
    if (state.empty()) {
        std::fputs(kUsage, stderr);
        return Fail("--state DIR is required");
    }
    // With --count the options are handed to RunFleet along with this program's own path, and its
    // result becomes the exit status; nothing below runs in that case.
    if (count > 0) {
        if (!usbTree.empty() || !options.ptyLink.empty())
            return Fail("--count serves TCP and UDP only: no --pty or --usb-tree");
        prsim::FleetOptions fleet;
        fleet.count = count;
        fleet.state = state;
        fleet.tcp = options.tcp;
        fleet.tcpAddress = options.tcpAddress;
        fleet.tcpPort = options.tcpPort;
        fleet.udpAddress = udpAddress;
        fleet.udpPort = udpPort;
        fleet.passOn = passOn;
        return prsim::RunFleet(QCoreApplication::applicationFilePath().toStdString(), fleet);
    }
    // Both options end up in options.ptyLink, so only one of them may be given.
    if (!usbTree.empty() && !options.ptyLink.empty())
        return Fail("--usb-tree and --pty both want the pty; give one");
    prsim::UsbTree tree;
    // The tree's node link becomes the pty link and USB escapes are turned on. FindModel cannot
    // return null here, because the model was either checked with FindModel while parsing or taken
    // from the model list.
    if (!usbTree.empty()) {
        std::string why;
        if (!prsim::LayOutUsbTree(usbTree, *prsim::FindModel(model), &tree, &why, usbSerial))
            return Fail(why);
        options.ptyLink = tree.nodeLink;
        options.usbEscapes = true;
    }
    // At least one of TCP, a pty (given directly or through --usb-tree) or UDP must remain, or
    // there is nothing to listen on.
    if (!options.tcp && options.ptyLink.empty() && udpAddress.empty())
        return Fail("nothing to serve: --tcp off, no --pty and no --udp");

    // The folder is made absolute and then created along with any missing parents; every later
    // path is built from this dir.
    const QString dir = QDir(QString::fromLocal8Bit(state.c_str())).absolutePath();
    if (!QDir().mkpath(dir))
        return Fail("cannot create " + state);
    prsim::SimLog log;
    QString error;
    // The log is opened before the printer is made, because the printer, network and server all
    // write to it; with --verbose each line is also copied to stderr.
    if (!log.Open(QDir(dir).filePath(QStringLiteral("sim.log")), &error))
        return Fail(error.toStdString());
    if (verbose)
        log.Echo(stderr);

    // Start creates the state folders and loads the NV memory, logo values and paper numbering; if
    // it fails, the reason is in error.
    prsim::VirtualPrinter printer(dir, *prsim::FindModel(model), log);
    if (!printer.Start(&error))
        return Fail(error.toStdString());
    // --asb only sets the starting state; GS a 0 from the host can still switch the status block
    // off.
    printer.Setup().SetAutoStatus(asb);
    printer.SetFirmwareVersion(firmwareVersion);
    // The network settings are loaded even without --udp, because the USB commands answer from
    // them; a failed load ends the run with its reason.
    prsim::SimNetwork network(dir.toStdString(), *prsim::FindModel(model), log);
    {
        std::string why;
        if (!network.Load(udpAddress, &why))
            return Fail(why);
    }
    // printer and network are both locals of main, so the pointer stays valid until server.Run
    // returns.
    printer.SetNetwork(&network);
    prsim::SimUdp udp(network, log);
    if (!udpAddress.empty()) {
        std::string why;
        if (!udp.Open(udpAddress, udpPort, &why))
            return Fail(why);
    }
    // These export lines let a shell point prtool at the laid-out tree; the flush makes sure they
    // reach a reader before the server starts blocking.
    if (!usbTree.empty()) {
        std::printf("export PRTOOL_SYSFS_ROOT='%s'\nexport PRTOOL_DEV_ROOT='%s'\n",
                    tree.sysRoot.c_str(), tree.devRoot.c_str());
        std::fflush(stdout);
    }

    std::string why;
    // The signal handlers are installed before the server opens, so SIGINT or SIGTERM during
    // startup is handled as well.
    if (!prsim::InstallStopSignals(&why))
        return Fail(why);
    prsim::SimServer server(printer, log, options);
    if (!udpAddress.empty())
        server.SetUdp(&udp);
    // Only with TCP on: after each applied network change the listener moves to the new IP text
    // and data port. The lambda captures server and network by reference, which holds because both
    // outlive Run.
    if (followNetwork && options.tcp)
        network.OnApplied([&] { server.MoveTcp(network.IpText(), network.DataPort()); });
    // An open failure goes to sim.log as well as to stderr.
    if (!server.Open(&why)) {
        log.Write(why);
        return Fail(why);
    }
    // Run blocks until it stops, and its result becomes the exit status.
    return server.Run();
}
