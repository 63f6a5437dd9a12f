#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A firmware image of random bytes with the "100" mark.
QByteArray MakeFirmwareImage(unsigned seed);
// Writes it to path and returns it.
QByteArray WriteFirmwareFile(const QString &path, unsigned seed);

// A TCP server on loopback that takes one connection and keeps every byte
// until the peer closes (or closes first itself after closeAfter bytes; with
// 0 it resets the connection when HangUp is called).
class TcpSink {
public:
    explicit TcpSink(long long closeAfter = -1);
    ~TcpSink();
    TcpSink(const TcpSink &) = delete;
    TcpSink &operator=(const TcpSink &) = delete;

    int Port() const { return m_port; }
    // Waits until the peer closed (or the sink did); the bytes received.
    QByteArray Wait();
    // Resets the connection (closeAfter 0) and waits until that is done.
    void HangUp();

private:
    void Run(long long closeAfter);
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_bHangUp{false};
    std::thread m_thread;
    QByteArray m_bytes;
};

// What the far end of a pseudo-terminal does with each block of the older
// protocol it reads; only Ack writes the block into the loader's flash.
enum class BlockAnswer { Ack, Nak, Silent };

// Where in a block a scripted answer is measured from: as soon as the 8-byte
// head is in, or once the whole block with its checksum is.
enum class ReplyPoint { Head, Whole };

// One DLE reply of a scripted loader, delayMs after its point.
struct LoaderReply {
    ReplyPoint at;
    int delayMs;
    unsigned char code; // kAck or kNak
};

// What a scripted loader does with one block: its replies (those that fall
// due together go out in one write) and whether the block goes into the
// flash (only ever when its sum is right).
struct LoaderTurn {
    std::vector<LoaderReply> replies;
    bool write = true;
};

// Plays the TAMRO10's loader on a pseudo-terminal master: reads the erase
// block and the data blocks, checks their sums and answers as told (a block
// whose sum is wrong gets DLE NAK). Replies fall due on their own time, while
// further blocks arrive; a status byte may come at a fixed interval whatever
// the host sends.
class PtyLoader {
public:
    // answer(n) for the n-th block read (0 = the erase block).
    PtyLoader(int masterFd, std::function<BlockAnswer(int n)> answer);
    // turn(n, address): n as above, address that of the block's first byte.
    // statusEveryMs > 0: the status byte goes out at that interval.
    PtyLoader(int masterFd, std::function<LoaderTurn(int n, std::uint32_t address)> turn,
              int statusEveryMs = 0, unsigned char status = 0x12);
    ~PtyLoader();
    PtyLoader(const PtyLoader &) = delete;
    PtyLoader &operator=(const PtyLoader &) = delete;

    void Stop();
    std::vector<QByteArray> Blocks() const;
    int BadSums() const { return m_nBadSums; }
    // The addresses of the data blocks the loader wrote, in the order written.
    std::vector<std::uint32_t> Writes() const;
    // The loader's flash over [start, end): FF where no block was written.
    QByteArray Flash(std::uint32_t start, std::uint32_t end) const;
    // Blocks read so far.
    int Count() const;
    // Status bytes sent so far.
    int StatusBytes() const { return m_nStatus; }

private:
    void Run();

    int m_master;
    std::function<LoaderTurn(int, std::uint32_t)> m_turn;
    int m_nStatusEveryMs;
    unsigned char m_status;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nBadSums{0};
    std::atomic<int> m_nStatus{0};
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_blocks;
    std::vector<QByteArray> m_written;
    std::thread m_thread;
};

// The far ends that answer at a distance from the block they answer, and the
// plain one; `at` is the data block the faulty ones spoil.
struct FarEnd {
    const char *name;
    std::function<LoaderTurn(int n, std::uint32_t address)> turn;
    int statusEveryMs; // nominal; the caller scales it like its clock
    // What the download must come to.
    enum class Outcome { Completed, Mismatch, Silent } outcome;
    // The block at `spoilt` is never written (0: every block is).
    std::uint32_t spoilt;
};
std::vector<FarEnd> FarEnds();

// The addresses were written in order, none left out: each is the one before
// or the next block's, starting at start and ending with the block at end - 512.
bool WrittenInOrder(const std::vector<std::uint32_t> &writes, std::uint32_t start,
                    std::uint32_t end);

// The data blocks of a stream in order, without repeats: the flash region
// they carry.
QByteArray RegionOfBlocks(const std::vector<QByteArray> &blocks);
