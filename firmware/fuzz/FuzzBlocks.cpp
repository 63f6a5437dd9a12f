// Fuzzes the older firmware download's reply handling: the job sends its
// blocks to a file standing in for the serial line, and the far end's replies
// come from the input. Input: a byte choosing the area, then steps: a kind
// byte and reply bytes (a length byte and its bytes) delivered one at a time
// or all at once, a run of DLE ACKs, or ten seconds of silence (the user's
// answer from the kind byte). What went out is read back block by block.
//
// Every block sent is the erase block or a data block of the image as built
// for its address; each block is the one before it again or the next one;
// the job moves to the next block (or finishes) only on a DLE ACK that came
// after the block went out, and sends a block again only on a DLE NAK or
// after silence when the user said so. Replies after the end send nothing.

#include "core/Clock.h"
#include "core/UserPrompts.h"
#include "firmware/jobs/BlockDownload.h"
#include "ports/Ports.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// The erase waits take no time.
class NoWaitClock final : public Clock {
public:
    void Pause(int) override {}
    int Period(int) override { return 0; }
    QDateTime LocalNow() override { return QDateTime::currentDateTime(); }
};

QTemporaryDir *g_scratch = nullptr;
QString g_line;
QByteArray g_image;

std::uint32_t Be(const QByteArray &b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// What the far end has read of the line, in whole blocks.
class FarEnd {
public:
    explicit FarEnd(const QString &path) : m_file(path)
    {
        FUZZ_CHECK(m_file.open(QIODevice::ReadOnly));
    }

    // The blocks that went out since the last call.
    std::vector<QByteArray> NewBlocks()
    {
        m_pending += m_file.readAll();
        std::vector<QByteArray> blocks;
        while (m_pending.size() >= kBlockOverhead) {
            // An erase block carries its area's bytes where a data block has
            // its length.
            const bool erase = static_cast<std::uint8_t>(m_pending[1]) == 0xF2;
            const int length = erase ? 0 : static_cast<int>(Be(m_pending, 2, 2));
            FUZZ_CHECK(length <= kBlockDataMax);
            if (m_pending.size() < kBlockOverhead + length)
                break;
            blocks.push_back(m_pending.left(kBlockOverhead + length));
            m_pending.remove(0, kBlockOverhead + length);
        }
        return blocks;
    }
    bool AllRead() const { return m_pending.isEmpty(); }

private:
    QFile m_file;
    QByteArray m_pending;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static NoWaitClock clock;
    SetClock(&clock);
    SetMessageHandler([](const MessageRequest &) { return static_cast<int>(IDOK); });
    g_scratch = MakeFuzzScratch(QStringLiteral("firmware-blocks-fuzz"));
    g_line = g_scratch->filePath(QStringLiteral("line"));
    SetFileNamePrompt([](QString &name) {
        name = g_line;
        return true;
    });
    // One image for every area, reaching the end of each; every block of it
    // differs from its neighbours.
    int count = 0;
    const BlockArea *areas = BlockAreas(&count);
    std::uint32_t end = 0;
    for (int i = 0; i < count; ++i)
        end = std::max(end, areas[i].end);
    g_image = QByteArray(static_cast<qsizetype>(end), '\0');
    for (qsizetype i = 0; i < g_image.size(); ++i)
        g_image[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    int count = 0;
    const BlockArea *areas = BlockAreas(&count);
    const BlockArea &area = areas[in.Byte() % count];

    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    FUZZ_CHECK(port.Open() == 1);
    FarEnd farEnd(g_line);
    bool yes = false;
    int asks = 0;
    BlockDownload::Hooks hooks;
    hooks.askResend = [&](BlockStall) {
        ++asks;
        return yes;
    };
    // The port carries the printer's replies (a serial line): the job waits
    // for each one.
    BlockDownload job(port, PortKind::Serial, area, g_image, hooks);
    FUZZ_CHECK(job.Start() == BlockDownload::State::Waiting);
    std::vector<QByteArray> sent = farEnd.NewBlocks();
    FUZZ_CHECK(sent.size() == 1 && sent[0] == BuildEraseBlock(area));
    QByteArray current = sent[0];
    int blocks = 1;

    // The block after current, empty when current is the area's last.
    const auto nextOf = [&](const QByteArray &block) {
        const std::uint32_t address =
            BlockDataLength(block) == 0 ? area.start : BlockAddress(block) + BlockDataLength(block);
        return address >= area.end ? QByteArray() : BuildDataBlock(g_image, address, area.end);
    };
    // Checks what went out since the last look: each block is the current one
    // again or the next one; returns how many moved on.
    const auto take = [&](std::vector<QByteArray> *out) {
        *out = farEnd.NewBlocks();
        int advances = 0;
        for (const QByteArray &block : *out) {
            if (block != current) {
                FUZZ_CHECK(block == nextOf(current));
                ++advances;
            }
            current = block;
        }
        blocks += static_cast<int>(out->size());
        FUZZ_CHECK(job.BlocksSent() == blocks);
        return advances;
    };

    // The far end's reading of the replies since the current block went out;
    // unsure after a chunk that sent blocks part-way through, until a byte
    // other than DLE settles it.
    bool dleSeen = false;
    bool unsure = false;
    std::vector<QByteArray> out;
    while (!in.Empty()) {
        const std::uint8_t kind = in.Byte();
        const BlockDownload::State before = job.Current();
        if (kind % 4 == 3) {
            yes = (kind & 4) != 0;
            const int asksBefore = asks;
            job.OnSilence();
            const int advances = take(&out);
            FUZZ_CHECK(advances == 0);
            if (before != BlockDownload::State::Waiting) {
                FUZZ_CHECK(out.empty() && asks == asksBefore);
                continue;
            }
            FUZZ_CHECK(asks == asksBefore + 1);
            FUZZ_CHECK(out.size() == (yes ? 1u : 0u));
            FUZZ_CHECK(job.Current() ==
                       (yes ? BlockDownload::State::Waiting : BlockDownload::State::Stopped));
            dleSeen = false;
            continue;
        }
        yes = (kind & 8) != 0;
        QByteArray replies;
        if (kind % 4 == 2) {
            for (int i = in.Byte() % 8; i >= 0; --i)
                replies += "\x10\x06";
        } else {
            replies = in.Piece();
        }

        if ((kind & 16) != 0) {
            // All at once: no more moves than ACKs, nothing without an ACK or
            // a NAK byte. The far end does not follow the reading inside it.
            for (const char b : replies)
                port.m_QueueRead.PutByte(static_cast<unsigned char>(b));
            job.OnReplies();
            const int advances = take(&out);
            FUZZ_CHECK(advances <= static_cast<int>(replies.count('\x06')));
            if ((!replies.contains('\x06') && !replies.contains('\x15')) ||
                before != BlockDownload::State::Waiting)
                FUZZ_CHECK(out.empty());
            if (!replies.isEmpty()) {
                unsure = true;
                dleSeen = false;
            }
            continue;
        }

        // One byte at a time: each reply does exactly what it says.
        for (const char c : replies) {
            const auto b = static_cast<std::uint8_t>(c);
            bool ack = false;
            bool nak = false;
            if (dleSeen) {
                dleSeen = false;
                ack = b == 0x06;
                nak = b == 0x15;
            } else {
                dleSeen = b == 0x10;
            }
            const BlockDownload::State was = job.Current();
            // take() moves current on; the block before this reply is kept.
            const QByteArray block = current; // NOLINT(performance-unnecessary-copy-initialization)
            port.m_QueueRead.PutByte(b);
            job.OnReplies();
            const int advances = take(&out);
            if (unsure) {
                // Either reading may hold; what went out is still checked above.
                FUZZ_CHECK(out.size() <= 1);
                unsure = b == 0x10 && out.empty();
                dleSeen = false;
                continue;
            }
            if (was != BlockDownload::State::Waiting) {
                FUZZ_CHECK(out.empty() && job.Current() == was);
            } else if (ack) {
                const QByteArray next = nextOf(block);
                if (next.isEmpty()) {
                    FUZZ_CHECK(out.empty() && job.Current() == BlockDownload::State::Finished);
                } else {
                    FUZZ_CHECK(out.size() == 1 && advances == 1 && out[0] == next);
                }
            } else if (nak) {
                FUZZ_CHECK(advances == 0 && out.size() <= 1);
                if (out.empty())
                    FUZZ_CHECK(job.Current() == BlockDownload::State::Stopped);
            } else {
                FUZZ_CHECK(out.empty() && job.Current() == was);
            }
            if (!out.empty())
                dleSeen = false;
        }
    }
    FUZZ_CHECK(farEnd.AllRead());
    port.Close();
    return 0;
}
