// The virtual printer's flash: the download frame and the flash loader of the
// serial line, with streams written out from the protocol tables.

#include "sim/BlockLoader.h"
#include "sim/Flash.h"
#include "sim/VirtualPrinter.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace simtest;
using prsim::VirtualPrinter;

namespace {

// Produces repeatable pseudo-random bytes. Each seed gives a different payload, so areas written
// by separate frames can be told apart.
Bytes RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<std::uint8_t>(gen() & 0xFF);
    return out;
}

// 01 11 letter 25, length and sum little-endian, then the data.
Bytes Frame(char letter, const Bytes &data, int sumDelta = 0)
{
    unsigned sum = 0;
    for (const std::uint8_t b : data)
        sum += b;
    // The sum is the 16-bit byte sum of the data; sumDelta shifts it so a test can build a frame
    // that must be refused.
    sum = (sum + static_cast<unsigned>(sumDelta)) & 0xFFFF;
    // The length counts the 10 head bytes plus the data, so 0xC000 data bytes give 0xC00A.
    const std::uint32_t length = static_cast<std::uint32_t>(data.size() + 10);
    Bytes out = B({0x01, 0x11, letter, 0x25, static_cast<int>(length & 0xFF),
                   static_cast<int>((length >> 8) & 0xFF), static_cast<int>((length >> 16) & 0xFF),
                   static_cast<int>(length >> 24), static_cast<int>(sum & 0xFF),
                   static_cast<int>(sum >> 8)});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// 40 F0/F1, length and address big-endian, the data, their sum big-endian.
Bytes Block(std::uint32_t address, const Bytes &data, bool last, int sumDelta = 0)
{
    unsigned sum = 0;
    for (const std::uint8_t b : data)
        sum += b;
    sum = (sum + static_cast<unsigned>(sumDelta)) & 0xFFFF;
    const int n = static_cast<int>(data.size());
    // Unlike Frame, the fields here are big-endian and the sum comes after the data. The length
    // takes only two bytes, so data must stay under 65536 bytes.
    Bytes out = B({0x40, last ? 0xF1 : 0xF0, n >> 8, n & 0xFF, static_cast<int>(address >> 24),
                   static_cast<int>((address >> 16) & 0xFF),
                   static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF)});
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return out;
}

// Each test gets its own temporary folder, holding the printer state in "state" and the log beside
// it. Restart rebuilds both over the same folder, so a test can check what persists.
class FlashFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.filePath(QStringLiteral("state"));
        Restart();
    }
    void Restart()
    {
        // The printer is released before m_log is replaced, because the printer was built on the
        // log object that the replacement destroys.
        m_printer.reset();
        m_log = std::make_unique<prsim::SimLog>();
        ASSERT_TRUE(m_log->Open(m_tmp.filePath(QStringLiteral("sim.log")), nullptr));
        m_printer = std::make_unique<VirtualPrinter>(m_dir, *prsim::FindModel("tamro10"), *m_log);
        QString error;
        ASSERT_TRUE(m_printer->Start(&error)) << error.toStdString();
    }
    void Send(const Bytes &bytes) { m_printer->Feed(bytes.data(), bytes.size()); }
    QString Log() const
    {
        return QString::fromUtf8(ReadFileBytes(m_tmp.filePath(QStringLiteral("sim.log"))));
    }
    Bytes FlashFile() const
    {
        const QByteArray bytes = ReadFileBytes(QDir(m_dir).filePath(QStringLiteral("flash.bin")));
        return Bytes(bytes.begin(), bytes.end());
    }
    // Copies n bytes starting at offset at; the caller keeps at + n within flash.
    static Bytes Region(const Bytes &flash, std::uint32_t at, std::size_t n)
    {
        return Bytes(flash.begin() + at, flash.begin() + static_cast<long>(at + n));
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<prsim::SimLog> m_log;
    std::unique_ptr<VirtualPrinter> m_printer;
};

// A fresh flash is kSize bytes of 0xFF. The boot frame is split after 7 bytes, inside its head.
// After Restart the flash must match flash.bin: the boot area at 0, the download area of 0x14000
// bytes at 0xC000 (ending at 0x1FFFF), and 0xFF from 0x20000 up to 0x200000.
TEST_F(FlashFixture, GoodFrameWritesItsAreaAndIsKeptAcrossRestarts)
{
    EXPECT_EQ(m_printer->Flash().Bytes(), Bytes(prsim::kFlashSize, 0xFF));
    const Bytes boot = RandomBytes(0xC000, 1);
    const Bytes downloader = RandomBytes(0x14000, 2);
    // Split anywhere: the same result.
    const Bytes frame = Frame('B', boot);
    Send(Bytes(frame.begin(), frame.begin() + 7));
    Send(Bytes(frame.begin() + 7, frame.end()));
    Send(Frame('D', downloader));
    m_printer->EndJob();
    EXPECT_TRUE(Log().contains("flash: boot area written (0x000000..0x00BFFF); update complete"));
    EXPECT_TRUE(
        Log().contains("flash: download area written (0x00C000..0x01FFFF); update complete"));

    Restart();
    const Bytes flash = m_printer->Flash().Bytes();
    EXPECT_EQ(flash, FlashFile());
    EXPECT_EQ(Region(flash, 0, 0xC000), boot);
    EXPECT_EQ(Region(flash, 0xC000, 0x14000), downloader);
    EXPECT_EQ(Region(flash, 0x20000, 0x1E0000), Bytes(0x1E0000, 0xFF));
}

// The boot frame's sum is off by one, and only 5000 bytes of the 'R' frame arrive before EndJob.
// Neither may change the flash, and flash.bin is not even created.
TEST_F(FlashFixture, BadOrCutFrameChangesNothing)
{
    Send(Frame('B', RandomBytes(0xC000, 3), 1));
    const Bytes cut = Frame('R', RandomBytes(0x96000, 4));
    Send(Bytes(cut.begin(), cut.begin() + 5000));
    m_printer->EndJob();
    EXPECT_TRUE(Log().contains("flash: boot area not written (frame refused)"));
    EXPECT_TRUE(Log().contains("stream ended"));
    EXPECT_EQ(m_printer->Flash().Bytes(), Bytes(prsim::kFlashSize, 0xFF));
    EXPECT_FALSE(QFile::exists(QDir(m_dir).filePath(QStringLiteral("flash.bin"))));
}

// The loader is built on the fixture printer's flash. Its replies collect in m_replies, while
// bytes it hands on through the Feed and Tick callbacks collect in m_passed. With the 100 given
// here, the erase answers 100 ms later.
class LoaderFixture : public FlashFixture {
protected:
    std::unique_ptr<prsim::BlockLoader> MakeLoader(int nakEvery)
    {
        auto loader =
            std::make_unique<prsim::BlockLoader>(m_printer->Flash(), *m_log, 100, nakEvery);
        loader->SetReplyWriter([this](const std::uint8_t *d, std::size_t n) {
            m_replies.insert(m_replies.end(), d, d + n);
        });
        return loader;
    }
    void Feed(prsim::BlockLoader &loader, const Bytes &bytes)
    {
        loader.Feed(bytes.data(), bytes.size(), m_now,
                    [this](const std::uint8_t *d, std::size_t n) {
                        m_passed.insert(m_passed.end(), d, d + n);
                    });
    }
    void Tick(prsim::BlockLoader &loader, long long now)
    {
        loader.Tick(now, [this](const std::uint8_t *d, std::size_t n) {
            m_passed.insert(m_passed.end(), d, d + n);
        });
    }
    // Swapping the buffer out means each check sees only the replies since the last call.
    Bytes TakeReplies()
    {
        Bytes r;
        r.swap(m_replies);
        return r;
    }

    // The fixture supplies this clock to Feed; tests advance it by hand to pass the erase time or
    // the silence limit.
    long long m_now = 1000;
    Bytes m_replies;
    Bytes m_passed;
};

// The erase gets no answer at 99 ms and gets DLE ACK at 100 ms. The 0x10000-byte region is sent as
// 128 blocks of 512 bytes from 0x1F0000, with the last block marked F1. A refused block is sent
// again until it is acknowledged. With nakEvery 3, 128 blocks give 128 / 3 = 42 refusals.
TEST_F(LoaderFixture, EraseAnsweredAfterItsTimeThenBlocksWithRefusals)
{
    auto loader = MakeLoader(3);
    const Bytes region = RandomBytes(0x10000, 5); // boot: 128 blocks
    Feed(*loader, B({0x40, 0xF2, 0x22, 0x23, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(loader->Active());
    EXPECT_TRUE(TakeReplies().empty());
    EXPECT_EQ(loader->MsUntilDue(m_now), 100);
    Tick(*loader, m_now + 99);
    EXPECT_TRUE(TakeReplies().empty());
    m_now += 100;
    Tick(*loader, m_now);
    EXPECT_EQ(TakeReplies(), B({0x10, 0x06}));

    int naks = 0;
    for (int k = 0; k < 128; ++k) {
        const Bytes data(region.begin() + k * 512, region.begin() + (k + 1) * 512);
        const Bytes block = Block(0x1F0000 + static_cast<std::uint32_t>(k) * 512, data, k == 127);
        for (;;) {
            Feed(*loader, block);
            const Bytes reply = TakeReplies();
            ASSERT_EQ(reply.size(), 2u);
            if (reply[1] == 0x06)
                break;
            ASSERT_EQ(reply, B({0x10, 0x15}));
            ++naks;
        }
    }
    // Every third good block refused once.
    EXPECT_EQ(naks, 42);
    EXPECT_FALSE(loader->Active());
    EXPECT_TRUE(Log().contains("flash loader: boot area written, 128 blocks, 42 refused; update "
                               "complete"));
    EXPECT_EQ(Region(FlashFile(), 0x1F0000, 0x10000), region);
    EXPECT_TRUE(m_passed.empty());
}

TEST_F(LoaderFixture, WrongSumIsRefusedAndOtherBytesGoToThePrinter)
{
    auto loader = MakeLoader(0);
    // Text that starts like a block goes on unchanged.
    Feed(*loader, S("@A@\xF2xyz"));
    EXPECT_EQ(m_passed, S("@A@\xF2xyz"));
    Feed(*loader, B({0x40, 0xF2, 0x20, 0x22, 0, 0, 0, 0, 0, 0}));
    m_now += 100;
    Tick(*loader, m_now);
    TakeReplies();
    const Bytes data = RandomBytes(512, 6);
    Feed(*loader, Block(0x1D0000, data, false, 1));
    EXPECT_EQ(TakeReplies(), B({0x10, 0x15}));
    Feed(*loader, Block(0x1D0000, data, false));
    EXPECT_EQ(TakeReplies(), B({0x10, 0x06}));
    // A block outside the area is refused, also one whose end wraps past 2^32.
    Feed(*loader, Block(0x100000, data, false));
    EXPECT_EQ(TakeReplies(), B({0x10, 0x15}));
    // 0xFFFFFF00 + 512 wraps past 2^32, yet the block is still refused.
    Feed(*loader, Block(0xFFFFFF00u, data, false));
    EXPECT_EQ(TakeReplies(), B({0x10, 0x15}));
    EXPECT_TRUE(Log().contains("has a wrong sum; DLE NAK"));
    EXPECT_TRUE(Log().contains("lies outside the area; DLE NAK"));

    // A host that stops half way leaves an erased, half-written area.
    m_now += prsim::BlockLoader::kHostSilentMs;
    Tick(*loader, m_now);
    EXPECT_FALSE(loader->Active());
    EXPECT_TRUE(Log().contains("flash loader: program area not completed (the host went silent) "
                               "after 512 bytes"));
    const Bytes flash = FlashFile();
    EXPECT_EQ(Region(flash, 0x1D0000, 512), data);
    EXPECT_EQ(Region(flash, 0x1D0200, 0x1FE00), Bytes(0x1FE00, 0xFF));
}

TEST_F(LoaderFixture, BlocksSentDuringTheEraseAreReadAfterItAndWhatFollowsGoesToThePrinter)
{
    // A host that does not wait for the erase's ACK: its only (last) block
    // and then text for the printer arrive while the area is erased.
    auto loader = MakeLoader(0);
    const Bytes data = RandomBytes(512, 7);
    Bytes early = Block(0x1F0000, data, true);
    const Bytes text = S("after the update");
    early.insert(early.end(), text.begin(), text.end());
    Feed(*loader, B({0x40, 0xF2, 0x22, 0x23, 0, 0, 0, 0, 0, 0}));
    Feed(*loader, early);
    EXPECT_TRUE(TakeReplies().empty());
    EXPECT_TRUE(m_passed.empty());

    m_now += 100;
    Tick(*loader, m_now);
    // Both acknowledgements come at the tick: one for the erase, then one for the block that was
    // held during it. The text is passed to the printer only after that.
    EXPECT_EQ(TakeReplies(), B({0x10, 0x06, 0x10, 0x06}));
    EXPECT_FALSE(loader->Active());
    EXPECT_TRUE(Log().contains("flash loader: boot area written, 1 blocks, 0 refused; update "
                               "complete"));
    EXPECT_EQ(Region(FlashFile(), 0x1F0000, 512), data);
    EXPECT_EQ(m_passed, text);
}

} // namespace
