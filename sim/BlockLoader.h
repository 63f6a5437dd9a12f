#pragma once

// The TAMRO10's flash loader on the serial line: an erase block (40 F2 and
// the area's two bytes) starts it; after the erase time it answers DLE ACK,
// then takes 512-byte data blocks (40 F0, the last 40 F1; length and address
// big-endian, the data, their sum big-endian), answering DLE ACK for a block
// whose sum is right and DLE NAK otherwise. Bytes that are not part of the
// loader's exchange go on to the printer.

#include "sim/Flash.h"
#include "sim/SimLog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace prsim {

class BlockLoader {
public:
    using Writer = std::function<void(const std::uint8_t *data, std::size_t size)>;

    // A host that sends nothing for this long has given up the update.
    static constexpr int kHostSilentMs = 15000;

    // nakEvery: refuse every n-th good data block once (0: never).
    BlockLoader(FlashMemory &flash, SimLog &log, int eraseMs, int nakEvery);

    // Bytes from the line at nowMs; what is not the loader's goes to pass.
    void Feed(const std::uint8_t *data, std::size_t size, long long nowMs, const Writer &pass);
    // Milliseconds until Tick has something to do; -1 for nothing.
    int MsUntilDue(long long nowMs) const;
    // Ends an erase (reading the bytes held during it; what is not the
    // loader's goes to pass) or an update whose host went silent.
    void Tick(long long nowMs, const Writer &pass);
    // Gives held bytes that turned out not to start an erase block to pass.
    void Flush(const Writer &pass);
    // The simulator stops: an update in progress is logged as not completed.
    void Abort(const char *why);

    void SetReplyWriter(Writer writer) { m_reply = std::move(writer); }
    bool Active() const { return m_state != State::Idle; }

private:
    enum class State { Idle, Erasing, Blocks };
    struct Area {
        std::uint8_t erase[2];
        const char *name;
        std::uint32_t start;
        std::uint32_t end;
    };

    void TakeByte(std::uint8_t b, long long nowMs, const Writer &pass);
    void IdleByte(std::uint8_t b, const Writer &pass);
    void BlockByte(std::uint8_t b);
    void BlockDone();
    void Answer(std::uint8_t reply);
    void Incomplete(const char *why);
    void Save();

    FlashMemory &m_flash;
    SimLog &m_log;
    int m_eraseMs;
    int m_nakEvery;
    Writer m_reply;

    State m_state = State::Idle;
    const Area *m_area = nullptr;
    std::vector<std::uint8_t> m_held; // a possible erase block, or the block being read
    long long m_ackDueMs = 0;
    long long m_lastByteMs = 0;
    int m_goodBlocks = 0;
    int m_refusals = 0;
    int m_written = 0;
    std::set<std::uint32_t> m_refused; // blocks refused once on purpose
};

} // namespace prsim
