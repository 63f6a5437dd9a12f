/*
 * Test doubles for firmware downloads: seeded random firmware images, a loopback TCP server that
 * records what a client sends, and a scripted loader on a pseudo-terminal master that parses
 * blocks, checks their sums and answers on its own schedule. TcpSink and PtyLoader each start one
 * background thread in the constructor, and Wait, Stop or the destructor joins it. Their recorded
 * data is read only after that join or under the loader's mutex. FarEnds supplies scripted loader
 * behaviours, and WrittenInOrder and RegionOfBlocks judge what a loader received.
 */
#include "tests/firmware/FirmwareTestSupport.h"

#include "firmware/protocol/BlockProtocol.h"
#include "firmware/protocol/FirmwareImage.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray MakeFirmwareImage(unsigned seed)
{
    // Seeding mt19937 makes the same seed yield the same image on every run, so a test can compare
    // received bytes against the image it was given.
    std::mt19937 gen(seed);
    QByteArray image(kFirmwareImageSize, '\0');
    // Only the low 8 bits of each 32-bit draw are kept.
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    // The three mark bytes overwrite random ones at kFirmwareMarkOffset, so the image keeps its
    // size of kFirmwareImageSize.
    image.replace(kFirmwareMarkOffset, 3, "100");
    return image;
}

QByteArray WriteFirmwareFile(const QString &path, unsigned seed)
{
    const QByteArray image = MakeFirmwareImage(seed);
    QFile file(path);
    // A failed open is not reported: the image is returned either way, and a caller learns of the
    // failure only when it reads the file.
    if (file.open(QIODevice::WriteOnly))
        file.write(image);
    return image;
}

TcpSink::TcpSink(long long closeAfter)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port. getsockname below reads back the one chosen in
    // network byte order, hence the ntohs.
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listen, 1);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The thread starts only after m_listen and m_port are set. It captures closeAfter by value.
    m_thread = std::thread([this, closeAfter] { Run(closeAfter); });
}

TcpSink::~TcpSink()
{
    // Setting the flag first releases a closeAfter-0 Run from its wait loop. The listener is
    // closed only after the join, so Run never polls or accepts on a closed descriptor.
    m_bHangUp = true;
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

void TcpSink::Run(long long closeAfter)
{
    pollfd p{m_listen, POLLIN, 0};
    // With no connection within 10 s the thread ends, and Wait returns no bytes.
    if (::poll(&p, 1, 10000) <= 0)
        return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (closeAfter == 0) {
        // Hang up with a reset when told, as a printer switched off does.
        while (!m_bHangUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // SO_LINGER with l_onoff 1 and a zero timeout makes close drop unsent data and send a
        // reset instead of an orderly close.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        return;
    }
    char buffer[65536];
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_bytes.append(buffer, n);
        // A negative closeAfter never stops the loop here; it ends only when the peer closes, a
        // read fails, or 10 s pass without data. A positive one stops once at least that many
        // bytes are in, and a single read can carry it past that count.
        if (closeAfter >= 0 && m_bytes.size() >= closeAfter)
            break;
    }
    ::close(fd);
}

void TcpSink::HangUp()
{
    // Only a closeAfter-0 sink waits for the flag. For any other sink this just waits for Run to
    // end on its own.
    m_bHangUp = true;
    Wait();
}

QByteArray TcpSink::Wait()
{
    // m_bytes is written only by the thread, so it is read only after the join. A second call
    // finds the thread already joined and returns the same bytes.
    if (m_thread.joinable())
        m_thread.join();
    return m_bytes;
}

namespace {

LoaderTurn TurnOf(BlockAnswer answer)
{
    // Ack and Nak answer with no delay once the whole block is in, and Silent schedules nothing.
    // Only Ack lets the block be written.
    switch (answer) {
    case BlockAnswer::Ack: return {{{ReplyPoint::Whole, 0, kAck}}, true};
    case BlockAnswer::Nak: return {{{ReplyPoint::Whole, 0, kNak}}, false};
    case BlockAnswer::Silent: return {{}, false};
    }
    return {};
}

std::uint32_t Be32At(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    // Reads bytes 4 to 7 of a block head as a big-endian address. The caller has at least 8 bytes
    // buffered.
    return (std::uint32_t{b[4]} << 24) | (std::uint32_t{b[5]} << 16) | (std::uint32_t{b[6]} << 8) |
           b[7];
}

} // namespace

// The address is dropped, so the answer depends on the block number alone.
PtyLoader::PtyLoader(int masterFd, std::function<BlockAnswer(int)> answer)
    : PtyLoader(masterFd,
                [answer = std::move(answer)](int n, std::uint32_t) { return TurnOf(answer(n)); })
{}

PtyLoader::PtyLoader(int masterFd, std::function<LoaderTurn(int, std::uint32_t)> turn,
                     int statusEveryMs, unsigned char status)
    : m_master(masterFd), m_turn(std::move(turn)), m_nStatusEveryMs(statusEveryMs),
      m_status(status), m_thread([this] { Run(); })
{}

PtyLoader::~PtyLoader()
{
    Stop();
}

void PtyLoader::Stop()
{
    // Run checks the flag at least every 20 ms, its longest poll, so the join does not wait long.
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<QByteArray> PtyLoader::Blocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks;
}

void PtyLoader::Run()
{
    using SteadyClock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    struct Due {
        SteadyClock::time_point at;
        unsigned char code;
    };
    // Replies not yet sent, each with the time it falls due. Several blocks' replies can be
    // pending at once.
    std::vector<Due> due;
    // Puts a turn's replies for one point on the due list, timed from the moment it is called.
    // Head replies are scheduled when the 8-byte head is in, Whole replies when the full block is.
    const auto schedule = [&due](const LoaderTurn &turn, ReplyPoint point) {
        for (const LoaderReply &r : turn.replies) {
            if (r.at == point)
                due.push_back({SteadyClock::now() + milliseconds(r.delayMs), r.code});
        }
    };
    // With no status interval, the next status time is the clock's maximum, so it never falls due.
    auto nextStatus = m_nStatusEveryMs > 0 ? SteadyClock::now() + milliseconds(m_nStatusEveryMs)
                                           : SteadyClock::time_point::max();
    QByteArray in;
    int n = 0;
    bool headSeen = false;
    LoaderTurn turn;
    while (!m_bStop) {
        // What fell due goes out in one write, as a loader answering from
        // one buffer would.
        const auto now = SteadyClock::now();
        QByteArray out;
        for (auto it = due.begin(); it != due.end();) {
            if (it->at <= now) {
                // Each reply goes out as a DLE followed by its code.
                out.append(static_cast<char>(kDle)).append(static_cast<char>(it->code));
                it = due.erase(it);
            } else {
                ++it;
            }
        }
        if (now >= nextStatus) {
            out.append(static_cast<char>(m_status));
            ++m_nStatus;
            // Advancing from the previous due time, not from now, keeps the interval fixed even
            // when the loop wakes late.
            nextStatus += milliseconds(m_nStatusEveryMs);
        }
        if (!out.isEmpty())
            (void)!::write(m_master, out.constData(), static_cast<size_t>(out.size()));

        // The poll waits until the nearest of three times: the next status byte, any due reply, or
        // 20 ms from now. Replies thus go out close to their time, and m_bStop is seen often.
        auto until = std::min(nextStatus, now + milliseconds(20));
        for (const Due &d : due)
            until = std::min(until, d.at);
        const auto wait = std::chrono::duration_cast<milliseconds>(until - now).count();
        pollfd p{m_master, POLLIN, 0};
        // A timeout or error goes back to sending what is due. A due time already passed gives a
        // poll that does not wait.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) {
            // No slave open (before the host opens the line, or after it
            // closed it): nothing to read for a moment.
            std::this_thread::sleep_for(milliseconds(2));
            continue;
        }
        in.append(buffer, got);
        // Parses as many blocks as the buffer holds; a partial block stays in `in` for the next
        // read.
        while (in.size() >= 8) {
            const auto *b = reinterpret_cast<const unsigned char *>(in.constData());
            // A block whose second byte is 0xF2 is taken as having no data. Any other block gives
            // its data length as big-endian bytes 2 and 3.
            const int length = b[1] == 0xF2 ? 0 : (b[2] << 8) | b[3];
            // A length above kBlockDataMax ends the thread at once. Nothing more is read or
            // answered, and replies still due are never sent.
            if (length > kBlockDataMax)
                return;
            // The turn is asked once per block, as soon as its head is in, so Head replies can go
            // out before the data arrives. headSeen stops a later pass over the same partial block
            // from asking again.
            if (!headSeen) {
                headSeen = true;
                turn = m_turn(n, b[1] == 0xF2 ? 0 : Be32At(in));
                schedule(turn, ReplyPoint::Head);
            }
            if (in.size() < length + kBlockOverhead)
                break;
            const QByteArray bytes = in.left(length + kBlockOverhead);
            in.remove(0, length + kBlockOverhead);
            headSeen = false;
            // n counts every complete block, bad sums included, so a resent block gets the next
            // number.
            ++n;
            const auto *block = reinterpret_cast<const unsigned char *>(bytes.constData());
            const unsigned sum = FirmwareChecksum(block + 8, static_cast<size_t>(length));
            // The sum over the data bytes is stored big-endian in the two bytes after the data.
            const bool good = block[8 + length] == (sum >> 8) && block[9 + length] == (sum & 0xFF);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blocks.push_back(bytes);
            // A bad sum gets an immediate NAK instead of the turn's Whole replies, and the block
            // is never written. Head replies already scheduled still go out.
            if (!good) {
                ++m_nBadSums;
                due.push_back({SteadyClock::now(), kNak});
                continue;
            }
            // The erase block has no data, so it never enters m_written, even when acknowledged.
            if (turn.write && length > 0)
                m_written.push_back(bytes);
            schedule(turn, ReplyPoint::Whole);
        }
    }
}

std::vector<std::uint32_t> PtyLoader::Writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint32_t> writes;
    // m_written holds only good blocks that were written, in arrival order, so a block resent and
    // written twice appears twice.
    for (const QByteArray &b : m_written)
        writes.push_back(BlockAddress(b));
    return writes;
}

QByteArray PtyLoader::Flash(std::uint32_t start, std::uint32_t end) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The result starts as all 0xFF. For example, start 0x1F0000 and end 0x200000 give 0x10000
    // bytes.
    QByteArray flash(static_cast<qsizetype>(end - start), static_cast<char>(0xFF));
    for (const QByteArray &b : m_written) {
        const std::uint32_t at = BlockAddress(b);
        // Blocks reaching outside [start, end) are left out entirely. A later write to the same
        // address replaces the earlier data.
        if (at >= start && at + BlockDataLength(b) <= end)
            flash.replace(at - start, BlockDataLength(b), b.mid(8, BlockDataLength(b)));
    }
    return flash;
}

int PtyLoader::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_blocks.size());
}

bool WrittenInOrder(const std::vector<std::uint32_t> &writes, std::uint32_t start,
                    std::uint32_t end)
{
    // For example, with start 0x1F0000 the first write must be 0x1F0000 and the last must be end -
    // kBlockDataMax. An empty list fails.
    if (writes.empty() || writes.front() != start || writes.back() != end - kBlockDataMax)
        return false;
    for (size_t i = 1; i < writes.size(); ++i) {
        // Each step either repeats the address, as a resend does, or moves exactly one full block
        // on. A gap or a step back fails.
        if (writes[i] != writes[i - 1] && writes[i] != writes[i - 1] + kBlockDataMax)
            return false;
    }
    return true;
}

QByteArray RegionOfBlocks(const std::vector<QByteArray> &blocks)
{
    QByteArray region;
    // last starts at -1, which no address equals, so the first data block is always kept. Only a
    // block repeated right after itself is dropped, not a repeat further on.
    long long last = -1;
    for (const QByteArray &b : blocks) {
        // Blocks with no data, such as the erase block, add nothing to the region.
        if (BlockDataLength(b) == 0)
            continue;
        const long long address = BlockAddress(b);
        if (address == last)
            continue; // the same block again
        region += b.mid(8, BlockDataLength(b));
        last = address;
    }
    return region;
}

std::vector<FarEnd> FarEnds()
{
    // In the boot area, the sixth data block.
    constexpr std::uint32_t kSpoilt = 0x1F0A00;
    // The plain behaviour: one immediate ACK once the whole block is in, and the block is written.
    const auto plain = [] { return LoaderTurn{{{ReplyPoint::Whole, 0, kAck}}, true}; };
    return {
        {"every block acknowledged", [plain](int, std::uint32_t) { return plain(); }, 0,
         FarEnd::Outcome::Completed, 0},
        // 30 ms: one block's time at 115200 bit/s.
        {"each ack repeated one block's time later",
         [](int, std::uint32_t) {
             // Two ACKs per block, the second 30 ms later, so the download receives one answer too
             // many.
             return LoaderTurn{{{ReplyPoint::Whole, 0, kAck}, {ReplyPoint::Whole, 30, kAck}}, true};
         },
         0, FarEnd::Outcome::Mismatch, 0},
        {"an ack, then a nak 20 ms later",
         [plain](int, std::uint32_t address) {
             // Only the block at kSpoilt gets the extra NAK and stays unwritten. Every other block
             // is answered plainly.
             if (address != kSpoilt)
                 return plain();
             return LoaderTurn{{{ReplyPoint::Whole, 0, kAck}, {ReplyPoint::Whole, 20, kNak}},
                               false};
         },
         0, FarEnd::Outcome::Mismatch, kSpoilt},
        {"an ack once the head is in, a nak after the checksum",
         [](int, std::uint32_t address) {
             // Every block is acknowledged as soon as its head is in, before its data. The block
             // at kSpoilt also gets a NAK once complete, and it is not written.
             if (address != kSpoilt)
                 return LoaderTurn{{{ReplyPoint::Head, 0, kAck}}, true};
             return LoaderTurn{{{ReplyPoint::Head, 0, kAck}, {ReplyPoint::Whole, 0, kNak}}, false};
         },
         0, FarEnd::Outcome::Mismatch, kSpoilt},
        {"a status byte every 5 s and never an answer",
         [](int, std::uint32_t) {
             // No reply at all; the only bytes sent are status bytes, nominally every 5000 ms.
             return LoaderTurn{{}, false};
         },
         5000, FarEnd::Outcome::Silent, 0},
    };
}
