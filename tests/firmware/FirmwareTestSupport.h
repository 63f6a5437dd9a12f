#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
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
// protocol it reads.
enum class BlockAnswer { Ack, Nak, Silent };

// Plays the TAMRO10's loader on a pseudo-terminal master: reads the erase
// block and the data blocks, checks their sums and answers as told (DLE ACK
// by default; a block whose sum is wrong gets DLE NAK).
class PtyLoader {
public:
    // answer(n) for the n-th block read (0 = the erase block).
    PtyLoader(int masterFd, std::function<BlockAnswer(int n)> answer);
    ~PtyLoader();
    PtyLoader(const PtyLoader &) = delete;
    PtyLoader &operator=(const PtyLoader &) = delete;

    void Stop();
    std::vector<QByteArray> Blocks() const;
    int BadSums() const { return m_nBadSums; }

private:
    void Run();
    bool ReadExact(unsigned char *buffer, int count);

    int m_master;
    std::function<BlockAnswer(int)> m_answer;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nBadSums{0};
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_blocks;
    std::thread m_thread;
};

// The data blocks of a stream in order, without repeats: the flash region
// they carry.
QByteArray RegionOfBlocks(const std::vector<QByteArray> &blocks);
