/*
 * Keeps the printer's settings as a map from item number to value, loads and saves them as
 * "number=HEX" lines in a per-model text file, and plays the printer's side of GS ( E. Function 1
 * opens user-setting mode and clears the staging map. Function 5 stages values. Function 2 with
 * "OUT" copies the staged values into the live map, saves the file and calls the restart callback.
 * Function 6 formats one live setting as reply text and passes it to the writer. EndJob forgets
 * staged values that never saw "OUT".
 */
#include "sim/SimSetup.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace prsim {

namespace {

std::string Dec(std::uint32_t v)
{
    return std::to_string(v);
}

// Only the last decimal digit is kept: 12 gives "2".
std::string Digit(std::uint32_t v)
{
    return std::string(1, static_cast<char>('0' + v % 10));
}

// These names appear only in Apply's log lines; any other number is logged as "setting".
const char *SettingName(int number)
{
    switch (number) {
    case 1: return "nv-user-memory";
    case 2: return "nv-graphic-memory";
    case 3: return "paper-width";
    case 116: return "paper-type";
    case 118: return "color-density";
    case 195: return "font";
    case 197: return "upside-print";
    case 198: return "kb-operation";
    case 199: return "wifi-keep";
    case 204: return "emulation";
    case 205: return "kitchen-bell";
    case 206: return "autocut";
    case 207: return "self-test";
    case 208: return "density";
    case 210: return "usb-mode";
    case 214: return "lcd-password";
    case 242: return "watermark";
    case 243: return "cut-position";
    case 244: return "drawer-on-cut";
    case 245: return "bell";
    case 246: return "code-page";
    case 247: return "cut-mode";
    case 248: return "bold-korean";
    case 249: return "print-speed";
    case 250: return "left-margin";
    case 251: return "drawer-in-self-test";
    case 252: return "receive-buffer";
    case 253: return "stop-bits";
    case 255: return "customize-code";
    default: return "setting";
    }
}

} // namespace

// With model "tamro10" the file is setup-tamro10.txt inside stateDir. The map starts from
// Defaults, so Load only overrides the items that the file lists.
SimSetup::SimSetup(const QString &stateDir, const std::string &model, SimLog &log)
    : m_path(QDir(stateDir).filePath(
          QStringLiteral("setup-%1.txt").arg(QString::fromStdString(model)))),
      m_model(model), m_log(log), m_values(Defaults())
{}

// The factory state: what the program's Default button writes (on a system
// that is not Korean) and the new options' own defaults.
std::map<int, std::uint32_t> SimSetup::Defaults()
{
    // Each value is nL + 256 * nH, the same form that a write frame stages.
    return {
        {1, 0x0000},   {2, 0x0006},   {3, 0x0006},   {116, 0x0001}, {118, 0x0055}, {195, 0x00FF},
        {197, 0x00FF}, {198, 0x0002}, {199, 0x0A01}, {204, 0x0002}, {205, 0x0002}, {206, 0x0001},
        {207, 0x0002}, {208, 0x0001}, {210, 0x0001}, {214, 0x00FF}, {242, 0x0000}, {243, 0x0000},
        {244, 0x0000}, {245, 0x0201}, {246, 0x0000}, {247, 0x0100}, {248, 0x0101}, {249, 0x00DC},
        {250, 0x0000}, {251, 0x0101}, {252, 0x3430}, {253, 0x0100}, {255, 0x0000},
    };
}

bool SimSetup::Load(QString *error)
{
    QFile file(m_path);
    // Without a file the printer is in its factory state; the file is
    // written when a setting is applied.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(m_path);
        return false;
    }
    // The item number is parsed in decimal and the value in hexadecimal, so "3=0006" sets item 3
    // to 6. Lines with no '=', with nothing before it, or that fail to parse are skipped, and any
    // number from 0 to 255 is added even when Defaults lacks it.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        bool okNumber = false;
        bool okValue = false;
        const int number = line.left(eq).toInt(&okNumber);
        const std::uint32_t value = line.mid(eq + 1).toUInt(&okValue, 16);
        // Every item number a write frame can carry, 0 included, loads back.
        if (okNumber && okValue && number >= 0 && number < 256)
            m_values[number] = value;
    }
    return true;
}

bool SimSetup::Save() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    // The map iterates in ascending number order. Values get at least four uppercase hex digits (6
    // is written "0006"), and longer values are not cut, which is the form Load reads back.
    for (const auto &[number, value] : m_values)
        out << number << '='
            << QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')) << '\n';
    return true;
}

// On false, *value is left untouched.
bool SimSetup::Value(int number, std::uint32_t *value) const
{
    const auto it = m_values.find(number);
    if (it == m_values.end())
        return false;
    *value = it->second;
    return true;
}

// Text is empty only for an item missing from the map; every known item yields at least one
// character, and Command relies on this to decide whether to reply.
std::string SimSetup::ReplyText(int number) const
{
    std::uint32_t v = 0;
    if (!Value(number, &v))
        return std::string();
    // Worked values: item 249 holding 0x00DC gives "220"; item 245 holding 0x0201 gives Digit(1) +
    // Digit(3) = "13"; item 242 holding 0x0300 gives "1" + "3" = "13".
    const std::uint32_t nL = v & 0xFF;
    const std::uint32_t nH = (v >> 8) & 0xFF;
    switch (number) {
    case 1:
    case 2: return Digit(nL + 1);
    case 3: return Digit(nL);
    case 116:
    case 249: return Dec(nL + 256 * nH);
    case 118:
    case 246: return Dec(nL);
    case 242: return nH != 0 ? "1" + Dec(nH) : "0";
    case 243: return nL != 0 ? "1" + Dec(nH) : "0";
    case 244: return nH != 0 ? "1" : "0";
    case 245: return Digit(nL) + Digit(nH + 1);
    case 247:
    case 248:
    case 251:
    case 253: return Digit(nL);
    // The high byte's digit first, then the low byte in decimal.
    case 250: return Dec(nH) + Dec(nL);
    // The low byte and then the high byte are sent as raw characters, not as digits.
    case 252: return std::string{static_cast<char>(nL), static_cast<char>(nH)};
    case 255: return Dec(v);
    default: return Dec(nL);
    }
}

void SimSetup::AutoStatus(std::uint8_t n)
{
    // Any nonzero n turns the status block on.
    m_bAsb = n != 0;
    m_log.Write(n ? "GS a: automatic status on" : "GS a 0: automatic status off");
}

void SimSetup::Command(const std::vector<std::uint8_t> &p)
{
    if (p.empty())
        return;
    switch (p[0]) {
    case 0x01:
        m_bInSetup = true;
        m_staged.clear();
        m_log.Write("GS ( E 1: user setting mode");
        return;
    case 0x02:
        if (p.size() >= 4 && p[1] == 'O' && p[2] == 'U' && p[3] == 'T')
            Apply();
        else
            m_log.Write("GS ( E 2: without \"OUT\"; ignored");
        return;
    // Records are an item byte followed by two value bytes, low byte first; item 255 takes six
    // bytes and reads four of them as a 32-bit value. For example, 03 06 00 stages item 3 = 6. A
    // repeated item keeps its last value, and a truncated last record ends parsing while keeping
    // the earlier ones.
    case 0x05: {
        std::size_t i = 1;
        while (i < p.size()) {
            const int number = p[i];
            if (number == 255) {
                if (i + 6 > p.size())
                    break;
                m_staged[255] = p[i + 1] | (p[i + 2] << 8) | (p[i + 3] << 16) |
                                (static_cast<std::uint32_t>(p[i + 4]) << 24);
                i += 6;
                continue;
            }
            if (i + 3 > p.size())
                break;
            m_staged[number] = p[i + 1] | (p[i + 2] << 8);
            i += 3;
        }
        m_log.Write("GS ( E 5: " + std::to_string(m_staged.size()) + " settings staged");
        return;
    }
    case 0x06: {
        if (p.size() < 2)
            return;
        const int number = p[1];
        const std::string text = ReplyText(number);
        if (text.empty()) {
            m_log.Write("GS ( E 6: setting " + std::to_string(number) + " unknown; no reply");
            return;
        }
        // The reply is the optional four-byte status block, then "7'", the item number in decimal,
        // 0x1F, the text and a closing 00. For item 3 holding 6 this is "7'3", 1F, "6", 00.
        std::string reply;
        if (m_bAsb)
            reply.append("\x10\x00\x00\x0f", 4);
        reply += "7'" + std::to_string(number) + '\x1f' + text;
        reply.push_back('\0');
        m_log.Write("GS ( E 6: setting " + std::to_string(number) + " = " + text);
        // Without a writer the reply is still logged, but nothing is sent.
        if (m_writer)
            m_writer(reply);
        return;
    }
    default: m_log.Write("GS ( E " + std::to_string(p[0]) + ": unknown function; ignored");
    }
}

// Staged values overwrite live ones in ascending number order. A failed Save is only logged: the
// values stay applied and the restart callback still runs, and it runs after the staging map has
// been cleared.
void SimSetup::Apply()
{
    for (const auto &[number, value] : m_staged) {
        m_values[number] = value;
        char text[96];
        std::snprintf(text, sizeof text, "setup: %s (%d) = %04X", SettingName(number), number,
                      value);
        m_log.Write(text);
    }
    const std::size_t count = m_staged.size();
    m_staged.clear();
    m_bInSetup = false;
    if (!Save())
        m_log.Write("setup: cannot write " + m_path.toStdString());
    m_log.Write("setup: OUT, " + std::to_string(count) + " settings applied; printer restarts");
    if (m_restart)
        m_restart();
}

void SimSetup::EndJob()
{
    // Called at the end of a job, this drops staged values whether or not setup mode was entered.
    if (!m_staged.empty())
        m_log.Write("setup: job ended without OUT; " + std::to_string(m_staged.size()) +
                    " staged settings dropped");
    m_staged.clear();
    m_bInSetup = false;
}

} // namespace prsim
