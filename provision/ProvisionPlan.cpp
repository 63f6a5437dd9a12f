/*
 * Reads a TOML provisioning plan into a PlanParse: a [defaults] table whose keys any [[printer]]
 * table may override, and a list of printer entries. Read parses the file, checks the keys of
 * every table, then reads each entry through ReadPrinter, where values are looked up in the
 * entry's own table first and then in the defaults. It then collects what identifies each entry
 * and reports entries that reach the same printer or port. Errors are gathered as "file:line:
 * text" strings with repeats dropped, and any error leaves the plan with no printers. The free
 * functions at the end build the command lines of each step, and the optional CommandCheck is
 * given those lines so the command line's own refusals are reported at the plan's lines.
 */
#include "provision/ProvisionPlan.h"

#include "core/PrinterModels.h"
#include "firmware/jobs/FirmwareFile.h"
#include "firmware/protocol/FirmwareImage.h"
#include "logo/jobs/LogoList.h"
#include "logo/jobs/UploadJob.h"
#include "logo/protocol/Bmp2NV.h"
#include "logo/protocol/NvCommands.h"
#include "ports/ConnectionRules.h"
#include "ports/PortKind.h"
#include "provision/LocalPrinters.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <toml++/toml.h>

#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include <arpa/inet.h>

namespace {

// The keys a [defaults] table and a [[printer]] table may both hold.
const std::set<std::string_view> kSharedKeys = {
    "device",      "logos",        "threshold", "dither",    "centre", "top-logo",
    "bottom-logo", "test-receipt", "firmware",  "setup",     "port",   "baud",
    "parity",      "data-bits",    "flow",      "stop-bits", "model",  "tcp-port",
};
// The keys only a printer's own table may hold: what tells one printer from
// another.
const std::set<std::string_view> kPrinterKeys = {"name", "ip", "mac", "network"};

// The connection options of prtool-cli that a plan can give, in the order
// they are passed on.
const char *const kConnectionKeys[] = {"port", "baud",      "parity", "data-bits",
                                       "flow", "stop-bits", "model"};

// The line a value starts on in the plan file. Every error about a value is placed there.
int LineOf(const toml::node &node)
{
    return static_cast<int>(node.source().begin.line);
}

// The line of a key itself, used when the fault is the key (unknown or misplaced) rather than its
// value.
int LineOf(const toml::key &key)
{
    return static_cast<int>(key.source().begin.line);
}

// toml++ hands out UTF-8 string views that need not end in a null, so the length is passed
// explicitly.
QString Q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The effective value of a key: the printer's own, else the defaults'.
struct Lookup {
    // Pointed at each printer's own table by ReadPrinter before any lookup for that printer, and
    // left pointing at the last one read.
    const toml::table *own = nullptr;
    // Set once in Read, and only when [defaults] is a table; stays null otherwise, so Get then
    // sees only the printer's own values.
    const toml::table *defaults = nullptr;

    // A printer's own value wholly replaces the defaults' value, tables included; only setup is
    // merged name by name, and that is done in ReadPrinter. Returns null when neither table holds
    // the key.
    const toml::node *Get(std::string_view key) const
    {
        if (own) {
            if (const toml::node *n = own->get(key))
                return n;
        }
        return defaults ? defaults->get(key) : nullptr;
    }
    // Whether the key's value is the defaults' (so an error in it is told
    // once, at its line there, not once per printer).
    bool FromDefaults(std::string_view key) const
    {
        // Example: device given only in [defaults] gives true; device given in both tables, or in
        // neither, gives false.
        return !(own && own->get(key)) && defaults && defaults->get(key);
    }
};

// Holds the state of reading one plan file. Its fault count and conversion caches are never reset,
// so one reader reads one plan.
class PlanReader {
public:
    PlanReader(const QString &path, const CommandCheck &check) : m_check(check)
    {
        const QFileInfo info(path);
        // The folder is the base for relative logo and firmware file names (see File).
        m_result.plan.path = info.absoluteFilePath();
        m_result.plan.folder = info.absolutePath();
        m_file = path;
    }

    PlanParse Read();

private:
    // An error is told once: the same fault of a value in [defaults] found
    // again for the next printer is not repeated. Every call counts as a
    // fault of the printer being read.
    void Error(int line, const QString &text)
    {
        // Counted even when the text is a repeat and is not stored again. This lets ReadPrinter
        // see a fault for every printer whose shared default value is bad.
        ++m_faults;
        const QString error = QStringLiteral("%1:%2: %3").arg(m_file).arg(line).arg(text);
        // Example: a bad threshold in [defaults] gives the same "plan.toml:4: ..." text for every
        // printer, and only the first copy is kept.
        if (!m_result.errors.contains(error))
            m_result.errors << error;
    }
    void CheckKeys(const toml::table &table, bool printer);
    void CheckSetupKeys(const toml::table &setup, const QString &where);
    bool ReadPrinter(const toml::table &own, int line, PlanPrinter &p);
    std::optional<QString> String(const toml::node *n, std::string_view key);
    std::optional<int> Integer(const toml::node *n, std::string_view key, int low, int high);
    std::optional<bool> Boolean(const toml::node *n, std::string_view key);
    QString File(const QString &name) const
    {
        // Relative names resolve against the plan's folder, not the working folder. Absolute names
        // stay as they are.
        return QDir(m_result.plan.folder).absoluteFilePath(name);
    }
    // A fault of a printer's value given by key (and alsoKey, when the fault
    // is of both): at the key's line; told once for all printers when the
    // value is the defaults', else with the printer's name; at the printer's
    // line when no key gives it.
    void ErrorAt(const PlanPrinter &p, std::string_view key, std::string_view alsoKey,
                 const QString &text);
    void CheckCommand(const PlanPrinter &p, std::string_view key, const QStringList &words);
    void CheckImages(PlanPrinter &p, int line);
    void CheckFirmware(const PlanPrinter &p);

public:
    // What tells a printer entry from the others: its name, MAC, addresses
    // and the port it reaches. key compares; shown names it in an error;
    // line is where it is given, shared when [defaults] gives it.
    struct Identity {
        QString key;
        QString shown;
        int line = 0;
        bool shared = false;
    };

private:
    // Also sets the port a device without one implies (impliedPort).
    std::vector<Identity> Identities(PlanPrinter &p);
    // Two entries that are one printer or port, each told once.
    void CheckDuplicates(const std::vector<std::vector<Identity>> &identities);

    // Held by reference, so the callable has to outlive the reader. When it is empty, all
    // command-line checks are skipped.
    const CommandCheck &m_check;
    QString m_file;
    PlanParse m_result;
    // ReadPrinter compares this before and after reading a printer to tell whether that printer
    // had a fault.
    int m_faults = 0;
    Lookup m_lookup;
    // Conversions already made: the file, threshold, centring, dithering and
    // logo width, with what the conversion gave (raster bytes, or -1 and why).
    std::map<std::tuple<QString, int, bool, bool, int>, std::pair<int, QString>> m_converted;
    // Firmware file path to the error text of its check, empty when the file passed. Each file is
    // read once.
    std::map<QString, QString> m_firmwareChecked;
    // The digest of each conversion made (RasterDigest), by the same key.
    std::map<std::tuple<QString, int, bool, bool, int>, QByteArray> m_digests;
};

// What the upload sends for a converted logo: its block header (the size)
// and its raster, as one SHA-256. A change of the file or of the conversion
// (threshold, dithering, centring, width) changes it.
QByteArray RasterDigest(const CBmp2NV &conv)
{
    // The header goes in before the raster, so the same raster at another width or height gives
    // another digest.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(NvImageBlockHeader(conv.m_nWidthNV, conv.m_nHeightNV));
    // Bounded by the buffer's size, so a data length larger than the buffer never reads past it.
    const auto length = std::min<qsizetype>(conv.m_nDataLen, qsizetype(conv.m_byNVData.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(conv.m_byNVData.data()), length));
    return hash.result();
}

// An absent key gives nullopt with no error, and a wrong type gives nullopt after an error.
// Callers check the node itself to tell the two apart.
std::optional<QString> PlanReader::String(const toml::node *n, std::string_view key)
{
    if (!n)
        return std::nullopt;
    if (const auto *s = n->as_string())
        return Q(s->get());
    Error(LineOf(*n), QStringLiteral("%1 must be a string").arg(Q(key)));
    return std::nullopt;
}

// Bounds are inclusive. The value is compared as 64 bits before narrowing, so tcp-port = 70000 is
// reported as not in 1..65535 rather than wrapped.
std::optional<int> PlanReader::Integer(const toml::node *n, std::string_view key, int low, int high)
{
    if (!n)
        return std::nullopt;
    const auto *i = n->as_integer();
    if (!i) {
        Error(LineOf(*n), QStringLiteral("%1 must be a whole number").arg(Q(key)));
        return std::nullopt;
    }
    const std::int64_t v = i->get();
    if (v < low || v > high) {
        Error(LineOf(*n),
              QStringLiteral("%1 = %2 is not in %3..%4").arg(Q(key)).arg(v).arg(low).arg(high));
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// A string such as "true" is refused; only a TOML boolean is accepted.
std::optional<bool> PlanReader::Boolean(const toml::node *n, std::string_view key)
{
    if (!n)
        return std::nullopt;
    if (const auto *b = n->as_boolean())
        return b->get();
    Error(LineOf(*n), QStringLiteral("%1 must be true or false").arg(Q(key)));
    return std::nullopt;
}

// Checks only which keys appear and the shape of the nested tables. Values are checked later, in
// ReadPrinter, for each printer.
void PlanReader::CheckKeys(const toml::table &table, bool printer)
{
    for (const auto &[key, node] : table) {
        const std::string_view k = key.str();
        // name, ip, mac and network pass only in a printer's table. In [defaults] they get their
        // own error, which says where they belong.
        if (kSharedKeys.count(k) || (printer && kPrinterKeys.count(k)))
            continue;
        if (printer)
            Error(LineOf(key), QStringLiteral("unknown key '%1' in [[printer]]").arg(Q(k)));
        else if (kPrinterKeys.count(k))
            Error(LineOf(key), QStringLiteral("'%1' is each printer's own: give it in its "
                                              "[[printer]] table")
                                   .arg(Q(k)));
        else
            Error(LineOf(key), QStringLiteral("unknown key '%1' in [defaults]").arg(Q(k)));
    }
    // setup is checked where it is written, so a faulty setting in [defaults] is checked once, not
    // once per printer.
    if (const toml::node *setup = table.get("setup")) {
        if (const auto *t = setup->as_table())
            CheckSetupKeys(*t, printer ? QStringLiteral("[printer.setup]")
                                       : QStringLiteral("[defaults.setup]"));
        else
            Error(LineOf(*setup), QStringLiteral("setup must be a table of NAME = VALUE"));
    }
    if (const toml::node *fw = table.get("firmware")) {
        if (const auto *t = fw->as_table()) {
            for (const auto &[key, node] : *t) {
                if (key.str() != "file" && key.str() != "area")
                    Error(LineOf(key), QStringLiteral("unknown key '%1' in firmware (file, area)")
                                           .arg(Q(key.str())));
            }
        } else {
            Error(LineOf(*fw),
                  QStringLiteral("firmware must be a table { file = ..., area = ... }"));
        }
    }
    // Only a printer's table is looked at: network in [defaults] has already been reported as a
    // printer's own key.
    if (const toml::node *net = printer ? table.get("network") : nullptr) {
        if (const auto *t = net->as_table()) {
            static const std::set<std::string_view> keys = {"ip", "subnet", "gateway", "port",
                                                            "dhcp"};
            for (const auto &[key, node] : *t) {
                if (!keys.count(key.str()))
                    Error(LineOf(key), QStringLiteral("unknown key '%1' in network (ip, subnet, "
                                                      "gateway, port, dhcp)")
                                           .arg(Q(key.str())));
            }
        } else {
            Error(LineOf(*net), QStringLiteral("network must be a table { ip = ..., ... }"));
        }
    }
}

// A setup value as prtool-cli setup set spells it: numbers in decimal,
// true/false as on/off.
std::optional<QString> SetupText(const toml::node &node)
{
    // Example: baud = 9600 gives "9600" and cut = true gives "on". Floats, arrays and tables give
    // nullopt and are refused by CheckSetupKeys.
    if (const auto *s = node.as_string())
        return Q(s->get());
    if (const auto *i = node.as_integer())
        return QString::number(i->get());
    if (const auto *b = node.as_boolean())
        return b->get() ? QStringLiteral("on") : QStringLiteral("off");
    return std::nullopt;
}

void PlanReader::CheckSetupKeys(const toml::table &setup, const QString &where)
{
    for (const auto &[key, node] : setup) {
        // A value of another type is reported and not passed to the check.
        const std::optional<QString> text = SetupText(node);
        if (!text) {
            Error(LineOf(node), QStringLiteral("%1 %2: a setting is a string, a number or "
                                               "true/false")
                                    .arg(where, Q(key.str())));
            continue;
        }
        // Checked alone so that a refusal names its own line.
        if (m_check) {
            // Example: name = "x" under setup is checked as the words setup set name=x.
            const QString why = m_check({QStringLiteral("setup"), QStringLiteral("set"),
                                         QStringLiteral("%1=%2").arg(Q(key.str()), *text)});
            if (!why.isEmpty())
                Error(LineOf(node), why);
        }
    }
}

// Fills p from its own table and the defaults. It returns whether the printer read without fault.
// The command-line, logo, image and firmware checks run only when the plain values had no fault,
// so they can rely on those values.
bool PlanReader::ReadPrinter(const toml::table &own, int line, PlanPrinter &p)
{
    // Set before any lookup, because every Get for this printer goes through it.
    m_lookup.own = &own;
    const int faultsBefore = m_faults;
    p.line = line;

    // There are three outcomes: a non-blank name is kept trimmed; a missing name is reported at
    // the table's line; a blank string is reported at the name's line. A wrong type is reported by
    // String alone.
    if (const auto name = String(own.get("name"), "name"); name && !name->trimmed().isEmpty())
        p.name = name->trimmed();
    else if (!own.get("name"))
        Error(line, QStringLiteral("a printer needs a name"));
    else if (name)
        Error(LineOf(*own.get("name")), QStringLiteral("a printer's name cannot be empty"));

    // A missing device, or one that is not a string, falls back to a fixed device name, so the
    // later checks always have one.
    p.device = String(m_lookup.Get("device"), "device").value_or(QStringLiteral("PALDO-100 U-II"));
    // The device counts only if its name maps to a known family and to an interface.
    if (DeviceFamily(p.device) == 0 || DeviceInterfaceOf(p.device) == kIfNone) {
        const toml::node *n = m_lookup.Get("device");
        Error(n ? LineOf(*n) : line, QStringLiteral("'%1' is not a device name").arg(p.device));
    }

    // Each key found becomes an "--key value" pair in kConnectionKeys order. Strings and numbers
    // are taken, and numbers are written in decimal.
    for (const char *key : kConnectionKeys) {
        const toml::node *n = m_lookup.Get(key);
        if (!n)
            continue;
        if (const auto *s = n->as_string())
            p.connection.emplace_back(QStringLiteral("--%1").arg(QLatin1String(key)), Q(s->get()));
        else if (const auto *i = n->as_integer())
            p.connection.emplace_back(QStringLiteral("--%1").arg(QLatin1String(key)),
                                      QString::number(i->get()));
        else
            Error(LineOf(*n),
                  QStringLiteral("%1 must be a string or a number").arg(QLatin1String(key)));
        // The port is also kept on its own, because it decides how the printer is reached and what
        // identifies it.
        if (std::string_view(key) == "port")
            p.port = String(n, key).value_or(QString());
        // Each option checked alone, so that a refusal names its own line.
        if (m_check && !p.connection.empty() &&
            p.connection.back().first == QStringLiteral("--%1").arg(QLatin1String(key)) &&
            DeviceFamily(p.device) != 0 && DeviceInterfaceOf(p.device) != kIfNone) {
            // The option is checked together with the device and a plain logo test command. The
            // pair has to be the one just added for this key, and the device has to be known, or
            // the check would only repeat errors already told.
            const QString why = m_check({QStringLiteral("--device"), p.device,
                                         p.connection.back().first, p.connection.back().second,
                                         QStringLiteral("logo"), QStringLiteral("test")});
            if (!why.isEmpty())
                ErrorAt(p, key, "device", why);
        }
    }

    // ip and mac are read only from the printer's own table; they are not shared keys.
    const toml::node *ipNode = own.get("ip");
    const toml::node *macNode = own.get("mac");
    if (const auto ip = String(ipNode, "ip")) {
        in_addr address{};
        // inet_pton returns 1 only for a dotted IPv4 address. The text is kept even when refused,
        // and the fault stops the printer from being used.
        if (::inet_pton(AF_INET, ip->toLatin1().constData(), &address) != 1)
            Error(LineOf(*ipNode), QStringLiteral("ip '%1' is not an IPv4 address").arg(*ip));
        p.ip = *ip;
    }
    // Falls back to 9100 when tcp-port is absent or out of range.
    if (const auto port = Integer(m_lookup.Get("tcp-port"), "tcp-port", 1, 65535))
        p.tcpPort = *port;
    else
        p.tcpPort = 9100;
    if (const auto mac = String(macNode, "mac")) {
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
        if (!form.match(*mac).hasMatch())
            Error(LineOf(*macNode),
                  QStringLiteral("mac '%1' is not six hexadecimal pairs").arg(*mac));
        // Example: "00-1a-2b-3c-4d-5e" becomes "00:1A:2B:3C:4D:5E", so one MAC spelled two ways is
        // one identity in CheckDuplicates.
        p.mac = mac->toUpper().replace(QLatin1Char('-'), QLatin1Char(':'));
    }
    const bool networkDevice =
        DeviceInterfaceOf(p.device) == kIfEthernet || DeviceInterfaceOf(p.device) == kIfWlan;
    // A port excludes ip and mac. A network device without a port needs exactly one of ip or mac.
    // Any other device takes ip or mac only through a port.
    if (!p.port.isEmpty() && (ipNode || macNode))
        Error(line, QStringLiteral("a printer is reached either by port or by ip/mac, not both"));
    if (ipNode && macNode)
        Error(line, QStringLiteral("a printer is given by ip or by mac, not both"));
    if (p.port.isEmpty() && networkDevice && !ipNode && !macNode)
        Error(line, QStringLiteral("a network printer needs ip (where it is now) or mac (to "
                                   "find it)"));
    if (p.port.isEmpty() && !networkDevice && (ipNode || macNode))
        Error(line, QStringLiteral("'%1' is not a network printer: give port, or a device "
                                   "reached over the network")
                        .arg(p.device));

    // A network value that is not a table has already been reported by CheckKeys and is skipped
    // here.
    if (const toml::node *net = own.get("network"); net && net->as_table()) {
        const toml::table &t = *net->as_table();
        PlanNetwork n;
        // The new settings need the MAC, so a network table without one is refused.
        if (!macNode)
            Error(LineOf(*net), QStringLiteral("network needs the printer's mac: the new "
                                               "settings are sent to the printer by its MAC"));
        // A missing address is reported at the network table's line. A wrong type is reported by
        // String at the value's own line.
        const auto address = [&](std::string_view key, QString &out) {
            const auto text = String(t.get(key), key);
            if (!text) {
                if (!t.get(key))
                    Error(LineOf(*net), QStringLiteral("network needs %1").arg(Q(key)));
                return;
            }
            out = *text;
        };
        address("ip", n.ip);
        address("subnet", n.subnet);
        address("gateway", n.gateway);
        // port and dhcp are optional; when absent, PlanNetwork keeps its own values.
        if (const auto port = Integer(t.get("port"), "network port", 1, 65535))
            n.port = *port;
        if (const auto dhcp = Boolean(t.get("dhcp"), "dhcp"))
            n.dhcp = *dhcp;
        p.network = n;
    }

    // Each name is resolved against the plan's folder. Items that are not strings are reported one
    // by one.
    if (const toml::node *logos = m_lookup.Get("logos")) {
        if (const auto *a = logos->as_array()) {
            for (const toml::node &item : *a) {
                if (const auto *s = item.as_string())
                    p.logos << File(Q(s->get()));
                else
                    Error(LineOf(item), QStringLiteral("logos holds file names"));
            }
        } else {
            Error(LineOf(*logos), QStringLiteral("logos must be a list of file names"));
        }
    }
    // threshold, dither and centre keep PlanPrinter's values when they are absent or faulty.
    if (const auto t = Integer(m_lookup.Get("threshold"), "threshold", 0, 255))
        p.threshold = *t;
    if (const auto dither = Boolean(m_lookup.Get("dither"), "dither"))
        p.dither = *dither;
    if (const auto c = Boolean(m_lookup.Get("centre"), "centre"))
        p.centre = *c;
    // nullopt when absent or out of range. Steps then leaves out logo-set unless the other one is
    // given.
    p.topLogo = Integer(m_lookup.Get("top-logo"), "top-logo", 0, 255);
    p.bottomLogo = Integer(m_lookup.Get("bottom-logo"), "bottom-logo", 0, 255);
    // Accepted values are true, false, or "always", which also sets testReceiptAlways. Any other
    // string or type is refused.
    if (const toml::node *r = m_lookup.Get("test-receipt")) {
        const auto *word = r->as_string();
        if (r->as_boolean())
            p.testReceipt = r->as_boolean()->get();
        else if (word && word->get() == "always")
            p.testReceipt = p.testReceiptAlways = true;
        else
            Error(LineOf(*r), QStringLiteral("test-receipt must be true (when something "
                                             "changed), false or \"always\""));
    }

    // A firmware value that is not a table has already been reported by CheckKeys.
    if (const toml::node *fw = m_lookup.Get("firmware"); fw && fw->as_table()) {
        const toml::table &t = *fw->as_table();
        PlanFirmware f;
        if (const auto file = String(t.get("file"), "firmware file"))
            f.file = File(*file);
        else if (!t.get("file"))
            Error(LineOf(*fw), QStringLiteral("firmware needs file"));
        if (const auto area = String(t.get("area"), "firmware area"))
            f.area = *area;
        else if (!t.get("area"))
            Error(LineOf(*fw), QStringLiteral("firmware needs area"));
        p.firmware = f;
    }

    // The printer's settings over the defaults', one value per name.
    std::map<QString, QString> setup;
    // The defaults go first, so a printer's own setting of the same name overwrites theirs.
    // Example: defaults baud=9600 and own baud=19200 give 19200, while other default settings
    // remain. The map also puts the settings in name order.
    for (const toml::table *t : {m_lookup.defaults, &own}) {
        const toml::node *s = t ? t->get("setup") : nullptr;
        if (!s || !s->as_table())
            continue;
        for (const auto &[key, node] : *s->as_table()) {
            if (const auto text = SetupText(node))
                setup[Q(key.str())] = *text;
        }
    }
    // Settings with a type SetupText refuses are left out; CheckSetupKeys has reported them
    // already.
    p.setup.assign(setup.begin(), setup.end());

    // Any fault so far stops here, so the command lines below are built only from valid values.
    if (m_faults != faultsBefore)
        return false;

    // The whole of every step through the command line's own checks, told
    // at the line of the key that gives the step.
    CheckCommand(p, {}, {QStringLiteral("logo"), QStringLiteral("test")});
    if (!p.logos.isEmpty())
        CheckCommand(p, "logos", LogoUploadArguments(p));
    // The error is placed at top-logo when it is given, else at bottom-logo.
    if (p.topLogo || p.bottomLogo)
        CheckCommand(p, p.topLogo ? "top-logo" : "bottom-logo", LogoSetArguments(p));
    if (p.firmware)
        CheckCommand(p, "firmware", FirmwareArguments(p));
    if (!p.setup.empty())
        CheckCommand(p, "setup", SetupSetArguments(p.setup));
    // A logo value names one of the logos the plan stores; without logos in
    // the plan it names one the printer holds already.
    if (!p.logos.isEmpty()) {
        for (const auto &[key, number] :
             {std::make_pair("top-logo", p.topLogo), std::make_pair("bottom-logo", p.bottomLogo)}) {
            // Example: two logo files with top-logo = 3 is refused, while 0 ("none"), 1 and 2
            // pass. Without logos in the plan, any number up to 255 passes.
            if (number && *number > p.logos.size())
                ErrorAt(p, key, "logos",
                        QStringLiteral("%1 = %2, but the plan stores %3 logo%4 (1..%3, 0 for none)")
                            .arg(QLatin1String(key))
                            .arg(*number)
                            .arg(p.logos.size())
                            .arg(p.logos.size() == 1 ? QString() : QStringLiteral("s")));
        }
    }
    // Checked without the connection options: the network step goes over UDP by MAC.
    if (p.network && m_check) {
        const QString why = m_check(NetSetArguments(p.mac, *p.network));
        if (!why.isEmpty())
            Error(LineOf(*own.get("network")), QStringLiteral("network: %1").arg(why));
    }
    CheckImages(p, line);
    if (p.firmware)
        CheckFirmware(p);
    // True only when none of the steps above added a fault.
    return m_faults == faultsBefore;
}

// Example: a bad port from [defaults] with the device also from [defaults] is told once at the
// port's line. The same port with the printer's own device is told per printer, with the printer's
// name.
void PlanReader::ErrorAt(const PlanPrinter &p, std::string_view key, std::string_view alsoKey,
                         const QString &text)
{
    // An empty key gives no node, so the error falls to the printer's line with its name.
    const toml::node *n = key.empty() ? nullptr : m_lookup.Get(key);
    const bool shared =
        n && m_lookup.FromDefaults(key) &&
        (alsoKey.empty() || !m_lookup.Get(alsoKey) || m_lookup.FromDefaults(alsoKey));
    if (shared)
        Error(LineOf(*n), text);
    else
        Error(n ? LineOf(*n) : p.line, QStringLiteral("printer \"%1\": %2").arg(p.name, text));
}

// The step's words follow the connection options, so each command is checked as it would run
// against this printer.
void PlanReader::CheckCommand(const PlanPrinter &p, std::string_view key, const QStringList &words)
{
    if (!m_check)
        return;
    const QString why = m_check(ConnectionArguments(p) + words);
    if (!why.isEmpty())
        ErrorAt(p, key, {}, why);
}

// Converts every logo file as the upload would and checks the count, readability and total size
// against the limits. It also records each logo's digest in p.logoDigests, in list order.
void PlanReader::CheckImages(PlanPrinter &p, int line)
{
    if (p.logos.isEmpty())
        return;
    if (p.logos.size() > kMaxLogoFiles) {
        ErrorAt(p, "logos", {},
                QStringLiteral("%1 logos, at most %2").arg(p.logos.size()).arg(kMaxLogoFiles));
        return;
    }
    // The model decides the conversion's width and the NV memory limit.
    const int model = ModelIndexOf(p.device);
    long total = 0;
    bool good = true;
    for (const QString &path : std::as_const(p.logos)) {
        // Called again for every file, before g_nMaxWidth is read into the cache key and before
        // g_nThreshold is set below.
        SetLogoDefaults(model);
        const auto key = std::make_tuple(path, p.threshold, p.centre, p.dither, g_nMaxWidth);
        auto it = m_converted.find(key);
        if (it == m_converted.end()) {
            // Stays at -1, with the reason, unless the image loads and converts.
            std::pair<int, QString> outcome{-1, QString()};
            if (!QFileInfo(path).isFile()) {
                outcome.second = QStringLiteral("cannot read %1").arg(path);
            } else {
                // The conversion reads the threshold from this global, not from an argument.
                g_nThreshold = p.threshold;
                CBmp2NV conv;
                ImageCheck check;
                if (!conv.LoadImageFile(path, &check)) {
                    outcome.second = ImageRefusedText(path, check);
                } else {
                    conv.MakeNVRaster(p.centre, p.dither);
                    // The byte count of the raster. It is what the total below sums up.
                    outcome.first = conv.m_nDataLen;
                    m_digests[key] = RasterDigest(conv);
                }
            }
            it = m_converted.emplace(key, outcome).first;
        }
        if (it->second.first < 0) {
            // At the file's own line in the list, once when the list is the
            // defaults' and the conversion the same for all.
            const toml::node *list = m_lookup.Get("logos");
            const toml::array *items = list ? list->as_array() : nullptr;
            // The loop walks p.logos by reference, so the address gives the index. ReadPrinter
            // returns before this on any fault, so every item of the logos array was a string and
            // the array lines up with p.logos index for index.
            const qsizetype index = &path - p.logos.constData();
            const int itemLine = items && index < static_cast<qsizetype>(items->size())
                                     ? LineOf(*items->get(static_cast<size_t>(index)))
                                     : line;
            if (m_lookup.FromDefaults("logos"))
                Error(itemLine, it->second.second);
            else
                Error(itemLine,
                      QStringLiteral("printer \"%1\": %2").arg(p.name, it->second.second));
            good = false;
            continue;
        }
        // Example: two rasters of 40000 and 30000 bytes give a total of 70008.
        total += it->second.first + 4; // each block's size header
        // Only reached for conversions that succeeded, so the cache holds a digest for this key.
        p.logoDigests << m_digests[key];
    }
    if (!good)
        return;
    // The limit the upload applies: the model's NV graphic memory where it
    // is smaller than what the logo list may fill (the PALDO-100's 128
    // KByte), else the list's own 384 KByte.
    if (total > static_cast<long>(kLogoMaxKB) * 1024 ||
        NeedsNvNotice(model, FormatKByte(total, kLogoMaxKB))) {
        // Rounded up: 131073 bytes gives 129 KByte.
        const long needKB = total / 1024 + (total % 1024 != 0 ? 1 : 0);
        const int nvKB = NvKBOf(model);
        const QString prefix = QString::fromLatin1(ModelRowForName(p.device).namePrefix);
        // The message names whichever limit is smaller: the model's NV memory or the logo upload's
        // own maximum.
        const QString limit =
            nvKB < kLogoMaxKB
                ? QStringLiteral("%1 KByte, the NV graphic memory of a %2 printer")
                      .arg(nvKB)
                      .arg(prefix.isEmpty() ? p.device : prefix)
                : QStringLiteral("%1 KByte, the most the logo upload stores in a printer's NV "
                                 "memory")
                      .arg(kLogoMaxKB);
        // Blamed on the logos and the device together, so it is told once only when both come from
        // the defaults.
        ErrorAt(p, "logos", "device",
                QStringLiteral("the logos need %1 KByte (with each image's 4-byte size header), "
                               "more than the limit applied: %2")
                    .arg(needKB)
                    .arg(limit));
    }
}

// The file is read and checked once per path, and the outcome is reused for every printer that
// names it. The error is still placed for each printer through ErrorAt.
void PlanReader::CheckFirmware(const PlanPrinter &p)
{
    auto it = m_firmwareChecked.find(p.firmware->file);
    if (it == m_firmwareChecked.end()) {
        QString why;
        const FirmwareFile file = ReadFirmwareFile(p.firmware->file);
        // A file of the wrong size is told as such even when it could not
        // be read whole; one of the right size must have been.
        if (file.opened && file.size != kFirmwareImageSize)
            why = QStringLiteral("%1: %2").arg(p.firmware->file, FileSizeErrorText(file.size));
        else if (!file.opened || !file.readWhole)
            why = QStringLiteral("cannot read %1").arg(p.firmware->file);
        else if (CheckFirmwareImage(file.image) == FirmwareFileCheck::WrongMark)
            why =
                QStringLiteral("%1: %2").arg(p.firmware->file, QString::fromLatin1(kTextWrongFile));
        it = m_firmwareChecked.emplace(p.firmware->file, why).first;
    }
    if (!it->second.isEmpty())
        ErrorAt(p, "firmware", {}, it->second);
}

// A device path as the system resolves it: links (/dev/serial/by-id/...)
// followed, "." and ".." taken out.
QString CanonicalPort(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist. The fallback then only cleans it:
    // "/dev/./ttyS0" becomes "/dev/ttyS0".
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// Builds the keys that must be unique across the plan. The name and MAC come from the printer's
// own table. The present and new network addresses share the "address:" form, so one entry's new
// address clashing with another's present address is caught. For a local port, the key comes from
// the port it names or the first port its device implies, and a printer plugged in there adds its
// node and serial number.
std::vector<PlanReader::Identity> PlanReader::Identities(PlanPrinter &p)
{
    std::vector<Identity> ids;
    const auto add = [&](const QString &key, const QString &shown, std::string_view from) {
        // By default an identity is placed at the printer's line. When the value it rests on comes
        // from [defaults], it is placed at that key's line and marked shared.
        Identity id{key, shown, p.line, false};
        if (!from.empty() && m_lookup.FromDefaults(from)) {
            id.line = LineOf(*m_lookup.Get(from));
            id.shared = true;
        }
        ids.push_back(id);
    };
    if (!p.name.isEmpty())
        add(QStringLiteral("name:") + p.name, QStringLiteral("the name %1").arg(p.name), {});
    if (!p.mac.isEmpty())
        add(QStringLiteral("mac:") + p.mac, QStringLiteral("the MAC %1").arg(p.mac), {});
    if (!p.ip.isEmpty()) {
        const QString address = QStringLiteral("%1:%2").arg(p.ip).arg(p.tcpPort);
        add(QStringLiteral("address:") + address, QStringLiteral("the address %1").arg(address),
            {});
    }
    if (p.network) {
        const QString address = QStringLiteral("%1:%2").arg(p.network->ip).arg(p.network->port);
        add(QStringLiteral("address:") + address, QStringLiteral("the address %1").arg(address),
            {});
    }
    // Printers reached over the network, and devices with no known interface, get no port
    // identities.
    if (!p.ip.isEmpty() || !p.mac.isEmpty() || DeviceInterfaceOf(p.device) == kIfNone)
        return ids;

    // A printer on a local port: the port it names, else the one its device
    // implies, and the USB printer plugged in there now (its node and serial
    // number), so that two spellings of one port are one printer.
    const DeviceInterface iface = DeviceInterfaceOf(p.device);
    // The key whose line an error about the port points to.
    const std::string_view from = p.port.isEmpty() ? "device" : "port";
    // The text after "FILE:" is taken as the output file.
    if (p.port.startsWith(QLatin1String("FILE:"), Qt::CaseInsensitive) ||
        ClassifyPort(p.port) == PortKind::File) {
        // Each printer's commands run in a working folder of their own: only
        // a file given by its whole path is shared.
        const QString file = p.port.mid(5);
        // A relative file gives no identity.
        if (QFileInfo(file).isAbsolute())
            add(QStringLiteral("file:") + QDir::cleanPath(file),
                QStringLiteral("the output file %1").arg(file), from);
        return ids;
    }
    const bool usbPrinter = p.port.isEmpty()
                                ? iface == kIfUsbPrinter
                                : p.port.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0;
    if (usbPrinter) {
        // The key is built from the model's USB ids, so two entries of the same model on the USB
        // port clash even with nothing plugged in.
        add(QStringLiteral("usb:") + UsbPrinterIds(ModelIndexOf(p.device)).join(QLatin1Char(',')),
            p.port.isEmpty() ? QStringLiteral("the USB printer (%1 without port)").arg(p.device)
                             : QStringLiteral("the USB printer (port %1)").arg(p.port),
            from);
    } else if (!p.port.isEmpty()) {
        // Two spellings of one device, such as a by-id link and its target, resolve to the same
        // node key.
        const QString node = CanonicalPort(PortDevicePath(p.port));
        add(QStringLiteral("node:") + node,
            node == p.port ? QStringLiteral("the port %1").arg(p.port)
                           : QStringLiteral("the port %1 (%2)").arg(p.port, node),
            from);
    } else {
        const QString first = PortsForInterface(iface, DeviceFamily(p.device)).value(0);
        // Kept so that Address can give the port used when none is named.
        p.impliedPort = first;
        const QString kind = iface == kIfParallel    ? QStringLiteral("parallel port")
                             : iface == kIfUsbSerial ? QStringLiteral("USB virtual serial port")
                                                     : QStringLiteral("serial port");
        if (!first.isEmpty())
            add(QStringLiteral("node:") + CanonicalPort(PortDevicePath(first)),
                QStringLiteral("the port %1 (the first %2, %3 without port)")
                    .arg(first, kind, p.device),
                from);
        else
            add(QStringLiteral("default:%1:%2").arg(iface).arg(DeviceFamily(p.device)),
                QStringLiteral("the first %1 (%2 without port)").arg(kind, p.device), from);
    }
    if (const std::optional<PluggedPrinter> plugged = FindPluggedPrinter(p)) {
        const QString node = CanonicalPort(plugged->node);
        // The node is added unless it is the node the entry's own USB port already resolves to.
        if (!usbPrinter || p.port.isEmpty() || node != CanonicalPort(PortDevicePath(p.port)))
            add(QStringLiteral("node:") + node,
                QStringLiteral("the USB printer at %1").arg(plugged->node), from);
        // A device without a serial number adds nothing here.
        if (!plugged->serial.isEmpty())
            add(QStringLiteral("serial:") + plugged->serial,
                QStringLiteral("the USB printer with serial number %1").arg(plugged->serial), from);
    }
    return ids;
}

// Reports entries that share an identity key. A later holder is reported against the first holder,
// and a key that every holder takes from the same [defaults] line gets one error there.
void PlanReader::CheckDuplicates(const std::vector<std::vector<Identity>> &identities)
{
    // Who holds each key, in plan order.
    std::map<QString, std::vector<std::pair<size_t, const Identity *>>> holders;
    for (size_t i = 0; i < identities.size(); ++i) {
        for (const Identity &id : identities[i]) {
            // Holders are listed in plan order, so the front of each list is the first entry to
            // claim the key.
            auto &list = holders[id.key];
            // One printer holding a key twice (a new address that is its
            // present one) is no conflict.
            if (list.empty() || list.back().first != i)
                list.emplace_back(i, &id);
        }
    }
    const auto &printers = m_result.plan.printers;
    // A printer and the first holder found to be one printer already: one
    // error for them however many keys they share (the USB printer's port,
    // node and serial number).
    std::set<std::pair<size_t, size_t>> told;
    for (size_t i = 0; i < identities.size(); ++i) {
        for (const Identity &id : identities[i]) {
            const auto &list = holders[id.key];
            // Skipped when the key has a single holder, when this entry is the first holder, or
            // when this pair has been reported for another key.
            if (list.size() < 2 || list.front().first == i || told.count({i, list.front().first}))
                continue;
            // A port of [defaults] that every holder takes from there: one
            // error at its line, naming them all.
            const bool oneLine = std::all_of(list.begin(), list.end(), [&](const auto &h) {
                // Every holder has to take the key from [defaults], and from the same line there.
                return h.second->shared && h.second->line == list.front().second->line;
            });
            if (oneLine) {
                // Only the second holder reports it, so the shared line gets one error.
                if (list[1].first != i)
                    continue;
                QStringList names;
                for (const auto &[index, holder] : list)
                    names << QStringLiteral("\"%1\" (line %2)")
                                 .arg(printers[index].name)
                                 .arg(printers[index].line);
                // Example: entries A, B and C that all take port /dev/ttyS0 from [defaults] give
                // one error at that line, naming all three with their lines.
                Error(id.line, QStringLiteral("printers %1 all reach %2, given here: one printer "
                                              "cannot be provisioned twice at once; give each "
                                              "its own")
                                   .arg(names.join(QStringLiteral(", ")), id.shown));
                // Marks every holder against the first holder, so their other shared keys, such as
                // the node and serial of one USB printer, add nothing more.
                for (const auto &holder : list)
                    told.emplace(holder.first, list.front().first);
                continue;
            }
            told.emplace(i, list.front().first);
            const PlanPrinter &first = printers[list.front().first];
            // Placed at the later entry's line, naming the first entry and its line.
            Error(printers[i].line, QStringLiteral("printer \"%1\": %2 is printer \"%3\"'s too "
                                                   "(line %4)")
                                        .arg(printers[i].name, id.shown, first.name)
                                        .arg(first.line));
        }
    }
}

// Steps: parse, check the top-level keys, the defaults, the printer list and each table's keys.
// Printers are read only when all of that passed. Duplicates are then checked, and any error at
// all clears the printers.
PlanParse PlanReader::Read()
{
    toml::table root;
    try {
        // encodeName gives the file name in the encoding the system uses for paths.
        root = toml::parse_file(QFile::encodeName(m_file).toStdString());
    } catch (const toml::parse_error &error) {
        // A parse error is the only error reported; nothing else can be checked without the parsed
        // tables.
        Error(static_cast<int>(error.source().begin.line), Q(error.description()));
        return m_result;
    }

    for (const auto &[key, node] : root) {
        if (key.str() != "defaults" && key.str() != "printer")
            Error(LineOf(key), QStringLiteral("unknown key '%1' (a plan has [defaults] and "
                                              "[[printer]] tables)")
                                   .arg(Q(key.str())));
    }
    if (const toml::node *d = root.get("defaults")) {
        if (const auto *t = d->as_table()) {
            m_lookup.defaults = t;
            CheckKeys(*t, false);
        } else {
            Error(LineOf(*d), QStringLiteral("defaults must be a table"));
        }
    }
    const toml::node *printers = root.get("printer");
    const toml::array *list = printers ? printers->as_array() : nullptr;
    // A single [printer] table or a plain array is refused here.
    if (printers && (!list || !list->is_array_of_tables()))
        Error(LineOf(*printers), QStringLiteral("printer must be [[printer]] tables"));
    if (!list || list->empty()) {
        // "No printer" is added only when nothing else has been reported, since a malformed
        // printer key already accounts for it.
        if (m_result.errors.isEmpty())
            Error(1, QStringLiteral("the plan has no [[printer]]"));
        return m_result;
    }
    for (const auto &t : *list) {
        if (const auto *table = t.as_table())
            CheckKeys(*table, true);
    }
    // Stopping here means every printer is read from tables of the right shape. The
    // array-of-tables check above means every element is a table.
    if (!m_result.errors.isEmpty())
        return m_result;
    std::vector<std::vector<Identity>> identities;
    for (const auto &t : *list) {
        PlanPrinter p;
        // The printer is pushed even when it has faults, so CheckDuplicates can index printers in
        // plan order; those errors empty the list afterwards.
        ReadPrinter(*t.as_table(), LineOf(t), p);
        identities.push_back(Identities(p));
        m_result.plan.printers.push_back(std::move(p));
    }
    CheckDuplicates(identities);
    // The plan is returned whole or not at all.
    if (!m_result.errors.isEmpty())
        m_result.plan.printers.clear();
    return m_result;
}

} // namespace

// Lists the steps in the order they are listed here: find (when a MAC locates the printer),
// network, firmware, setup, logos, logo-set and test-receipt. A step is listed only when the plan
// gives its values.
QStringList PlanPrinter::Steps() const
{
    QStringList steps;
    if (!mac.isEmpty())
        steps << QStringLiteral("find");
    if (network)
        steps << QStringLiteral("network");
    if (firmware)
        steps << QStringLiteral("firmware");
    if (!setup.empty())
        steps << QStringLiteral("setup");
    if (!logos.isEmpty())
        steps << QStringLiteral("logos");
    if (topLogo || bottomLogo)
        steps << QStringLiteral("logo-set");
    if (testReceipt)
        steps << QStringLiteral("test-receipt");
    return steps;
}

// Gives the named port, else the IP with its TCP port. With neither, it gives the port implied by
// the device, which stays empty unless Identities found one.
QString PlanPrinter::Address() const
{
    if (!port.isEmpty())
        return port;
    if (ip.isEmpty())
        return impliedPort;
    return QStringLiteral("%1:%2").arg(ip).arg(tcpPort);
}

// Each call builds a fresh reader, so caches and fault counts never carry over between plans.
PlanParse ReadPlan(const QString &path, const CommandCheck &check)
{
    PlanReader reader(path, check);
    return reader.Read();
}

QStringList ConnectionArguments(const PlanPrinter &printer)
{
    // The device comes first, then the connection options in kConnectionKeys order.
    QStringList args{QStringLiteral("--device"), printer.device};
    for (const auto &[option, value] : printer.connection)
        args << option << value;
    const DeviceInterface iface = DeviceInterfaceOf(printer.device);
    // Only network devices without a port get --ip and --tcp-port.
    if (printer.port.isEmpty() && (iface == kIfEthernet || iface == kIfWlan)) {
        // A printer found by its MAC is checked with a stand-in address
        // until the search gives its own.
        args << QStringLiteral("--ip")
             << (printer.ip.isEmpty() ? QStringLiteral("127.0.0.1") : printer.ip)
             << QStringLiteral("--tcp-port") << QString::number(printer.tcpPort);
    }
    return args;
}

// Example: threshold 128, dither off and centre on give logo upload --threshold 128 --no-dither
// --center-all -- followed by the files. The "--" keeps a file name starting with '-' from being
// read as an option.
QStringList LogoUploadArguments(const PlanPrinter &printer)
{
    QStringList args{QStringLiteral("logo"), QStringLiteral("upload"),
                     QStringLiteral("--threshold"), QString::number(printer.threshold)};
    if (!printer.dither)
        args << QStringLiteral("--no-dither");
    if (printer.centre)
        args << QStringLiteral("--center-all");
    args << QStringLiteral("--");
    return args + printer.logos;
}

QStringList LogoSetArguments(const PlanPrinter &printer)
{
    // Absent or 0 gives "off". Example: top 2 and no bottom give --top 2 --bottom off.
    const auto number = [](const std::optional<int> &n) {
        return !n || *n == 0 ? QStringLiteral("off") : QString::number(*n);
    };
    return {QStringLiteral("logo"),  QStringLiteral("set"),      QStringLiteral("--top"),
            number(printer.topLogo), QStringLiteral("--bottom"), number(printer.bottomLogo)};
}

// Dereferences firmware, so it is called only for a printer that has one.
QStringList FirmwareArguments(const PlanPrinter &printer)
{
    // The plan names the area: that is the confirmation the dialog asks for.
    return {QStringLiteral("firmware"), QStringLiteral("download"), printer.firmware->file,
            QStringLiteral("--area"),   printer.firmware->area,     QStringLiteral("--yes")};
}

// Example: {baud, 9600} and {cut, on} give setup set baud=9600 cut=on.
QStringList SetupSetArguments(const std::vector<std::pair<QString, QString>> &values)
{
    QStringList args{QStringLiteral("setup"), QStringLiteral("set")};
    for (const auto &[name, value] : values)
        args << QStringLiteral("%1=%2").arg(name, value);
    return args;
}

// Uses the MAC and the plan's new settings only. --yes goes along as well.
QStringList NetSetArguments(const QString &mac, const PlanNetwork &network)
{
    return {
        QStringLiteral("--via"),     QStringLiteral("udp"),
        QStringLiteral("net"),       QStringLiteral("set"),
        QStringLiteral("--mac"),     mac,
        QStringLiteral("--ip"),      network.ip,
        QStringLiteral("--subnet"),  network.subnet,
        QStringLiteral("--gateway"), network.gateway,
        QStringLiteral("--port"),    QString::number(network.port),
        QStringLiteral("--dhcp"),    network.dhcp ? QStringLiteral("on") : QStringLiteral("off"),
        QStringLiteral("--yes")};
}
