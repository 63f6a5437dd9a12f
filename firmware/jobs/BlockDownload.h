#pragma once

#include "firmware/protocol/BlockProtocol.h"
#include "ports/PortKind.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CPorts;

// The printer has not answered for this long after a block: the user is asked
// whether to send it again.
constexpr int kReplySilenceMs = 10000;
// Refusals of one block in a row before the user is asked.
constexpr int kNakLimit = 10;
// The pause after each block where no reply can come.
constexpr int kBlindBlockPauseMs = 50;

// Why the download stopped to ask the user.
enum class BlockStall { Silent, Refused };

// The question for a stall and the refusal of a port that carries no reply,
// in the user's language.
QString BlockStallQuestion(BlockStall stall);
QString NoReplyPortText();

// Ports the older download can use: a serial line (the printer's replies
// come back), a parallel port or a file (blocks back to back).
bool BlockDownloadPortAllowed(PortKind kind);

// One download of the older protocol on an opened port. The erase block goes
// out first; the printer's DLE ACK to it starts the data blocks. On a serial
// line each DLE ACK sends the next block and each DLE NAK the same one again;
// elsewhere the blocks go out back to back with a 50 ms pause after each.
class BlockDownload {
public:
    // Failed: a block did not go out whole where no reply can come.
    enum class State { Waiting, Finished, Stopped, Failed };

    struct Hooks {
        std::function<void(const QString &title)> title;
        // The bar's value: the current flash address.
        std::function<void(std::uint32_t address)> progress;
        // Asked on a stall: true sends the current block again, false stops.
        std::function<bool(BlockStall stall)> askResend;
    };

    // portKind is the kind of the port name chosen (a print-to-file port is
    // renamed to its output file when it opens).
    BlockDownload(CPorts &port, PortKind portKind, const BlockArea &area, QByteArray image,
                  Hooks hooks);

    // Sends the erase block and waits while the printer erases ("Erasing"
    // with growing dots). Where no reply can come, sends every block and
    // finishes.
    State Start();
    // Takes the replies waiting in the port's queue (the count taken when
    // called).
    State OnReplies();
    // No reply for kReplySilenceMs since the last block went out.
    State OnSilence();

    State Current() const { return m_state; }
    bool WantsReplies() const { return m_bReplies; }
    // Sends of the block in flight and its refusals in a row.
    int NakRun() const { return m_nNakRun; }
    int BlocksSent() const { return m_nSent; }
    const BlockSequence &Sequence() const { return m_seq; }

private:
    bool SendCurrent();
    bool SendNextData();
    State Finish();
    State Stop();
    State Ask(BlockStall stall);

    CPorts &m_port;
    BlockSequence m_seq;
    Hooks m_hooks;
    DleReplyParser m_parser;
    bool m_bReplies;
    State m_state = State::Waiting;
    int m_nNakRun = 0;
    int m_nSent = 0;
};
