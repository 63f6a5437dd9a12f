/*
 * Turns a printer byte stream into calls on a DecoderSink through a small state machine. In
 * Command mode, bytes gather in m_cmd until Decide, with its helpers per prefix byte, answers
 * More, Done or Invalid. On Invalid the first byte is dropped and the rest go to a replay buffer,
 * which Feed drains before taking new input, so stream order holds. Commands with a counted
 * payload switch to a payload mode that Bulk consumes in chunks, or to SkipToNul, and return to
 * Command when the count runs out. FS q loops through NvHeader and NvData once per image, and
 * Finish reports whatever was cut short and then resets everything through Clear.
 */
#include "sim/StreamDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace prsim {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kGs = 0x1D;
constexpr std::uint8_t kFs = 0x1C;
constexpr std::uint8_t kDle = 0x10;

// Longest run that a bar code or tab list may take before its 00; beyond it the
// bytes are taken for stray data and decoding goes on.
constexpr std::uint64_t kMaxNulRun = 256;
// Longest GS ( E command taken; a longer one is skipped.
constexpr std::uint64_t kMaxSetupPayload = 1024;

// The format attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...)
{
    // Text longer than 511 characters is truncated by vsnprintf.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// The firmware download frame: area letter, its name and its data length.
struct FirmwareArea {
    char letter;
    const char *name;
    std::uint32_t length;
};
// A frame is taken only when its length field equals one of these data lengths plus the 10 header
// bytes.
constexpr FirmwareArea kFirmwareAreas[] = {
    {'R', "program area", 0x96000},
    {'F', "ext. font area", 0x100000},
    {'D', "download area", 0x14000},
    {'B', "boot area", 0xC000},
};

const FirmwareArea *FindArea(std::uint8_t letter)
{
    for (const auto &a : kFirmwareAreas)
        if (static_cast<std::uint8_t>(a.letter) == letter)
            return &a;
    return nullptr;
}

// Only ASCII letters count; GS ( and FS ( use this to tell a function letter from a false start.
bool IsLetter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// maxWidthDots bounds the width of each NV image, and nvCapacity bounds the total raster bytes of
// one define.
StreamDecoder::StreamDecoder(DecoderSink &sink, int maxWidthDots, std::size_t nvCapacity)
    : m_sink(sink), m_maxWidth(maxWidthDots), m_capacity(nvCapacity)
{}

// Each round first offers the rest of the input to Bulk; when Bulk takes nothing, one byte goes
// through Step. Drain runs after every round, so bytes a step pushed back are decoded before the
// next input byte.
void StreamDecoder::Feed(const std::uint8_t *data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        std::size_t used = Bulk(data + i, size - i);
        if (used == 0) {
            Step(data[i]);
            used = 1;
        }
        i += used;
        Drain();
    }
}

// Bytes are taken from the front one at a time. Step may push bytes back to the front, and those
// are then taken next, which keeps their stream order.
void StreamDecoder::Drain()
{
    while (m_replayLen > 0) {
        const std::uint8_t b = m_replay[0];
        std::memmove(m_replay.data(), m_replay.data() + 1, m_replayLen - 1);
        --m_replayLen;
        Step(b);
    }
}

// Long payloads (raster, skipped data) are taken in one piece rather than byte
// by byte; only when nothing is waiting to be replayed, to keep stream order.
std::size_t StreamDecoder::Bulk(const std::uint8_t *data, std::size_t size)
{
    // While replay bytes wait, new input must not overtake them, so nothing is taken in bulk.
    if (m_replayLen > 0 || size == 0)
        return 0;
    if (m_mode != Mode::Skip && m_mode != Mode::NvData && m_mode != Mode::NvDiscard &&
        m_mode != Mode::Firmware && m_mode != Mode::Setup && m_mode != Mode::NetRecord)
        return 0;
    // k is capped at the bytes still owed: with 3 owed and 10 offered, 3 are taken and Feed
    // decodes the other 7 as commands.
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_remaining));
    switch (m_mode) {
    case Mode::NvData:
        // HandleBlockHeader pushed this image, with its raster reserved, before entering NvData.
        m_nvImages.back().raster.insert(m_nvImages.back().raster.end(), data, data + k);
        break;
    case Mode::Firmware:
        // The checksum is the 16-bit sum of the data bytes, wrapping at 65536.
        for (std::size_t i = 0; i < k; ++i)
            m_fwSum = static_cast<std::uint16_t>(m_fwSum + data[i]);
        m_sink.FirmwareData(data, k);
        break;
    case Mode::Setup:
    case Mode::NetRecord: m_setup.insert(m_setup.end(), data, data + k); break;
    // Skip and NvDiscard simply drop the bytes.
    default: break;
    }
    m_remaining -= k;
    if (m_remaining == 0) {
        switch (m_mode) {
        case Mode::Skip: m_mode = Mode::Command; break;
        case Mode::NvData:
        case Mode::NvDiscard: BlockDone(); break;
        case Mode::Firmware: FirmwareDone(); break;
        case Mode::Setup: {
            // The mode returns to Command and m_setup is emptied before the sink runs, so the
            // decoder is in a defined state if the sink causes more decoding.
            m_mode = Mode::Command;
            const std::vector<std::uint8_t> payload = std::move(m_setup);
            m_setup.clear();
            m_sink.SetupCommand(payload);
            break;
        }
        case Mode::NetRecord: {
            m_mode = Mode::Command;
            const std::vector<std::uint8_t> record = std::move(m_setup);
            m_setup.clear();
            m_sink.NetworkRecord(record);
            break;
        }
        default: break;
        }
    }
    return k;
}

void StreamDecoder::Step(std::uint8_t b)
{
    switch (m_mode) {
    case Mode::Command:
        // The byte is stored first, so Decide sees m_cmdLen as the count that includes it.
        m_cmd[m_cmdLen++] = b;
        switch (Decide()) {
        case Outcome::More:
            // A command still incomplete when m_cmd is full is treated as a false start, which
            // bounds the buffer.
            if (m_cmdLen == m_cmd.size())
                Invalid();
            break;
        case Outcome::Done: m_cmdLen = 0; break;
        case Outcome::Invalid: Invalid(); break;
        }
        break;
    case Mode::SkipToNul:
        // The closing 00 is consumed. After kMaxNulRun other bytes the run is given up, and the
        // next byte is decoded as a command.
        if (b == 0x00) {
            m_mode = Mode::Command;
        } else if (--m_remaining == 0) {
            m_sink.Note(Format("%s: no 00 within %llu bytes; decoding goes on", m_skipWhat.c_str(),
                               static_cast<unsigned long long>(kMaxNulRun)));
            m_mode = Mode::Command;
        }
        break;
    case Mode::NvHeader:
        m_cmd[m_cmdLen++] = b;
        // The four header bytes are xL xH yL yH, collected in m_cmd.
        if (m_cmdLen == 4)
            HandleBlockHeader();
        break;
    case Mode::Skip:
    case Mode::NvData:
    case Mode::NvDiscard:
    case Mode::Firmware:
    case Mode::Setup:
    case Mode::NetRecord: Bulk(&b, 1); break;
    }
}

// Any partly received NV define is dropped here and never reaches DefineNv.
void StreamDecoder::Finish()
{
    switch (m_mode) {
    case Mode::Command:
        if (m_cmdLen > 0)
            m_sink.Note(Format("stream ended inside %s (%zu bytes dropped)",
                               CommandName(std::min<std::size_t>(m_cmdLen, 2)).c_str(), m_cmdLen));
        break;
    case Mode::Skip:
    case Mode::SkipToNul: m_sink.Note(Format("stream ended inside %s", m_skipWhat.c_str())); break;
    case Mode::Setup: m_sink.Note("stream ended inside GS ( E"); break;
    case Mode::NetRecord: m_sink.Note("stream ended inside 08 04 32"); break;
    case Mode::NvHeader:
    case Mode::NvData:
    case Mode::NvDiscard:
        m_sink.Note(Format("FS q: stream ended after %d of %d images; define discarded, stored "
                           "logos kept",
                           m_nvIndex, m_nvCount));
        break;
    case Mode::Firmware:
        m_sink.Note(Format("firmware frame %c: stream ended %llu bytes short", m_fwArea,
                           static_cast<unsigned long long>(m_remaining)));
        break;
    }
    Clear();
}

bool StreamDecoder::InCommand() const
{
    return m_mode != Mode::Command || m_cmdLen > 0;
}

std::size_t StreamDecoder::HeldBytes() const
{
    // m_nvBytes counts each accepted block's full length from its header on, so this can include
    // raster bytes not yet received.
    return m_cmdLen + m_replayLen + m_nvBytes;
}

void StreamDecoder::Clear()
{
    m_mode = Mode::Command;
    m_cmdLen = 0;
    m_replayLen = 0;
    m_remaining = 0;
    m_skipWhat.clear();
    m_nvCount = 0;
    m_nvIndex = 0;
    m_nvImages.clear();
    // shrink_to_fit also frees the memory a large define had reserved.
    m_nvImages.shrink_to_fit();
    m_nvBytes = 0;
    m_nvRejected = false;
    m_fwArea = 0;
    m_fwSum = 0;
    m_fwExpected = 0;
    m_fwLength = 0;
    m_setup.clear();
}

// The first byte of a false start is dropped and the others are decoded again.
void StreamDecoder::Invalid()
{
    m_sink.Note(Format("skip 0x%02X", m_cmd[0]));
    // m_cmdLen is at least 1 here. For example, ESC followed by 0A makes DecideEsc answer Invalid,
    // "skip 0x1B" is noted, and 0A is replayed as a line feed.
    const std::size_t n = m_cmdLen - 1;
    std::array<std::uint8_t, 16> rest{};
    std::memcpy(rest.data(), m_cmd.data() + 1, n);
    m_cmdLen = 0;
    Replay(rest.data(), n);
}

void StreamDecoder::Replay(const std::uint8_t *bytes, std::size_t n)
{
    // New bytes go in front of pending ones because they came earlier in the stream than the bytes
    // still waiting. If they do not fit, every pending byte is dropped and a note is written.
    if (n == 0)
        return;
    // Replayed bytes come from m_cmd, which is filled from the replay buffer
    // first, so the two together never hold more than m_cmd's size.
    if (m_replayLen + n > m_replay.size()) {
        m_sink.Note(Format("decoder: %zu bytes could not be replayed", m_replayLen + n));
        m_replayLen = 0;
        return;
    }
    std::memmove(m_replay.data() + n, m_replay.data(), m_replayLen);
    std::memcpy(m_replay.data(), bytes, n);
    m_replayLen += n;
}

// prefixLen counts bytes from the first one. DLE's second byte gets its name, bytes from 0x21 to
// 0x7E show as characters, and all others show in hex, so GS ( E with prefixLen 3 reads "GS ( E".
std::string StreamDecoder::CommandName(std::size_t prefixLen) const
{
    std::string s;
    switch (m_cmd[0]) {
    case kEsc: s = "ESC"; break;
    case kGs: s = "GS"; break;
    case kFs: s = "FS"; break;
    case kDle: s = "DLE"; break;
    default: s = Format("0x%02X", m_cmd[0]); break;
    }
    for (std::size_t i = 1; i < prefixLen && i < m_cmdLen; ++i) {
        const std::uint8_t c = m_cmd[i];
        if (m_cmd[0] == kDle && c == 0x04)
            s += " EOT";
        else if (m_cmd[0] == kDle && c == 0x05)
            s += " ENQ";
        else if (m_cmd[0] == kDle && c == 0x14)
            s += " DC4";
        else if (c > 0x20 && c < 0x7F)
            s += Format(" %c", c);
        else
            s += Format(" 0x%02X", c);
    }
    return s;
}

// "ESC ! 08": the two-byte mnemonic and the rest in hexadecimal.
std::string StreamDecoder::CommandText() const
{
    std::string s = CommandName(2);
    for (std::size_t i = 2; i < m_cmdLen; ++i)
        s += Format(" %02X", m_cmd[i]);
    return s;
}

// Handles a fixed-length command that has no effect: it waits for total bytes, counting the
// prefix, then notes them in full. For example, ESC ! 08 has a total of 3.
StreamDecoder::Outcome StreamDecoder::Simple(std::size_t total, const char *what)
{
    if (m_cmdLen < total)
        return Outcome::More;
    if (what)
        m_sink.Note(Format("skip %s (%s)", CommandText().c_str(), what));
    else
        m_sink.Note("skip " + CommandText());
    return Outcome::Done;
}

// Called with the header complete. The note counts header plus payload, and a zero payload leaves
// the decoder in Command mode.
StreamDecoder::Outcome StreamDecoder::SkipPayload(std::size_t headerLen, std::uint64_t payload,
                                                  const char *what)
{
    m_sink.Note(
        Format("skip %s (%llu bytes)", what, static_cast<unsigned long long>(payload) + headerLen));
    if (payload > 0) {
        m_mode = Mode::Skip;
        m_remaining = payload;
        m_skipWhat = what;
    }
    return Outcome::Done;
}

// Only LF, CR and TAB are single control bytes. Every byte from 0x20 up, except 0x7F, is text,
// including bytes above 0x7F; any other control byte is Invalid and dropped with a note.
StreamDecoder::Outcome StreamDecoder::Decide()
{
    const std::uint8_t c0 = m_cmd[0];
    switch (c0) {
    case 0x0A: m_sink.LineFeed(); return Outcome::Done;
    case 0x0D: return Outcome::Done; // the printer feeds on LF; CR alone does nothing
    case 0x09: m_sink.Tab(); return Outcome::Done;
    case kEsc: return DecideEsc();
    case kGs: return DecideGs();
    case kFs: return DecideFs();
    case kDle: return DecideDle();
    case 0x01: return DecideFirmware();
    case 0x08: return DecideNetwork();
    default: break;
    }
    if (c0 >= 0x20 && c0 != 0x7F) {
        m_sink.Text(c0);
        return Outcome::Done;
    }
    return Outcome::Invalid;
}

StreamDecoder::Outcome StreamDecoder::DecideEsc()
{
    if (m_cmdLen < 2)
        return Outcome::More;
    const std::uint8_t c = m_cmd[1];
    switch (c) {
    case '@': m_sink.Reset(); return Outcome::Done;
    case 'a': {
        if (m_cmdLen < 3)
            return Outcome::More;
        const std::uint8_t n = m_cmd[2];
        // Both 0 to 2 and '0' to '2' are accepted; n & 3 maps '0' (0x30) to 0, '1' to 1 and '2' to
        // 2.
        if (n <= 2 || (n >= '0' && n <= '2'))
            m_sink.SetAlign(static_cast<Align>(n & 0x03));
        else
            m_sink.Note(Format("ESC a %d: no such justification; ignored", n));
        return Outcome::Done;
    }
    case 'd':
        if (m_cmdLen < 3)
            return Outcome::More;
        m_sink.FeedLines(m_cmd[2]);
        return Outcome::Done;
    case 'J':
        if (m_cmdLen < 3)
            return Outcome::More;
        m_sink.FeedDots(m_cmd[2]);
        return Outcome::Done;
    case 'i': m_sink.Cut(CutKind::Partial, "ESC i"); return Outcome::Done;
    case 'm': m_sink.Cut(CutKind::Partial, "ESC m"); return Outcome::Done;
    case 0x0C:
    case '2':
    case '<':
    case 'L':
    case 'S':
    case 'v': return Simple(2);
    case ' ':
    case '!':
    case '%':
    case '-':
    case '3':
    case '=':
    case '?':
    case 'E':
    case 'G':
    case 'M':
    case 'R':
    case 'T':
    case 'U':
    case 'V':
    case 'e':
    case 'r':
    case 't':
    case 'u':
    case '{': return Simple(3);
    case '$':
    case '\\': return Simple(4);
    case 'p': return Simple(5);
    case 'W': return Simple(10);
    case 'c':
        if (m_cmdLen < 3)
            return Outcome::More;
        // Any other ESC c falls to the unknown-command path below, which consumes these three
        // bytes.
        if (m_cmd[2] >= '3' && m_cmd[2] <= '5')
            return Simple(4);
        break;
    case '*': {
        if (m_cmdLen < 5)
            return Outcome::More;
        const std::uint8_t m = m_cmd[2];
        // The column count is nL + 256 * nH. Modes 0 and 1 use one byte per column, while 32 and
        // 33 use three, so 320 columns in mode 33 skip 960 bytes.
        const std::uint64_t columns = m_cmd[3] + 256u * m_cmd[4];
        if (m == 0 || m == 1)
            return SkipPayload(5, columns, "ESC * (bit image)");
        if (m == 32 || m == 33)
            return SkipPayload(5, columns * 3, "ESC * (bit image)");
        m_sink.Note(Format("skip ESC * %02X (no such mode)", m));
        return Outcome::Done;
    }
    case 'D':
        m_sink.Note("skip ESC D (tab positions)");
        m_mode = Mode::SkipToNul;
        m_remaining = kMaxNulRun;
        m_skipWhat = "ESC D";
        return Outcome::Done;
    default: break;
    }
    // A control byte after ESC means the ESC was a false start; Invalid then replays that byte.
    // Any other unknown command is taken as two bytes.
    if (c < 0x20)
        return Outcome::Invalid; // a control byte begins something else
    m_sink.Note("skip " + CommandName(2) + " (unknown command)");
    return Outcome::Done;
}

StreamDecoder::Outcome StreamDecoder::DecideGs()
{
    if (m_cmdLen < 2)
        return Outcome::More;
    const std::uint8_t c = m_cmd[1];
    switch (c) {
    case 'I':
        if (m_cmdLen < 3)
            return Outcome::More;
        m_sink.Identify(m_cmd[2]);
        return Outcome::Done;
    case 'V': {
        if (m_cmdLen < 3)
            return Outcome::More;
        const std::uint8_t m = m_cmd[2];
        // The low bit picks the cut: 0 and '0' (0x30) are full cuts, while 1 and '1' are partial
        // cuts.
        if (m == 0 || m == '0' || m == 1 || m == '1') {
            m_sink.Cut(m & 1 ? CutKind::Partial : CutKind::Full, Format("GS V %d", m));
            return Outcome::Done;
        }
        // These forms carry one more byte, which appears only in the log text.
        if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            if (m_cmdLen < 4)
                return Outcome::More;
            const bool full = (m == 65 || m == 97 || m == 103);
            m_sink.Cut(full ? CutKind::Full : CutKind::Partial, Format("GS V %d %d", m, m_cmd[3]));
            return Outcome::Done;
        }
        m_sink.Note(Format("GS V %d: no such cut; ignored", m));
        return Outcome::Done;
    }
    case ':': return Simple(2);
    case 'a':
        if (m_cmdLen < 3)
            return Outcome::More;
        m_sink.AutoStatus(m_cmd[2]);
        return Outcome::Done;
    case '!':
    case '/':
    case 'B':
    case 'H':
    case 'T':
    case 'b':
    case 'f':
    case 'h':
    case 'r':
    case 'w':
    case '|': return Simple(3);
    case '$':
    case 'L':
    case 'P':
    case 'W':
    case '\\': return Simple(4);
    case '^': return Simple(5);
    case '(': {
        if (m_cmdLen < 3)
            return Outcome::More;
        if (!IsLetter(m_cmd[2]))
            break;
        if (m_cmdLen < 5)
            return Outcome::More;
        const std::uint64_t p = m_cmd[3] + 256u * m_cmd[4];
        // Only GS ( E with 1 to 1024 payload bytes is collected for SetupCommand; a zero or longer
        // payload is skipped like any other GS ( function.
        if (m_cmd[2] == 'E' && p > 0 && p <= kMaxSetupPayload) {
            m_mode = Mode::Setup;
            m_remaining = p;
            m_setup.clear();
            return Outcome::Done;
        }
        // CommandName returns a temporary, so it is held here while SkipPayload copies it into
        // m_skipWhat.
        const std::string what = CommandName(3);
        return SkipPayload(5, p, what.c_str());
    }
    case '*': {
        if (m_cmdLen < 4)
            return Outcome::More;
        // For example, x 2 and y 3 skip 8 * 2 * 3 = 48 bytes.
        const std::uint64_t p = 8ull * m_cmd[2] * m_cmd[3];
        return SkipPayload(4, p, "GS * (downloaded bit image)");
    }
    case '8': {
        if (m_cmdLen < 3)
            return Outcome::More;
        if (m_cmd[2] != 'L')
            break;
        if (m_cmdLen < 7)
            return Outcome::More;
        // The payload length is 32-bit, little-endian.
        const std::uint64_t p = m_cmd[3] | (std::uint64_t(m_cmd[4]) << 8) |
                                (std::uint64_t(m_cmd[5]) << 16) | (std::uint64_t(m_cmd[6]) << 24);
        return SkipPayload(7, p, "GS 8 L");
    }
    case 'k': {
        if (m_cmdLen < 3)
            return Outcome::More;
        const std::uint8_t m = m_cmd[2];
        // Types 0 to 6 end their data with 00. Types 65 to 79 give a length byte instead.
        if (m <= 6) {
            m_sink.Note(Format("skip GS k %d (bar code)", m));
            m_mode = Mode::SkipToNul;
            m_remaining = kMaxNulRun;
            m_skipWhat = "GS k";
            return Outcome::Done;
        }
        if (m >= 65 && m <= 79) {
            if (m_cmdLen < 4)
                return Outcome::More;
            return SkipPayload(4, m_cmd[3], "GS k (bar code)");
        }
        m_sink.Note(Format("skip GS k %d (no such bar code)", m));
        return Outcome::Done;
    }
    case 'v': {
        if (m_cmdLen < 3)
            return Outcome::More;
        if (m_cmd[2] != '0')
            break;
        if (m_cmdLen < 8)
            return Outcome::More;
        // m_cmd[3] is the mode and does not change the size. x bytes per row times y rows, such as
        // 72 * 100, gives 7200 bytes.
        const std::uint64_t x = m_cmd[4] + 256u * m_cmd[5];
        const std::uint64_t y = m_cmd[6] + 256u * m_cmd[7];
        return SkipPayload(8, x * y, "GS v 0 (raster bit image)");
    }
    default: break;
    }
    if (c < 0x20)
        return Outcome::Invalid;
    m_sink.Note("skip " + CommandName(2) + " (unknown command)");
    return Outcome::Done;
}

StreamDecoder::Outcome StreamDecoder::DecideFs()
{
    if (m_cmdLen < 2)
        return Outcome::More;
    const std::uint8_t c = m_cmd[1];
    switch (c) {
    case 0x01: {
        // Logo values: 1C 01 30, six value bytes, 1C 02 30. Each fixed byte is
        // checked as it arrives, so that a false start costs one byte.
        static constexpr std::uint8_t kFixed[12] = {0x1C, 0x01, 0x30, 0,    0,    0,
                                                    0,    0,    0,    0x1C, 0x02, 0x30};
        // last is the index of the newest byte. Indices 2, 9, 10 and 11 must match the fixed
        // bytes, so 1C 01 31 fails at index 2, the 1C is dropped, and 01 31 are replayed.
        const std::size_t last = m_cmdLen - 1;
        if ((last == 2 || last >= 9) && m_cmd[last] != kFixed[last])
            return Outcome::Invalid;
        if (m_cmdLen < 12)
            return Outcome::More;
        const std::uint8_t top = m_cmd[3], topJust = m_cmd[5], bottom = m_cmd[6],
                           bottomJust = m_cmd[8];
        // The on/off bytes must be 0 or 1. topJust may use only bits 0 to 2: bits 0 and 1 are the
        // alignment, with 3 refused, and bit 2 is the power-on flag. bottomJust must be 0 to 2,
        // and the logo numbers are not checked.
        if (top > 1 || bottom > 1 || (topJust & ~0x07) != 0 || (topJust & 0x03) == 3 ||
            bottomJust > 2) {
            m_sink.Note(Format("logo values %02X %02X %02X %02X %02X %02X: value out of range; "
                               "ignored",
                               m_cmd[3], m_cmd[4], m_cmd[5], m_cmd[6], m_cmd[7], m_cmd[8]));
            return Outcome::Done;
        }
        LogoValues v;
        v.topOn = top == 1;
        v.topNo = m_cmd[4];
        v.topAlign = static_cast<Align>(topJust & 0x03);
        v.powerOn = (topJust & 0x04) != 0;
        v.bottomOn = bottom == 1;
        v.bottomNo = m_cmd[7];
        v.bottomAlign = static_cast<Align>(bottomJust);
        m_sink.SetLogoValues(v);
        return Outcome::Done;
    }
    case 'p': {
        if (m_cmdLen < 4)
            return Outcome::More;
        const int n = m_cmd[2];
        const int m = m_cmd[3];
        // m below '0' is taken as it stands, so 5 or 0x2F are refused. Bit 0 of the size sets the
        // first factor to 2 and bit 1 the second, so '3' gives 2 and 2.
        const int size = m >= '0' ? m - '0' : m;
        if (size < 0 || size > 3) {
            m_sink.Note(Format("FS p %d %d: no such size; ignored", n, m));
            return Outcome::Done;
        }
        m_sink.PrintNv(n, size & 1 ? 2 : 1, size & 2 ? 2 : 1);
        return Outcome::Done;
    }
    case 'q': {
        if (m_cmdLen < 3)
            return Outcome::More;
        const int n = m_cmd[2];
        if (n == 0) {
            m_sink.Note("FS q 0: no images; ignored");
            return Outcome::Done;
        }
        // Each of the n images that follow starts with a four-byte header, read in NvHeader mode.
        m_nvCount = n;
        m_nvIndex = 0;
        m_nvImages.clear();
        m_nvBytes = 0;
        m_nvRejected = false;
        m_mode = Mode::NvHeader;
        return Outcome::Done;
    }
    case '!':
    case '-':
    case 'C':
    case 'W': return Simple(3);
    case '&':
    case '.': return Simple(2);
    case 'S': return Simple(4);
    case '2':
        if (m_cmdLen < 4)
            return Outcome::More;
        // Four header bytes are followed by exactly 72 data bytes.
        return SkipPayload(4, 72, "FS 2 (user-defined character)");
    case '(': {
        if (m_cmdLen < 3)
            return Outcome::More;
        if (!IsLetter(m_cmd[2]))
            break;
        if (m_cmdLen < 5)
            return Outcome::More;
        const std::uint64_t p = m_cmd[3] + 256u * m_cmd[4];
        // FS ( E takes the same setup path as GS ( E.
        if (m_cmd[2] == 'E' && p > 0 && p <= kMaxSetupPayload) {
            m_mode = Mode::Setup;
            m_remaining = p;
            m_setup.clear();
            return Outcome::Done;
        }
        const std::string what = CommandName(3);
        return SkipPayload(5, p, what.c_str());
    }
    case 'g':
        if (m_cmdLen < 3)
            return Outcome::More;
        if (m_cmd[2] == '1') {
            if (m_cmdLen < 10)
                return Outcome::More;
            // The data length is bytes 8 and 9, low byte first.
            return SkipPayload(10, m_cmd[8] + 256u * m_cmd[9], "FS g 1 (NV user memory)");
        }
        if (m_cmd[2] == '2')
            return Simple(10, "NV user memory read");
        break;
    default: break;
    }
    if (c < 0x20)
        return Outcome::Invalid;
    m_sink.Note("skip " + CommandName(2) + " (unknown command)");
    return Outcome::Done;
}

StreamDecoder::Outcome StreamDecoder::DecideDle()
{
    if (m_cmdLen < 2)
        return Outcome::More;
    switch (m_cmd[1]) {
    case 0x04: {
        if (m_cmdLen < 3)
            return Outcome::More;
        const std::uint8_t n = m_cmd[2];
        if (n >= 1 && n <= 4)
            m_sink.RealTimeStatus(n);
        else
            m_sink.Note(Format("DLE EOT %d: no such status; ignored", n));
        return Outcome::Done;
    }
    case 0x05: return Simple(3);
    case 0x14:
        if (m_cmdLen < 3)
            return Outcome::More;
        if (m_cmd[2] == 1 || m_cmd[2] == 2)
            return Simple(5);
        m_sink.Note(Format("skip DLE DC4 %d (unknown function)", m_cmd[2]));
        return Outcome::Done;
    // An unknown second byte makes the DLE a false start, and that byte is decoded again.
    default: return Outcome::Invalid;
    }
}

// Firmware download frame: 01 11 letter 25, length (4 bytes), checksum (2
// bytes), data. Only the four areas' exact lengths make a frame.
StreamDecoder::Outcome StreamDecoder::DecideFirmware()
{
    // Each fixed byte is checked as soon as it arrives, so a stray 01 costs one byte.
    if (m_cmdLen >= 2 && m_cmd[1] != 0x11)
        return Outcome::Invalid;
    if (m_cmdLen >= 3 && !FindArea(m_cmd[2]))
        return Outcome::Invalid;
    if (m_cmdLen >= 4 && m_cmd[3] != 0x25)
        return Outcome::Invalid;
    if (m_cmdLen < 10)
        return Outcome::More;
    const FirmwareArea *area = FindArea(m_cmd[2]);
    const std::uint32_t length = m_cmd[4] | (std::uint32_t(m_cmd[5]) << 8) |
                                 (std::uint32_t(m_cmd[6]) << 16) | (std::uint32_t(m_cmd[7]) << 24);
    // For area 'D' the field must be 0x14000 + 10 = 0x1400A; any other value makes the 01 a false
    // start.
    if (length != area->length + 10)
        return Outcome::Invalid;
    m_fwArea = area->letter;
    m_fwExpected = static_cast<std::uint16_t>(m_cmd[8] | (m_cmd[9] << 8));
    m_fwSum = 0;
    m_fwLength = area->length;
    m_remaining = area->length;
    m_mode = Mode::Firmware;
    m_skipWhat = "firmware frame";
    m_sink.Note(Format("firmware frame %c (%s): %u data bytes follow", area->letter, area->name,
                       area->length));
    // The sink sees FirmwareBegin, then the data in FirmwareData chunks from Bulk, then
    // FirmwareEnd.
    m_sink.FirmwareBegin(area->letter);
    return Outcome::Done;
}

void StreamDecoder::FirmwareDone()
{
    m_mode = Mode::Command;
    // The data has already gone to the sink either way; FirmwareEnd only learns whether the sum
    // matched.
    if (m_fwSum == m_fwExpected)
        m_sink.Note(Format("firmware frame %c: %llu bytes, checksum %04X ok", m_fwArea,
                           static_cast<unsigned long long>(m_fwLength), m_fwSum));
    else
        m_sink.Note(Format("firmware frame %c: %llu bytes, checksum %04X but frame says %04X; "
                           "rejected",
                           m_fwArea, static_cast<unsigned long long>(m_fwLength), m_fwSum,
                           m_fwExpected));
    m_sink.FirmwareEnd(m_fwArea, m_fwSum == m_fwExpected);
}

void StreamDecoder::HandleBlockHeader()
{
    // x is the width in bytes of 8 dots, and y is the height in 8-dot units.
    const int x = m_cmd[0] + 256 * m_cmd[1];
    const int y = m_cmd[2] + 256 * m_cmd[3];
    m_cmdLen = 0;
    const int block = m_nvIndex + 1;
    // Text such as ESC @ gives x = 0x1B + 256 * 0x40 = 16411, well past kMaxBlockX.
    if (x > kMaxBlockX || y > kMaxNvRowBytes) {
        // Not an image size at all: most likely the stream went on with other
        // commands (a cancelled upload). The define is over and these four
        // bytes are decoded as ordinary data.
        m_sink.Note(Format("FS q: block %d of %d has no image size (x %d, y %d); define "
                           "discarded, stored logos kept",
                           block, m_nvCount, x, y));
        std::array<std::uint8_t, 4> header{};
        std::memcpy(header.data(), m_cmd.data(), 4);
        m_nvImages.clear();
        m_nvImages.shrink_to_fit();
        m_nvBytes = 0;
        m_nvCount = 0;
        m_nvIndex = 0;
        m_nvRejected = false;
        m_mode = Mode::Command;
        // The header bytes are decoded again as commands, and images already collected for this
        // define are dropped.
        Replay(header.data(), header.size());
        return;
    }
    // For example, x 72 and y 20, a 576 x 160 dot image, need 8 * 72 * 20 = 11520 bytes.
    const std::size_t length = 8u * static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
    // After one block is refused, later blocks are not checked; their bytes are only read and
    // discarded.
    if (!m_nvRejected) {
        std::string reason;
        // Width is checked per image, and capacity against the running total of this define.
        if (x * 8 > m_maxWidth)
            reason = Format("%d dots wide, the printer takes %d", x * 8, m_maxWidth);
        else if (m_nvBytes + length > m_capacity)
            reason =
                Format("%zu bytes in all, NV memory holds %zu", m_nvBytes + length, m_capacity);
        if (!reason.empty()) {
            m_sink.Note(Format("FS q: block %d of %d rejected (%dx%d): %s; skipping %zu bytes",
                               block, m_nvCount, x * 8, y * 8, reason.c_str(), length));
            m_nvRejected = true;
            m_nvImages.clear();
            m_nvImages.shrink_to_fit();
            m_nvBytes = 0;
        }
    }
    m_remaining = length;
    if (m_nvRejected) {
        m_mode = Mode::NvDiscard;
    } else {
        NvImage img;
        img.x = x;
        img.y = y;
        img.raster.reserve(length);
        m_nvImages.push_back(std::move(img));
        m_nvBytes += length;
        m_mode = Mode::NvData;
    }
    // With x or y 0 no raster follows, so the next header or the end of the define comes at once.
    if (length == 0)
        BlockDone();
}

void StreamDecoder::BlockDone()
{
    ++m_nvIndex;
    // With blocks left, the next four bytes are the next header.
    if (m_nvIndex < m_nvCount) {
        m_mode = Mode::NvHeader;
        m_cmdLen = 0;
        return;
    }
    DefineDone();
}

// Every image goes to the sink in one DefineNv call. A rejected define delivers nothing, so the
// logos already stored stay as they were.
void StreamDecoder::DefineDone()
{
    m_mode = Mode::Command;
    if (m_nvRejected) {
        m_sink.Note(Format("FS q: define of %d images discarded; stored logos kept", m_nvCount));
    } else {
        // The images are moved out and the decoder's copy is reset before the sink runs.
        std::vector<NvImage> images = std::move(m_nvImages);
        m_nvImages = {};
        m_nvBytes = 0;
        m_sink.DefineNv(std::move(images));
    }
    m_nvImages.clear();
    m_nvBytes = 0;
    m_nvCount = 0;
    m_nvIndex = 0;
    m_nvRejected = false;
}

} // namespace prsim
