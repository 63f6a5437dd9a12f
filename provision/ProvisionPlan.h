#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A provisioning plan: the printers of a shop and what each is to be brought
// to. Read from a TOML file whose [defaults] table gives what every
// [[printer]] gets unless its own table says otherwise.

// The new network settings of a printer found by its MAC.
struct PlanNetwork {
    QString ip;
    QString subnet;
    QString gateway;
    int port = 9100;
    bool dhcp = false;
};

struct PlanFirmware {
    QString file; // absolute
    QString area;
};

// One printer's entry with the defaults applied.
struct PlanPrinter {
    QString name;
    int line = 0; // of its [[printer]] header

    QString device;
    // The connection options of prtool-cli, as its command line spells them
    // ("--ip", "192.168.0.9"), in the plan's order.
    std::vector<std::pair<QString, QString>> connection;
    // The TCP address the printer is reached at, "" for a local port.
    QString ip;
    int tcpPort = 0;
    QString port; // a local port name ("USB", "/dev/ttyS0"), "" for the network
    // Without port: the serial or parallel port the device's interface
    // implies, as the plan was read ("" when none is present, and for the
    // USB printer, whose device node is found when it is reached).
    QString impliedPort;

    QString mac; // "" unless the printer is found by its MAC
    std::optional<PlanNetwork> network;

    QStringList logos; // absolute paths, stored as NV logos 1..n
    // Of each logo as the check of the plan converted it, in order: the
    // SHA-256 of its block header (its size) and raster, what the upload
    // sends for it.
    QList<QByteArray> logoDigests;
    int threshold = 128;
    bool dither = true; // false: logo upload --no-dither
    bool centre = false;
    std::optional<int> topLogo; // 0 none
    std::optional<int> bottomLogo;
    // test-receipt = true prints the sample receipt when another step of
    // the printer changed something, "always" (testReceiptAlways) on every
    // run.
    bool testReceipt = false;
    bool testReceiptAlways = false;
    std::optional<PlanFirmware> firmware;
    // NAME=VALUE of `prtool-cli setup set`, in name order.
    std::vector<std::pair<QString, QString>> setup;

    // The steps this entry asks for, in the order they run.
    QStringList Steps() const;
    // Where the printer is reached: "IP:PORT", or the port name.
    QString Address() const;
};

struct Plan {
    QString path;   // absolute
    QString folder; // what relative file names in it are relative to
    std::vector<PlanPrinter> printers;
};

// A check the command line makes of the same values: the prtool-cli argument
// list of a step, and why the program would refuse it ("" when it takes it).
using CommandCheck = std::function<QString(const QStringList &arguments)>;

struct PlanParse {
    Plan plan;
    // "FILE:LINE: what is wrong", one per fault found; empty when the plan
    // can be run.
    QStringList errors;
    bool Ok() const { return errors.isEmpty(); }
};

// Reads and checks the whole plan: TOML syntax, unknown keys and values of
// the wrong type (with their line), every step's values through check (the
// command line's own checks), the device names, every image (decoded and
// converted once for all printers that share it with the same conversion),
// every firmware file, and duplicate names, addresses and MACs. Nothing is
// sent to any printer.
PlanParse ReadPlan(const QString &path, const CommandCheck &check);

// The prtool-cli arguments that reach the printer (device and connection).
QStringList ConnectionArguments(const PlanPrinter &printer);
// The arguments of each printer step, after the connection's.
QStringList LogoUploadArguments(const PlanPrinter &printer);
QStringList LogoSetArguments(const PlanPrinter &printer);
QStringList FirmwareArguments(const PlanPrinter &printer);
QStringList SetupSetArguments(const std::vector<std::pair<QString, QString>> &values);
QStringList NetSetArguments(const QString &mac, const PlanNetwork &network);
