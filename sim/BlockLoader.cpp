/*
 * Simulates the flash loader sitting in front of the printer's byte stream. Feed hands each byte
 * to TakeByte. In Idle, IdleByte either matches a ten-byte erase block or passes the bytes on; in
 * the other states, BlockByte collects data blocks. An erase block erases the area at once, moves
 * to Erasing and sets when the ACK is due. The owner must call Tick when MsUntilDue says so: Tick
 * sends the ACK, moves to Blocks and replays the bytes held meanwhile. The last good block, or a
 * silent host, saves the flash and returns to Idle.
 */
#include "sim/BlockLoader.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace prsim {

namespace {

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;

// Six hex digits with zero padding, so a byte 0x41 reads "0x000041" and an area start "0x1D0000".
std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", v);
    return buf;
}

// Big-endian, as the block head and sum are sent; Be32 joins two of them, so 12 34 56 78 gives
// 0x12345678.
std::uint32_t Be16(const std::uint8_t *p)
{
    return (std::uint32_t{p[0]} << 8) | p[1];
}

std::uint32_t Be32(const std::uint8_t *p)
{
    return (Be16(p) << 16) | Be16(p + 2);
}

} // namespace

BlockLoader::BlockLoader(FlashMemory &flash, SimLog &log, int eraseMs, int nakEvery)
    : m_flash(flash), m_log(log), m_eraseMs(eraseMs), m_nakEvery(nakEvery)
{}

void BlockLoader::Feed(const std::uint8_t *data, std::size_t size, long long nowMs,
                       const Writer &pass)
{
    m_lastByteMs = nowMs;
    for (std::size_t i = 0; i < size; ++i)
        TakeByte(data[i], nowMs, pass);
}

void BlockLoader::TakeByte(std::uint8_t b, long long nowMs, const Writer &pass)
{
    if (m_state == State::Idle) {
        IdleByte(b, pass);
        // Set only on the byte that completed the erase block; any bytes after it in the same
        // chunk reach BlockByte and are held until the erase ends.
        if (m_state == State::Erasing)
            m_ackDueMs = nowMs + m_eraseMs;
    } else {
        BlockByte(b);
    }
}

void BlockLoader::IdleByte(std::uint8_t b, const Writer &pass)
{
    // An erase block is 40 F2, two bytes naming the area, then six zero bytes, ten in all; 40 F2
    // 20 22 00 00 00 00 00 00 erases 0x1D0000 up to the exclusive end 0x1F0000.
    static constexpr Area kAreas[] = {
        {{0x20, 0x22}, "program area", 0x1D0000, 0x1F0000},
        {{0x22, 0x23}, "boot area", 0x1F0000, 0x200000},
        {{0x1C, 0x1E}, "font area", 0x190000, 0x1B0000},
    };
    // Only 0x40 can start a hold; any other byte goes straight through while nothing is held.
    if (m_held.empty() && b != 0x40) {
        pass(&b, 1);
        return;
    }
    m_held.push_back(b);
    const std::size_t n = m_held.size();
    bool fits = true;
    if (n == 2)
        fits = b == 0xF2;
    else if (n >= 5)
        fits = b == 0;
    const Area *area = nullptr;
    // From the fourth byte on, the area pair is checked against the table on each byte, so a pair
    // naming no area gives the bytes up at once.
    if (fits && n >= 4) {
        for (const Area &a : kAreas) {
            if (a.erase[0] == m_held[2] && a.erase[1] == m_held[3])
                area = &a;
        }
        fits = area != nullptr;
    }
    // The byte that broke the match goes out with them, so a 0x40 there is passed on rather than
    // starting a new hold.
    if (!fits) {
        // Not the loader's: the held bytes are the printer's after all.
        std::vector<std::uint8_t> held;
        held.swap(m_held);
        pass(held.data(), held.size());
        return;
    }
    if (n < 10)
        return;
    m_held.clear();
    m_area = area;
    m_state = State::Erasing;
    m_goodBlocks = 0;
    m_refusals = 0;
    m_written = 0;
    m_refused.clear();
    // The whole area is erased at once; the erase time only delays the ACK.
    m_flash.Erase(area->start, area->end);
    m_log.Write("flash loader: erase " + std::string(area->name) + " (" + Hex(area->start) + ".." +
                Hex(area->end - 1) + ")");
}

int BlockLoader::MsUntilDue(long long nowMs) const
{
    long long due = -1;
    if (m_state == State::Erasing && m_ackDueMs > 0)
        due = m_ackDueMs;
    else if (m_state == State::Blocks)
        due = m_lastByteMs + kHostSilentMs;
    if (due < 0)
        return -1;
    // Zero when overdue; a last byte at 1000 ms, asked at 10000 ms, gives 6000 for the 15 s
    // silence limit.
    return due > nowMs ? static_cast<int>(due - nowMs) : 0;
}

void BlockLoader::Tick(long long nowMs, const Writer &pass)
{
    if (m_state == State::Erasing && m_ackDueMs > 0 && nowMs >= m_ackDueMs) {
        m_ackDueMs = 0;
        m_state = State::Blocks;
        m_log.Write("flash loader: " + std::string(m_area->name) + " erased; DLE ACK");
        Answer(kAck);
        // Bytes that came during the erase are read now, as if they came now:
        // they may hold the last block, and what follows it is the printer's
        // again (or the next update's).
        std::vector<std::uint8_t> early;
        early.swap(m_held);
        for (const std::uint8_t b : early)
            TakeByte(b, nowMs, pass);
        return;
    }
    // Counted in Blocks only: during an erase the host is waiting for the ACK.
    if (m_state == State::Blocks && nowMs - m_lastByteMs >= kHostSilentMs)
        Incomplete("the host went silent");
}

void BlockLoader::BlockByte(std::uint8_t b)
{
    m_held.push_back(b);
    if (m_state == State::Erasing)
        return; // read once the erase is over
    const std::size_t n = m_held.size();
    if (n < 8)
        return;
    const bool head = m_held[0] == 0x40 && (m_held[1] == 0xF0 || m_held[1] == 0xF1);
    const std::uint32_t length = Be16(&m_held[2]);
    // A bad head, including a length over 512, drops its first byte, so the reader slides one byte
    // at a time until a head lines up.
    if (!head || length > 512) {
        if (n == 8) {
            m_log.Write("flash loader: byte " + Hex(m_held[0]) + " is no block head; skipped");
            m_held.erase(m_held.begin());
        }
        return;
    }
    // Head, data and the two sum bytes: a 512-byte block is complete at 522 bytes.
    if (n == 8 + length + 2)
        BlockDone();
}

void BlockLoader::BlockDone()
{
    const std::uint32_t length = Be16(&m_held[2]);
    const std::uint32_t address = Be32(&m_held[4]);
    const bool last = m_held[1] == 0xF1;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += m_held[8 + i];
    // The sum is of the data bytes only, kept to 16 bits: data FF FF FF sums to 0x2FD, which must
    // be sent as 02 FD.
    const bool good = (sum & 0xFFFF) == Be16(&m_held[8 + length]);
    // Compared without adding, so that an address near 2^32 cannot wrap inside.
    const bool inside =
        address >= m_area->start && address <= m_area->end && length <= m_area->end - address;
    if (!good || !inside) {
        m_log.Write("flash loader: block at " + Hex(address) +
                    (good ? " lies outside the area" : " has a wrong sum") + "; DLE NAK");
        ++m_refusals;
        m_held.clear();
        Answer(kNak);
        return;
    }
    // Refuses the good block that would be the n-th, 2n-th, and so on, once per address; the
    // resent copy is accepted and counted. With nakEvery 3, the third good block is refused once,
    // then taken as the third.
    if (m_nakEvery > 0 && m_refused.count(address) == 0 && (m_goodBlocks + 1) % m_nakEvery == 0) {
        m_refused.insert(address);
        ++m_refusals;
        m_log.Write("flash loader: block at " + Hex(address) + " refused once (--nak-every)");
        m_held.clear();
        Answer(kNak);
        return;
    }
    ++m_goodBlocks;
    m_flash.Write(address, &m_held[8], length);
    m_written += static_cast<int>(length);
    m_held.clear();
    if (!last) {
        Answer(kAck);
        return;
    }
    // Saved before the final ACK, so the host hears the update is complete only after flash.bin
    // was written or its failure logged.
    Save();
    m_log.Write("flash loader: " + std::string(m_area->name) + " written, " +
                std::to_string(m_goodBlocks) + " blocks, " + std::to_string(m_refusals) +
                " refused; update complete");
    m_state = State::Idle;
    m_area = nullptr;
    Answer(kAck);
}

void BlockLoader::Answer(std::uint8_t reply)
{
    const std::uint8_t bytes[2] = {kDle, reply};
    // Without a reply writer the answers are dropped, and the exchange still advances.
    if (m_reply)
        m_reply(bytes, 2);
}

void BlockLoader::Flush(const Writer &pass)
{
    // Only an idle, partial erase block is given back; in the other states the held bytes belong
    // to the loader.
    if (m_state != State::Idle || m_held.empty())
        return;
    std::vector<std::uint8_t> held;
    held.swap(m_held);
    pass(held.data(), held.size());
}

void BlockLoader::Incomplete(const char *why)
{
    // The flash is saved as the update left it, partly erased and written.
    Save();
    m_log.Write("flash loader: " + std::string(m_area->name) + " not completed (" + why +
                ") after " + std::to_string(m_written) + " bytes; the printer will not start");
    m_state = State::Idle;
    m_area = nullptr;
    m_held.clear();
}

void BlockLoader::Abort(const char *why)
{
    if (m_state != State::Idle)
        Incomplete(why);
}

void BlockLoader::Save()
{
    QString error;
    if (!m_flash.Save(&error))
        m_log.Write("flash.bin not written: " + error.toStdString());
}

} // namespace prsim
