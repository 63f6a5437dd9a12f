/*
 * Runs "setup": the words become SetupArgs, from the command line or a saved file, each checked
 * against the Names() table and the model's refusals before the port is opened. A SetupSession is
 * then opened, its SetupReplySink fills a SetupValues as replies arrive, and the values are read
 * when the operation needs them. The result is printed or saved, the test page is sent, or
 * defaults or the named values are laid over what was read and written back with Set. Errors found
 * before connecting return the usage status; those after it return the failed status.
 */
#include "cli/SetupCommand.h"

#include "cli/CliJson.h"
#include "cli/CliOptions.h"
#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "core/StopFlag.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "usersetup/jobs/SetupProfile.h"
#include "usersetup/jobs/SetupReader.h"
#include "usersetup/jobs/SetupSession.h"

#include <QFile>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace {

// The six subcommands. ParseSetupArgs picks one from the first word.
enum class Op { Get, Set, Default, Test, Save, Load };

// What a name may be set to, and how a value shows.
struct SetupName {
    // The word before '=' on the command line and in a saved file. FindName compares the text
    // against it exactly.
    const char *name;
    // Names can share a number: bell and bell-times both write kSetBell. NumberName then joins
    // them with '/'.
    int number; // the setting it writes
    // Applies text to the values; false when the text is not a value of the name.
    std::function<bool(SetupValues &, const QString &)> parse;
    // The value as text; empty when the setting has no value.
    std::function<QString(const SetupValues &, const QStringList &)> show;
    // Shown after "is not" when ParseAssignment refuses a value, e.g. "paper-type: 'red' is not
    // black|2color".
    QString accepted; // for the usage error
};

// A decimal integer from low to high. Text with spaces around it or a leading '+' is refused as
// well, so only the plain digits that show would print pass.
std::optional<int> Number(const QString &text, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high || text.trimmed() != text || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return v;
}

// A choice among words: words[i] is the value i.
SetupName Choice(const char *name, int number, int SetupValues::*member, const QStringList &words)
{
    // For {"black", "2color"} the accepted text is "black|2color".
    const QString accepted = words.join(QLatin1Char('|'));
    return {name, number,
            [member, words](SetupValues &v, const QString &text) {
                // Exact, case-sensitive match. The word's position is the stored value, so
                // "2color" stores paperType 1.
                const int i = static_cast<int>(words.indexOf(text));
                if (i < 0)
                    return false;
                v.*member = i;
                return true;
            },
            [member, words](const SetupValues &v, const QStringList &) {
                // A value outside the word list, a negative one included, shows as empty, and
                // ValueLines leaves that line out.
                const int i = v.*member;
                return i >= 0 && i < words.size() ? words.at(i) : QString();
            },
            accepted};
}

// The same as Choice, for word lists that come from the profile functions rather than literals.
SetupName List(const char *name, int number, int SetupValues::*member, const QStringList &items)
{
    return Choice(name, number, member, items);
}

const std::vector<SetupName> &Names()
{
    // Built once, on the first call. The order here is the order get and save print their lines.
    static const std::vector<SetupName> names = [] {
        std::vector<SetupName> n;
        n.push_back(List("nv-user-memory", kSetNvUserMemory, &SetupValues::nvUserMemory,
                         NvUserMemoryList()));
        n.push_back(List("nv-graphic-memory", kSetNvGraphicMemory, &SetupValues::nvGraphicMemory,
                         NvGraphicMemoryList()));
        // One name covers two members. "80" sets paperWidth 0 and leaves paperColumn alone.
        // "58/30" sets paperWidth 1 and column 0; "58/32" sets paperWidth 1 and column 1.
        n.push_back({"paper-width", kSetPaperWidth,
                     [](SetupValues &v, const QString &t) {
                         if (t == QLatin1String("80")) {
                             v.paperWidth = 0;
                         } else if (t == QLatin1String("58/30") || t == QLatin1String("58/32")) {
                             v.paperWidth = 1;
                             v.paperColumn = t.endsWith(QLatin1String("30")) ? 0 : 1;
                         } else {
                             return false;
                         }
                         return true;
                     },
                     [](const SetupValues &v, const QStringList &) {
                         if (v.paperWidth < 0)
                             return QString();
                         if (v.paperWidth == 0)
                             return QStringLiteral("80");
                         // Any paperColumn other than 1 shows as 58/30.
                         return v.paperColumn == 1 ? QStringLiteral("58/32")
                                                   : QStringLiteral("58/30");
                     },
                     QStringLiteral("80|58/30|58/32")});
        n.push_back(Choice("paper-type", kSetPaperType, &SetupValues::paperType,
                           {QStringLiteral("black"), QStringLiteral("2color")}));
        n.push_back(
            Choice("color-density", kSetColorDensity, &SetupValues::colorDensity,
                   {QStringLiteral("light"), QStringLiteral("medium"), QStringLiteral("dark")}));
        // For a setting that is off or on with a number. "off" sets the flag to 0 and keeps the
        // old count. A number sets the flag to 1 and the count, so "watermark=7" gives waterMark 1
        // and imageNo 7. The low bound decides whether 0 is accepted.
        const auto onOffNumber = [](const char *name, int number, int SetupValues::*flag,
                                    int SetupValues::*count, int low) {
            return SetupName{name, number,
                             [flag, count, low](SetupValues &v, const QString &t) {
                                 if (t == QLatin1String("off")) {
                                     v.*flag = 0;
                                     return true;
                                 }
                                 const std::optional<int> value = Number(t, low, 255);
                                 if (!value)
                                     return false;
                                 v.*flag = 1;
                                 v.*count = *value;
                                 return true;
                             },
                             [flag, count](const SetupValues &v, const QStringList &) {
                                 // A negative flag shows nothing, 0 shows "off", and any other
                                 // flag shows the count.
                                 if (v.*flag < 0)
                                     return QString();
                                 return v.*flag == 0 ? QStringLiteral("off")
                                                     : QString::number(v.*count);
                             },
                             QLatin1String(low == 1 ? "off|1..255" : "off|0..255")};
        };
        // Image# 0 is what a printer reporting Enable with no image holds; it
        // writes 00 00, so what get prints can be set back.
        n.push_back(onOffNumber("watermark", kSetWaterMark, &SetupValues::waterMark,
                                &SetupValues::imageNo, 0));
        n.push_back(onOffNumber("cut-position", kSetCutPosition, &SetupValues::cutPosition,
                                &SetupValues::lines, 0));
        n.push_back(Choice("cut-mode", kSetCutMode, &SetupValues::cutMode,
                           {QStringLiteral("partial"), QStringLiteral("full")}));
        n.push_back(Choice("drawer-on-cut", kSetDrawerOnCut, &SetupValues::drawerOnCut,
                           {QStringLiteral("off"), QStringLiteral("on")}));
        n.push_back(Choice("bell", kSetBell, &SetupValues::bellType,
                           {QStringLiteral("velto-bell"), QStringLiteral("velto-melody-1"),
                            QStringLiteral("velto-melody-2"), QStringLiteral("velto-melody-3"),
                            QStringLiteral("other-dk1"), QStringLiteral("other-dk2")}));
        // Shares kSetBell with bell. The stored value is the word's index, so "bell-times=3"
        // stores bellTimes 2.
        n.push_back(Choice("bell-times", kSetBell, &SetupValues::bellTimes,
                           {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                            QStringLiteral("4"), QStringLiteral("5")}));
        // The number must be one CodePageIndex maps to a list position; any it gives a negative
        // index for is refused. The position is stored, and show maps it back to the number
        // through CodePageList.
        n.push_back({"code-page", kSetCodePage,
                     [](SetupValues &v, const QString &t) {
                         const std::optional<int> number = Number(t, 0, 255);
                         const int index = number ? CodePageIndex(*number) : -1;
                         if (index < 0)
                             return false;
                         v.codePage = index;
                         return true;
                     },
                     [](const SetupValues &v, const QStringList &) {
                         return v.codePage >= 0 && v.codePage < CodePageList().size()
                                    ? QString::number(CodePageNumber(CodePageList().at(v.codePage)))
                                    : QString();
                     },
                     QStringLiteral("a number of the code page list")});
        n.push_back(Choice("bold-korean", kSetBoldKorean, &SetupValues::boldKorean,
                           {QStringLiteral("off"), QStringLiteral("on")}));
        n.push_back(
            List("print-speed", kSetPrintSpeed, &SetupValues::printSpeed, PrintSpeedList()));
        // leftMargin is optional. It shows nothing when it holds no value, so get prints no line
        // for it.
        n.push_back({"left-margin", kSetLeftMargin,
                     [](SetupValues &v, const QString &t) {
                         const std::optional<int> margin = Number(t, 0, 512);
                         if (!margin)
                             return false;
                         v.leftMargin = *margin;
                         return true;
                     },
                     [](const SetupValues &v, const QStringList &) {
                         return v.leftMargin ? QString::number(*v.leftMargin) : QString();
                     },
                     QStringLiteral("0..512")});
        n.push_back(Choice("drawer-in-self-test", kSetDrawerSelfTest, &SetupValues::drawerSelfTest,
                           {QStringLiteral("on"), QStringLiteral("off")}));
        // Here the text is only checked for form and nothing is stored. ApplyAssignments finds its
        // index in the receive buffer list loaded for the system's language.
        n.push_back({"receive-buffer", kSetReceiveBuffer,
                     // Checked against the profile's list when the command runs.
                     [](SetupValues &, const QString &t) { return IsReceiveBufferEntry(t); },
                     [](const SetupValues &v, const QStringList &list) {
                         return v.receiveBuffer >= 0 && v.receiveBuffer < list.size()
                                    ? list.at(v.receiveBuffer)
                                    : QString();
                     },
                     QStringLiteral("an entry of the receive buffer list")});
        n.push_back(Choice("stop-bits", kSetStopBits, &SetupValues::stopBits,
                           {QStringLiteral("1"), QStringLiteral("2")}));
        // The text itself is kept and must convert with HexToValue. It shows in upper case.
        n.push_back(
            {"customize-code", kSetCustomizeCode,
             [](SetupValues &v, const QString &t) {
                 if (t.isEmpty() || !HexToValue(t))
                     return false;
                 v.customizeCode = t;
                 return true;
             },
             [](const SetupValues &v, const QStringList &) { return v.customizeCode.toUpper(); },
             QStringLiteral("up to 8 hexadecimal digits")});
        n.push_back(Choice("font", kSetFontSelect, &SetupValues::fontSelect,
                           {QStringLiteral("std"), QStringLiteral("kor")}));
        n.push_back(Choice("upside-print", kSetUpsidePrint, &SetupValues::upsidePrint,
                           {QStringLiteral("on"), QStringLiteral("off")}));
        n.push_back(Choice("kb-operation", kSetKbOperation, &SetupValues::kbOperation,
                           {QStringLiteral("internal-kb"), QStringLiteral("board-buzzer")}));
        n.push_back(Choice("wifi-keep", kSetWifiKeep, &SetupValues::wifiKeep,
                           {QStringLiteral("on"), QStringLiteral("off")}));
        n.push_back(Choice("emulation", kSetEmulation, &SetupValues::emulation,
                           {QStringLiteral("epson"), QStringLiteral("star")}));
        n.push_back(Choice("kitchen-bell", kSetKitchenBell, &SetupValues::kitchenBell,
                           {QStringLiteral("off"), QStringLiteral("on")}));
        n.push_back(Choice("autocut", kSetAutoCut, &SetupValues::autoCut,
                           {QStringLiteral("on"), QStringLiteral("off")}));
        n.push_back(Choice("self-test", kSetSelfTest, &SetupValues::selfTest,
                           {QStringLiteral("self-test"), QStringLiteral("hexdump")}));
        n.push_back(Choice(
            "density", kSetDensity, &SetupValues::density,
            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
        n.push_back(Choice("usb-mode", kSetUsbMode, &SetupValues::usbMode,
                           {QStringLiteral("usb"), QStringLiteral("com")}));
        n.push_back(Choice("lcd-password", kSetLcdPassword, &SetupValues::lcdPassword,
                           {QStringLiteral("reset"), QStringLiteral("keep")}));
        return n;
    }();
    return names;
}

// A linear search that returns null for an unknown name. Later callers dereference the result
// directly, because ParseAssignment has already refused unknown names.
const SetupName *FindName(const QString &name)
{
    for (const SetupName &n : Names()) {
        if (name == QLatin1String(n.name))
            return &n;
    }
    return nullptr;
}

struct SetupArgs {
    Op op = Op::Get;
    bool noRead = false;
    bool common = false; // load: only the settings both models have
    QString file;
    // Empty when the file has no model line; then no model comparison is made.
    std::optional<int> fileModel; // the model a loaded file was read from
    // In the order given. A name given twice is applied twice, so its later value wins.
    std::vector<std::pair<QString, QString>> assignments;
};

const QString kModelKey = QStringLiteral("model");

// Splits at the first '=', so the value may itself hold '='. A word without '=' or with an empty
// name ("=5") is refused. The value is parsed into a scratch copy only to check it: nothing real
// changes here.
QString ParseAssignment(const QString &word, std::vector<std::pair<QString, QString>> &out)
{
    const int eq = word.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return QStringLiteral("'%1' is not NAME=VALUE").arg(word);
    const QString name = word.left(eq);
    const QString value = word.mid(eq + 1);
    const SetupName *n = FindName(name);
    if (!n)
        return QStringLiteral("no setting '%1' (prtool-cli setup --help lists them)").arg(name);
    SetupValues scratch;
    if (!n->parse(scratch, value))
        return QStringLiteral("%1: '%2' is not %3").arg(name, value, n->accepted);
    out.emplace_back(name, value);
    return QString();
}

// The lines of a saved file: model=N (the model it was read from), then
// NAME=VALUE; blank lines and lines from '#' left out.
QString ReadSetupFile(const QString &path, std::vector<std::pair<QString, QString>> &out,
                      std::optional<int> &model)
{
    // Text mode turns CRLF line ends into '\n' before the trim.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read %1").arg(path);
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        // One model line, 1..7. "model=8" is refused, and so is a second model line even when it
        // repeats the first.
        if (text.startsWith(kModelKey + QLatin1Char('='))) {
            const std::optional<int> number = Number(text.mid(kModelKey.size() + 1), 1, 7);
            if (!number || model)
                return QStringLiteral("%1:%2: '%3': a file names one model, 1..7")
                    .arg(path)
                    .arg(line)
                    .arg(text);
            model = number;
            continue;
        }
        // Every other line must be a valid NAME=VALUE. The first bad line ends the read with
        // path:line in the message.
        if (const QString error = ParseAssignment(text, out); !error.isEmpty())
            return QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(error);
    }
    return QString();
}

// Returns the usage error, or an empty string when the words are taken. For load it also reads and
// checks the file, so a file that cannot be read is a usage error.
QString ParseSetupArgs(const QStringList &words, SetupArgs &args)
{
    if (words.isEmpty())
        return QStringLiteral("setup needs get, set, default, test, save or load");
    const QString &op = words.first();
    const QStringList rest = words.mid(1);
    if (op == QLatin1String("get") || op == QLatin1String("default") ||
        op == QLatin1String("test")) {
        args.op = op == QLatin1String("get")    ? Op::Get
                  : op == QLatin1String("test") ? Op::Test
                                                : Op::Default;
        if (!rest.isEmpty())
            return QStringLiteral("setup %1 takes no arguments").arg(op);
        return QString();
    }
    if (op == QLatin1String("save") || op == QLatin1String("load")) {
        args.op = op == QLatin1String("save") ? Op::Save : Op::Load;
        QStringList files = rest;
        // "--common" may stand anywhere among load's words. For save it stays as a word, so "save
        // --common FILE" fails the one-FILE check.
        if (args.op == Op::Load && files.removeAll(QStringLiteral("--common")) > 0)
            args.common = true;
        if (files.size() != 1 || files.first().isEmpty())
            return QStringLiteral("setup %1 needs one FILE").arg(op);
        args.file = files.first();
        if (args.op == Op::Load)
            return ReadSetupFile(args.file, args.assignments, args.fileModel);
        return QString();
    }
    if (op == QLatin1String("set")) {
        args.op = Op::Set;
        for (const QString &word : rest) {
            // "--no-read" may stand before, between or after the assignments.
            if (word == QLatin1String("--no-read")) {
                args.noRead = true;
                continue;
            }
            if (QString error = ParseAssignment(word, args.assignments); !error.isEmpty())
                return error;
        }
        if (args.assignments.empty())
            return QStringLiteral("setup set needs NAME=VALUE");
        return QString();
    }
    return QStringLiteral("no setup command '%1'").arg(op);
}

// Why the dialog would not let the user change the setting on this model
// (hidden or disabled there); empty when it would.
QString RefusedForModel(int number, int model, bool korean)
{
    // All six settings in this group are refused on every model. Wifi-keep on model 4 skips this
    // message and gets model 4's "disables" text further down instead.
    switch (number) {
    case kSetNvUserMemory:
    case kSetNvGraphicMemory:
    case kSetCutMode:
    case kSetPrintSpeed:
    case kSetWifiKeep:
    case kSetFontSelect:
        if (!(number == kSetWifiKeep && model == 4))
            return QStringLiteral("the dialog hides it for model %1").arg(model);
        break;
    default: break;
    }
    // On this model seven more settings are hidden. Their numbers reach here only when the first
    // group has passed them.
    if (model == kModelPaldo100) {
        switch (number) {
        case kSetEmulation:
        case kSetDensity:
        case kSetKitchenBell:
        case kSetAutoCut:
        case kSetSelfTest:
        case kSetUsbMode:
        case kSetLcdPassword:
            return QStringLiteral("the dialog hides it for model %1 (PALDO-100)").arg(model);
        default: break;
        }
    }
    if (model == 4) {
        switch (number) {
        case kSetKitchenBell:
        case kSetBell:
        case kSetUsbMode:
        case kSetWifiKeep: return QStringLiteral("the dialog disables it for model 4");
        default: break;
        }
    }
    // Bold Korean depends on the system's language, not on the model.
    if (number == kSetBoldKorean && !korean)
        return QStringLiteral("the dialog disables it on a system that is not Korean");
    return QString();
}

// Whether the dialog on this model reads the setting back from the printer
// (and so writes it back when it was read, hidden or not).
bool ReadBack(int number, int model)
{
    // Only settings listed in SerialGetOrder count as read back. Print speed counts only on models
    // 5 and 6 even when it is listed.
    const std::vector<int> &read = SerialGetOrder();
    if (std::find(read.begin(), read.end(), number) == read.end())
        return false;
    return number != kSetPrintSpeed || model == 5 || model == 6;
}

// A loaded file holds values read from a printer: what this model reads back
// it may write back, as the dialog does; anything else is refused as set
// refuses it.
QString RefusedForLoad(int number, int model, bool korean)
{
    // Unlike set, load can write a setting the dialog hides, provided this model reads it back.
    // Print speed on model 5 is an example when SerialGetOrder lists it.
    return ReadBack(number, model) ? QString() : RefusedForModel(number, model, korean);
}

// Which refusal function ApplyAssignments applies: RefusedForModel, RefusedForLoad, or none.
enum class Check { None, Set, Load };

const QString kWaterMarkTwoColor =
    QStringLiteral("Water mark print is impossible in Two-color print mode.");

QString UpsideText(bool korean)
{
    return korean ? QStringLiteral("WaterMark/Two Color/Top & bottom logo \n기능이 설정되어 있으면 "
                                   "사용하실수없습니다.")
                  : QStringLiteral("If WaterMark/Two Color/Top & bottom logo function is on, "
                                   "\nthis function is impossible to set.");
}

// Applies the named values, then checks the interlocks on the values that
// result, whatever the order they were named in: water mark Enable and 2Color
// set up-side print to Disable as the dialog's clicks do, unless up-side print
// was named too; a combination the dialog would not let stand is refused,
// never resolved by writing the opposite of a named value. Returns the
// refusal text, empty when everything was taken.
QString ApplyAssignments(const std::vector<std::pair<QString, QString>> &assignments,
                         SetupValues &v, const QStringList &buffers, Check check, int model,
                         bool korean, bool &stopBitsChanged)
{
    // The setting numbers named. The interlocks test these, not the names, so bell and bell-times
    // count as one.
    std::set<int> named;
    for (const auto &[name, value] : assignments) {
        const SetupName *n = FindName(name);
        const QString why = check == Check::Set    ? RefusedForModel(n->number, model, korean)
                            : check == Check::Load ? RefusedForLoad(n->number, model, korean)
                                                   : QString();
        if (!why.isEmpty())
            return QStringLiteral("%1: %2").arg(name, why);
        named.insert(n->number);
        // Receive buffer values are stored as a list index. A value missing from this system's
        // list is refused, and the message shows the whole list.
        if (n->number == kSetReceiveBuffer) {
            const int index = static_cast<int>(buffers.indexOf(value));
            if (index < 0)
                return QStringLiteral("receive-buffer: '%1' is not in the list (%2)")
                    .arg(value, buffers.join(QLatin1Char(' ')));
            v.receiveBuffer = index;
            continue;
        }
        // The result is not checked: ParseAssignment already accepted this text.
        n->parse(v, value);
        // Only ever set to true. The caller starts it at false.
        if (n->number == kSetStopBits)
            stopBitsChanged = true;
    }
    // Up-side print "on" is index 0 and "off" is 1. "watermark=5" alone sets upsidePrint to 1.
    // "watermark=5 upside-print=on" keeps 0 and is refused by the check below.
    const bool upsideNamed = named.count(kSetUpsidePrint) != 0;
    if (!upsideNamed && ((named.count(kSetWaterMark) && v.waterMark == 1) ||
                         (named.count(kSetPaperType) && v.paperType == 1)))
        v.upsidePrint = 1;
    // These checks see the combined values, read ones included. A printer that reports 2color plus
    // a named water mark is refused here.
    if (v.waterMark == 1 && v.paperType == 1)
        return kWaterMarkTwoColor;
    if (v.upsidePrint == 0 && (v.paperType == 1 || v.waterMark == 1))
        return UpsideText(korean);
    return QString();
}

// The names written only together with another, and the settings every write
// carries: without reading the printer, each must be named, or the write
// would carry a value nobody chose (or leave the named one out). Returns the
// usage error, empty when the names are complete.
QString MissingPartners(const std::vector<std::pair<QString, QString>> &assignments)
{
    // Used only when nothing is read from the printer. Then each value written has to come from
    // the command line.
    std::set<QString> names;
    for (const auto &assignment : assignments)
        names.insert(assignment.first);
    static const char *const partners[][2] = {
        {"color-density", "paper-type"}, // 118 goes out only with 116
        {"paper-type", "color-density"}, // and 116 always with 118
        {"bell-times", "bell"},          // 245 is the bell type and its times
        {"bell", "bell-times"},
    };
    for (const auto &pair : partners) {
        if (names.count(QLatin1String(pair[0])) && !names.count(QLatin1String(pair[1])))
            return QStringLiteral("%1 is written only together with %2: name %2 too")
                .arg(QLatin1String(pair[0]), QLatin1String(pair[1]));
    }
    // Both names are needed. Naming neither lists them as "left-margin and customize-code".
    QStringList missing;
    for (const char *name : {"left-margin", "customize-code"}) {
        if (!names.count(QLatin1String(name)))
            missing << QLatin1String(name);
    }
    if (!missing.isEmpty())
        return QStringLiteral("every write carries left-margin and customize-code, and without "
                              "reading the printer they must be named: name %1 too")
            .arg(missing.join(QStringLiteral(" and ")));
    return QString();
}

// The names of a setting number, for messages: "left-margin (250)".
QString NumberName(int number)
{
    // bell and bell-times share a number, so it shows as "bell/bell-times" followed by the number
    // in parentheses.
    QStringList names;
    for (const SetupName &n : Names()) {
        if (n.number == number)
            names << QLatin1String(n.name);
    }
    return QStringLiteral("%1 (%2)").arg(names.join(QLatin1Char('/'))).arg(number);
}

// One line per value of a setting in shown (the numbers that answered).
QStringList ValueLines(const SetupValues &v, const QStringList &buffers, const std::set<int> &shown)
{
    // Follows the order of Names(), not of shown. A setting whose show gives nothing, such as an
    // unread paper width, has no line.
    QStringList lines;
    for (const SetupName &n : Names()) {
        if (!shown.count(n.number))
            continue;
        const QString text = n.show(v, buffers);
        if (!text.isEmpty())
            lines << QStringLiteral("%1=%2").arg(QLatin1String(n.name), text);
    }
    return lines;
}

QString FailureText(int result, const QString &detail = QString())
{
    // kSetupGetCmdFail has a fixed text. Any other result takes the catalog's text, with the
    // detail on a line of its own.
    if (result == kSetupGetCmdFail)
        return QStringLiteral("GetValueCmd Fail!");
    QString text = MsgText(result);
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    return text;
}

void Err(const CliConsole &console, const QString &text)
{
    // Does nothing when no error sink is set, and ends each message with a newline.
    if (console.err)
        console.err(text + QLatin1Char('\n'));
}

// A USB printer that went away, told once with what the command had sent.
QString DisconnectedText(const QString &sent)
{
    // The device path is converted from the local 8-bit encoding.
    return QStringLiteral("The USB printer (%1) was disconnected; %2.")
        .arg(QString::fromLocal8Bit(g_Port.m_szDevicePath), sent);
}

// What a write or test page that a stop ended left the printer with.
QString StoppedWriteText(const SetupSession &session, bool testPage)
{
    // Three cases: nothing went out, part went out (e.g. "40 of 120 bytes of the setting went
    // out"), or everything went out but nothing confirmed it.
    if (session.BytesWritten() <= 0)
        return testPage ? QStringLiteral("nothing was sent to the printer")
                        : QStringLiteral("nothing was written");
    if (session.BytesWritten() < session.BytesToWrite())
        return QStringLiteral("%1 of %2 bytes of the %3 went out; the printer may not have "
                              "taken it")
            .arg(session.BytesWritten())
            .arg(session.BytesToWrite())
            .arg(testPage ? QStringLiteral("test page") : QStringLiteral("setting"));
    return testPage ? QStringLiteral("the test page was sent, not confirmed")
                    : QStringLiteral("the setting was written, not read back");
}

} // namespace

QString CheckSetupArguments(const QStringList &words)
{
    // Only the parse, with no port and no model. For load it still reads the file.
    SetupArgs args;
    return ParseSetupArgs(words, args);
}

int RunSetupCommand(const CliRequest &request, const CliConsole &console)
{
    SetupArgs args;
    if (const QString error = ParseSetupArgs(request.setupArgs, args); !error.isEmpty()) {
        Err(console, error);
        return kExitUsage;
    }
    const bool korean = IsKoreanSystem();
    const int model = g_nModel;
    const bool toFile = ClassifyPort(g_strPort) == PortKind::File;
    // Nothing can be read from a FILE port, so get and save are refused. set and load on such a
    // port go on without reading.
    if (toFile && (args.op == Op::Get || args.op == Op::Save)) {
        Err(console, QStringLiteral("nothing answers on a FILE port: setup %1 needs a printer")
                         .arg(args.op == Op::Get ? QStringLiteral("get") : QStringLiteral("save")));
        return kExitUsage;
    }
    const QStringList buffers = LoadReceiveBufferList(korean);
    const bool writes = args.op == Op::Set || args.op == Op::Load || args.op == Op::Default;
    // get and save always read. set and load read unless --no-read is given or the port is a FILE.
    // default and test never read.
    const bool read = args.op == Op::Get || args.op == Op::Save ||
                      ((args.op == Op::Set || args.op == Op::Load) && !args.noRead && !toFile);

    // The refusals come before anything is sent.
    const Check check = args.op == Op::Set ? Check::Set : Check::Load;
    // Applies only when the file names a model and it differs from this one. With --common, an
    // assignment is kept only if both models accept it. The others are reported but do not fail
    // the command.
    if (args.op == Op::Load && args.fileModel && *args.fileModel != model) {
        if (!args.common) {
            Err(console, QStringLiteral("%1 was read from model %2 and this printer is model %3: "
                                        "load --common writes only the settings both have")
                             .arg(args.file)
                             .arg(*args.fileModel)
                             .arg(model));
            return kExitUsage;
        }
        QStringList left;
        std::vector<std::pair<QString, QString>> kept;
        for (const auto &assignment : args.assignments) {
            const int number = FindName(assignment.first)->number;
            if (RefusedForLoad(number, *args.fileModel, korean).isEmpty() &&
                RefusedForLoad(number, model, korean).isEmpty())
                kept.push_back(assignment);
            else
                left << assignment.first;
        }
        if (!left.isEmpty())
            Err(console, QStringLiteral("left out (not on both model %1 and model %2): %3")
                             .arg(*args.fileModel)
                             .arg(model)
                             .arg(left.join(QStringLiteral(", "))));
        args.assignments = kept;
    }
    // Applying the named values to an empty SetupValues checks refusals and interlocks before
    // anything is sent. The values read later can still conflict, and that is checked again before
    // writing.
    if (args.op == Op::Set || args.op == Op::Load) {
        SetupValues probe;
        bool mark = false;
        if (const QString why =
                ApplyAssignments(args.assignments, probe, buffers, check, model, korean, mark);
            !why.isEmpty()) {
            Err(console, why);
            return kExitUsage;
        }
        // Without a read, the named values alone are the frame. A probe that IsEmpty reports
        // nothing to write, and per the message such values are not sent.
        if (!read) {
            if (const QString why = MissingPartners(args.assignments); !why.isEmpty()) {
                Err(console, why);
                return kExitUsage;
            }
            if (probe.IsEmpty()) {
                Err(console, QStringLiteral("nothing to write: a left margin of 0 and a "
                                            "customize code of 0 alone are not sent"));
                return kExitUsage;
            }
        }
    }

    // The port's job and its reply reading are set before the session is built on g_Port.
    g_Port.m_byJob = kJobUserSetup;
    g_Port.m_bReceiveThread = JobReadsReplies(kJobUserSetup, model);
    SetupValues values;
    // The sink fills values as replies arrive. Session and sink refer to each other, so Attach
    // follows the construction of both.
    SetupReplySink sink(values, model);
    SetupSession session(g_Port, &sink, korean);
    sink.Attach(&session);
    QString detail;
    // A session that fails to open is still closed before returning.
    if (const int result = session.Open(&detail); result != kSetupOk) {
        Err(console, FailureText(result, detail));
        session.Close();
        return kExitFailed;
    }

    // What is written starts from what was read, taken once the read is over:
    // a reply that comes later changes nothing that goes out.
    SetupValues written;
    std::set<int> answered;
    if (read) {
        const int result = GetAllValues(session, sink);
        // A stop at any point in the read ends the command before anything is written.
        if (result == kSetupStopped || StopRequested()) {
            session.Close();
            return Stopped(console, writes ? QStringLiteral("nothing was written")
                                           : QStringLiteral("nothing was written to the printer"));
        }
        if (session.PortDisconnected()) {
            Err(console,
                DisconnectedText(QStringLiteral("the settings were being read and nothing was "
                                                "written to the printer")));
            session.FailedCleanup();
            session.Close();
            return kExitFailed;
        }
        // The missing setting numbers are named, and the message says what did not happen for this
        // operation: the file was not saved, nothing was written, or nothing is shown.
        if (result == kSetupIncomplete) {
            QStringList names;
            for (const int number : session.MissingReplies())
                names << NumberName(number);
            const QString outcome =
                args.op == Op::Save ? QStringLiteral("%1 was not written").arg(args.file)
                                    : (writes ? QStringLiteral("nothing was written to the printer")
                                              : QStringLiteral("no value is shown"));
            Err(console, QStringLiteral("The printer did not answer for %1: %2.")
                             .arg(names.join(QStringLiteral(", ")), outcome));
        } else if (result != kSetupOk) {
            Err(console, FailureText(result));
        }
        if (result != kSetupOk) {
            session.FailedCleanup();
            session.Close();
            return kExitFailed;
        }
        // Copied once the read is complete. With it complete, the requested numbers are the ones
        // shown.
        written = values;
        for (const int number : session.RequestedNumbers())
            answered.insert(number);
    }
    int status = kExitOk;
    switch (args.op) {
    case Op::Get:
        // Each line is split at its first '=' (names hold none), so "paper-width=58/30" becomes
        // "paper-width": "58/30", the same text set takes.
        if (request.json) {
            // The same texts as the lines, which set takes back.
            QJsonObject settings;
            for (const QString &line : ValueLines(written, buffers, answered)) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                settings.insert(line.left(eq), line.mid(eq + 1));
            }
            WriteJson(console, QJsonObject{{QStringLiteral("model"), model},
                                           {QStringLiteral("settings"), settings}});
        } else if (console.out) {
            console.out(ValueLines(written, buffers, answered).join(QLatin1Char('\n')) +
                        QLatin1Char('\n'));
        }
        break;
    case Op::Save: {
        // QSaveFile replaces FILE only on commit, so a failed write leaves an existing file as it
        // was. The model line comes first, so a later load can compare models.
        QSaveFile file(args.file);
        const QStringList lines = QStringList{QStringLiteral("%1=%2").arg(kModelKey).arg(model)} +
                                  ValueLines(written, buffers, answered);
        const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            Err(console, QStringLiteral("cannot write %1").arg(args.file));
            status = kExitFailed;
        }
        break;
    }
    case Op::Test:
        // A stop, a disconnection, an unconfirmed delivery and any other failure each get their
        // own message. Only a stop returns at once.
        if (const int result = session.Test(); result == kSetupStopped || StopRequested()) {
            session.Close();
            return Stopped(console, StoppedWriteText(session, true));
        } else if (session.PortDisconnected()) {
            Err(console, DisconnectedText(QStringLiteral("%1 of %2 bytes of the test page had "
                                                         "gone out")
                                              .arg(session.BytesWritten())
                                              .arg(session.BytesToWrite())));
            session.FailedCleanup();
            status = kExitFailed;
        } else if (result != kSetupOk) {
            Err(console,
                result == kSetupUnconfirmed ? session.DeliveryText() : FailureText(result));
            session.FailedCleanup();
            status = kExitFailed;
        }
        break;
    case Op::Default:
    case Op::Set:
    case Op::Load: {
        bool stopBitsChanged = false;
        // Default never reads, so the defaults are laid over a fresh SetupValues. Stop bits always
        // count as changed.
        if (args.op == Op::Default) {
            ApplyDefaults(written, korean);
            stopBitsChanged = true;
        } else {
            // Applied again, now over the values read. A printer reporting 2color with watermark=5
            // named fails here with the usage status and writes nothing.
            const QString why = ApplyAssignments(args.assignments, written, buffers, check, model,
                                                 korean, stopBitsChanged);
            if (!why.isEmpty()) {
                // Values read from the printer conflict with the ones named.
                Err(console, why);
                status = kExitUsage;
                break;
            }
        }
        // A negative bellTimes with a bell type set means the read gave no count.
        if (written.bellType >= 0 && written.bellTimes < 0) {
            // A bell reply without a readable number of times: the frame would
            // carry one nobody read or named.
            Err(console, QStringLiteral("The printer gave no number of times for %1; nothing was "
                                        "written (name bell-times to write it).")
                             .arg(NumberName(kSetBell)));
            status = kExitFailed;
            break;
        }
        // Holds the value about to be written, taken before Set. A 1 (com) announces a restart in
        // COM mode.
        const int usbBefore = written.usbMode;
        bool usbChanged = false;
        const int result = session.Set(written, buffers, stopBitsChanged, &usbChanged);
        // A stop that comes after Set succeeded is not reported. Only an unfinished write counts
        // as stopped.
        if (result == kSetupStopped || (StopRequested() && result != kSetupOk)) {
            session.Close();
            return Stopped(console, StoppedWriteText(session, false));
        }
        // A disconnection counts only when Set did not succeed.
        if (session.PortDisconnected() && result != kSetupOk) {
            Err(console,
                DisconnectedText(QStringLiteral("%1 of %2 bytes of the setting had gone out")
                                     .arg(session.BytesWritten())
                                     .arg(session.BytesToWrite())));
            session.FailedCleanup();
            status = kExitFailed;
        } else if (result == kSetupNothing || result == kSetupNoValue) {
            // Checked before connecting; a read always brings both values.
            Err(console, QStringLiteral("nothing was written: no value for %1")
                             .arg(NumberName(kSetLeftMargin) + QStringLiteral(" or ") +
                                  NumberName(kSetCustomizeCode)));
            status = kExitFailed;
        } else if (result == kSetupBadCode) {
            // Checked when the names are read; a read always brings a number.
            Err(console, QStringLiteral("nothing was written: %1 '%2' is not up to 8 hexadecimal "
                                        "digits")
                             .arg(NumberName(kSetCustomizeCode), written.customizeCode));
            status = kExitFailed;
        } else if (result == kSetupUnconfirmed) {
            Err(console, session.DeliveryText());
            session.FailedCleanup();
            status = kExitFailed;
        } else if (result != kSetupOk) {
            Err(console, FailureText(result));
            session.FailedCleanup();
            status = kExitFailed;
        } else if (usbChanged) {
            Err(console, QStringLiteral("The printer restarts in %1 mode and comes back under "
                                        "another port.")
                             .arg(usbBefore == 1 ? QStringLiteral("COM") : QStringLiteral("USB")));
        }
        break;
    }
    }
    // Every operation that ends with break is closed here, whatever its status.
    session.Close();
    return status;
}

// The names and values listed here describe the Names() table; a change to either belongs in both.
const char *SetupHelpText()
{
    return "Usage: prtool-cli [connection options] [--model N] setup get [--json]\n"
           "       prtool-cli [connection options] [--model N] setup set [--no-read] "
           "NAME=VALUE...\n"
           "       prtool-cli [connection options] [--model N] setup default|test\n"
           "       prtool-cli [connection options] [--model N] setup save FILE\n"
           "       prtool-cli [connection options] [--model N] setup load [--common] FILE\n"
           "\n"
           "Reads and writes the printer's configuration as the user setup dialog does.\n"
           "  get      prints one NAME=VALUE line per value read; get --json one JSON\n"
           "           document instead: {\"model\": N, \"settings\": {\"NAME\": \"VALUE\"}}\n"
           "  set      reads the values first (not with --no-read or a FILE port), changes\n"
           "           the named ones and writes them back; nothing is written unless\n"
           "           every value answered. Without reading, left-margin and\n"
           "           customize-code must be named (every write carries them), and\n"
           "           paper-type with color-density, bell with bell-times\n"
           "  default  writes what the dialog's Default button sets\n"
           "  test     prints the test page\n"
           "  save     writes the model and the values read to FILE; load writes FILE's\n"
           "           values into a printer of the same model (load --common FILE: only\n"
           "           the settings both models have)\n"
           "  --model N   the model index 1..7 (instead of the device name's)\n"
           "\n"
           "Names: nv-user-memory=64|128|192|256|320, nv-graphic-memory=0|64|..|384,\n"
           "paper-width=80|58/30|58/32, paper-type=black|2color, color-density=light|medium|dark,\n"
           "watermark=off|0..255, cut-position=off|0..255, cut-mode=partial|full,\n"
           "drawer-on-cut=on|off, bell=velto-bell|velto-melody-1|velto-melody-2|velto-melody-3|\n"
           "other-dk1|other-dk2, bell-times=1..5, code-page=N, bold-korean=on|off,\n"
           "print-speed=220|200|180|150, left-margin=0..512, drawer-in-self-test=on|off,\n"
           "receive-buffer=ENTRY, stop-bits=1|2, customize-code=HEX, font=std|kor,\n"
           "upside-print=on|off, kb-operation=internal-kb|board-buzzer, wifi-keep=on|off,\n"
           "emulation=epson|star, kitchen-bell=on|off, autocut=on|off,\n"
           "self-test=self-test|hexdump, density=1..4, usb-mode=usb|com, lcd-password=reset|keep\n";
}
