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
// After the last block's answer, replies are still looked for this long: a
// repeated or late answer shows up here as one more answer than blocks sent.
// Long enough for a block's time at the slower line speeds.
constexpr int kLateReplyQuietMs = 1000;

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
//
// The replies carry no block number, so they are accounted against the
// blocks: each block sent takes exactly one DLE ACK or DLE NAK. A reply with
// no block waiting for it (a second one for a block, a NAK after its ACK, one
// more than the blocks sent, seen up to kLateReplyQuietMs after the last
// block's answer) means earlier answers may have been taken for the wrong
// blocks: the download fails rather than claim a flash it cannot vouch for.
class BlockDownload {
public:
    // Failed: a block did not go out whole where no reply can come, or the
    // printer's answers did not match the blocks sent.
    enum class State { Waiting, Finished, Stopped, Failed };

    struct Hooks {
        std::function<void(const QString &title)> title;
        // The bar's value: the current flash address.
        std::function<void(std::uint32_t address)> progress;
        // Asked on a stall: true sends the current block again, false stops.
        // Replies that arrive meanwhile are held until it is answered.
        std::function<bool(BlockStall stall)> askResend;
        // The waits of the job (the erase steps, the pause after a block
        // where no reply comes); PauseMs when empty. A dialog keeps its
        // window answering here.
        std::function<void(int ms)> pause;
        // The looks for late replies after the last block: a wait of
        // PeriodMs(ms) that really passes, for the printer's sake, even
        // where the clock's pauses do not; a sleep when empty.
        std::function<void(int ms)> wait;
        // Asked after every wait and while a block cannot go out: true ends
        // the download as stopped (as does the process-wide stop request).
        std::function<bool()> stop;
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
    // called). A DLE ACK acknowledges the block in flight, a DLE NAK refuses
    // it; any further reply before the next block goes out fails the
    // download. The last block's ACK is followed by the wait for late
    // replies, then COMPLETED. While the download starts or a question is
    // open the replies stay queued.
    State OnReplies();
    // No ACK or NAK for kReplySilenceMs since the last block went out. Yes
    // sends the block in flight again: an answer that came while the
    // question was open belongs to the send given up and is thrown away.
    State OnSilence();
    // Ends a download in progress as stopped (the port is closed); later
    // replies change nothing.
    State Abort();

    State Current() const { return m_state; }
    // A question is open, the erase wait or the wait for late replies runs:
    // replies are held (the job takes them itself after the last block).
    bool Holding() const { return m_bAsking || m_bStarting || m_bHeld || m_bQuiet; }
    // Holds the replies while the owner asks the user something.
    void SetHeld(bool held) { m_bHeld = held; }
    // Data blocks the printer acknowledged, and whether it acknowledged the
    // erase block.
    int BlocksAcknowledged() const { return m_nAcked; }
    bool EraseAcknowledged() const { return m_bEraseAcked; }
    bool WantsReplies() const { return m_bReplies; }
    // The printer's answers did not match the blocks sent.
    bool RepliesMismatched() const { return m_bMismatch; }
    // Blocks sent and DLE ACK / DLE NAK taken: the silence limit runs from
    // its last change. Other bytes (a printer's status) do not move it.
    int Exchanges() const { return m_nExchanges; }
    // Sends of the block in flight and its refusals in a row.
    int NakRun() const { return m_nNakRun; }
    int BlocksSent() const { return m_nSent; }
    const BlockSequence &Sequence() const { return m_seq; }

private:
    // What becomes of replies queued before a block goes out.
    enum class Earlier {
        Discard, // nothing is owed to them: before the erase block, after a silence
        Account, // the block before had its answer: any reply is one too many
    };
    bool SendCurrent(Earlier earlier);
    bool SendNextData();
    State Finish();
    State Stop();
    State Mismatch();
    State Ask(BlockStall stall);
    State AwaitLateReplies();
    void Pause(int ms);
    void Wait(int ms);
    // The owner's stop request, the process-wide one, or a stop that
    // happened meanwhile (the hook may let the owner's event loop run).
    bool Stopping() const;
    void DiscardReplies();
    // Reads what is queued when no block waits for an answer; true (and the
    // download failed) when it held an ACK or a NAK.
    bool TakeStrayReplies();

    CPorts &m_port;
    BlockSequence m_seq;
    Hooks m_hooks;
    DleReplyParser m_parser;
    bool m_bReplies;
    State m_state = State::Waiting;
    int m_nNakRun = 0;
    int m_nSent = 0;
    int m_nAcked = 0;
    int m_nExchanges = 0;
    bool m_bEraseAcked = false;
    // The block sent last has not had its answer yet.
    bool m_bInFlight = false;
    bool m_bMismatch = false;
    bool m_bQuiet = false;
    bool m_bAsking = false;
    bool m_bStarting = false;
    bool m_bHeld = false;
    PortKind m_kind;
};

// What the printer may hold after a download stopped before its end, in the
// user's language.
QString BlockStoppedText(const BlockDownload &download);
// The printer's answers did not match the blocks sent to the area, in the
// user's language.
QString BlockMismatchText(const BlockArea &area);
// The question EXIT asks while a download runs.
QString BlockStopQuestion();
