#include "firmware/jobs/BlockDownload.h"

#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "ports/Ports.h"
#include "tests/firmware/FirmwareTestSupport.h"
#include "tests/ports/PortTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class BlockDownloadTest : public PortTest {
protected:
    BlockDownloadTest() : m_image(MakeFirmwareImage(21)) {}

    BlockDownload::Hooks Recording()
    {
        BlockDownload::Hooks hooks;
        hooks.title = [this](const QString &t) { m_titles << t; };
        hooks.progress = [this](std::uint32_t a) { m_progress.push_back(a); };
        hooks.askResend = [this](BlockStall stall) {
            m_stalls.push_back(stall);
            const bool answer = m_answers.empty() ? false : m_answers.front();
            if (!m_answers.empty())
                m_answers.erase(m_answers.begin());
            return answer;
        };
        return hooks;
    }

    // Replies put into the queue as the receive thread would.
    static void Reply(CPorts &port, const char *hex)
    {
        for (const char b : QByteArray::fromHex(hex))
            port.m_QueueRead.PutByte(static_cast<unsigned char>(b));
    }

    QByteArray m_image;
    QStringList m_titles;
    std::vector<std::uint32_t> m_progress;
    std::vector<BlockStall> m_stalls;
    std::vector<bool> m_answers;
};

TEST_F(BlockDownloadTest, EraseTitlesAndWaits)
{
    CPorts port; // never opened: the writes go nowhere, the replies are queued by hand
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(2), m_image, Recording());
    EXPECT_EQ(download.Start(), BlockDownload::State::Waiting);
    EXPECT_EQ(m_titles, (QStringList{"Erasing...", "Erasing....", "Erasing.....", "Erasing......",
                                     "Erasing.......", "Erasing........", "Erasing........."}));
    EXPECT_EQ(m_clock.Pauses(), (std::vector<int>{400, 400, 400, 400, 400, 400}));
    EXPECT_EQ(m_progress, std::vector<std::uint32_t>{0x1F0000});
    EXPECT_TRUE(download.Sequence().IsErase());
}

TEST_F(BlockDownloadTest, ReplyStreams)
{
    struct Case {
        const char *name;
        const char *replies;
        int sent;       // blocks sent in all, the erase block included
        bool dataBlock; // the current block is a data block
    };
    const Case cases[] = {
        {"ack starts the data", "1006", 2, true},
        {"nak repeats the erase block", "1015", 2, false},
        {"06 alone does nothing", "06", 1, false},
        {"10 10 06 does nothing", "101006", 1, false},
        {"two acks", "10061006", 3, true},
        {"ack then nak", "10061015", 3, true},
        {"split pair", "10", 1, false},
    };
    for (const Case &c : cases) {
        CPorts port;
        BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, Recording());
        download.Start();
        Reply(port, c.replies);
        EXPECT_EQ(download.OnReplies(), BlockDownload::State::Waiting) << c.name;
        EXPECT_EQ(download.BlocksSent(), c.sent) << c.name;
        EXPECT_EQ(!download.Sequence().IsErase(), c.dataBlock) << c.name;
        EXPECT_TRUE(port.m_QueueRead.IsEmpty()) << c.name;
    }
    // A pair split across two notifications still counts.
    CPorts port;
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, Recording());
    download.Start();
    Reply(port, "10");
    download.OnReplies();
    Reply(port, "06");
    download.OnReplies();
    EXPECT_EQ(download.BlocksSent(), 2);
    EXPECT_EQ(m_titles.last(), QStringLiteral("Writing...(1D0200)"));
}

TEST_F(BlockDownloadTest, TenRefusalsInARowAsk)
{
    for (const bool resend : {false, true}) {
        m_stalls.clear();
        m_answers = {resend};
        CPorts port;
        BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(3), m_image, Recording());
        download.Start();
        Reply(port, "1006");
        download.OnReplies();
        for (int i = 0; i < 9; ++i)
            Reply(port, "1015");
        EXPECT_EQ(download.OnReplies(), BlockDownload::State::Waiting);
        EXPECT_TRUE(m_stalls.empty());
        EXPECT_EQ(download.BlocksSent(), 2 + 9);
        Reply(port, "1015");
        const BlockDownload::State state = download.OnReplies();
        EXPECT_EQ(m_stalls, std::vector<BlockStall>{BlockStall::Refused});
        if (resend) {
            EXPECT_EQ(state, BlockDownload::State::Waiting);
            EXPECT_EQ(download.BlocksSent(), 2 + 10);
            EXPECT_EQ(download.NakRun(), 0);
        } else {
            EXPECT_EQ(state, BlockDownload::State::Stopped);
            EXPECT_EQ(download.BlocksSent(), 2 + 9);
            // Later replies change nothing.
            Reply(port, "1006");
            EXPECT_EQ(download.OnReplies(), BlockDownload::State::Stopped);
        }
    }
    // Refusals broken by an acknowledgement start counting again.
    m_stalls.clear();
    CPorts port;
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(3), m_image, Recording());
    download.Start();
    for (int i = 0; i < 9; ++i)
        Reply(port, "1015");
    Reply(port, "1006");
    for (int i = 0; i < 9; ++i)
        Reply(port, "1015");
    download.OnReplies();
    EXPECT_TRUE(m_stalls.empty());
}

TEST_F(BlockDownloadTest, SilenceAsksAndResendsTheCurrentBlock)
{
    m_answers = {true, false};
    CPorts port;
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, Recording());
    download.Start();
    EXPECT_EQ(download.OnSilence(), BlockDownload::State::Waiting);
    EXPECT_EQ(download.BlocksSent(), 2);
    EXPECT_TRUE(download.Sequence().IsErase());
    EXPECT_EQ(download.OnSilence(), BlockDownload::State::Stopped);
    EXPECT_EQ(m_stalls, (std::vector<BlockStall>{BlockStall::Silent, BlockStall::Silent}));
    EXPECT_FALSE(BlockStallQuestion(BlockStall::Silent).isEmpty());
    EXPECT_NE(BlockStallQuestion(BlockStall::Silent), BlockStallQuestion(BlockStall::Refused));
}

TEST_F(BlockDownloadTest, PseudoTerminalLoaderWithRefusalsGetsTheRegion)
{
    PtyPair pty;
    // Every 5th block is refused once.
    PtyLoader loader(pty.Master(),
                     [](int n) { return n % 5 == 4 ? BlockAnswer::Nak : BlockAnswer::Ack; });
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    port.m_bReceiveThread = true;
    NotifySink sink;
    port.m_hNotifyWnd = &sink;
    ASSERT_EQ(port.Open(), 1);
    const BlockArea &area = *BlockAreaByValue(2);
    BlockDownload download(port, PortKind::Serial, area, m_image, Recording());
    sink.m_onNotify = [&] { download.OnReplies(); };
    download.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return download.Current() != BlockDownload::State::Waiting; }, 20000));
    EXPECT_EQ(download.Current(), BlockDownload::State::Finished);
    loader.Stop();
    EXPECT_EQ(loader.BadSums(), 0);
    EXPECT_EQ(RegionOfBlocks(loader.Blocks()), m_image.mid(area.start, area.end - area.start));
    EXPECT_GT(loader.Blocks().size(), 129u);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)});
    EXPECT_EQ(port.m_bConnected, 0);
    EXPECT_EQ(m_titles.last(), QStringLiteral("Writing...(200000)"));
}

TEST_F(BlockDownloadTest, FileGetsEveryBlockBackToBack)
{
    const QString out = m_workDir.File(QStringLiteral("blocks.prn"));
    SetFileNamePrompt([out](QString &name) {
        name = out;
        return true;
    });
    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(port.Open(), 1);
    const BlockArea &area = *BlockAreaByValue(2);
    BlockDownload download(port, PortKind::File, area, m_image, Recording());
    EXPECT_FALSE(download.WantsReplies());
    EXPECT_EQ(download.Start(), BlockDownload::State::Finished);
    const QByteArray stream = ReadFileBytes(out);
    ASSERT_EQ(stream.size(), 10 + 128 * 522);
    EXPECT_EQ(stream.left(10), QByteArray::fromHex("40f22223000000000000"));
    std::vector<QByteArray> blocks;
    for (int k = 0; k < 128; ++k)
        blocks.push_back(stream.mid(10 + k * 522, 522));
    EXPECT_EQ(RegionOfBlocks(blocks), m_image.mid(area.start, 0x10000));
    // 50 ms after each of the 129 blocks, the erase steps between.
    const std::vector<int> pauses = m_clock.Pauses();
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 50), 129);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)});
    EXPECT_EQ(port.m_bConnected, 0);
}

TEST_F(BlockDownloadTest, BlindWriteFailureStops)
{
    SetFileNamePrompt([](QString &name) {
        name = QStringLiteral("/dev/full");
        return true;
    });
    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(port.Open(), 1);
    BlockDownload download(port, PortKind::File, *BlockAreaByValue(0), m_image, Recording());
    EXPECT_EQ(download.Start(), BlockDownload::State::Failed);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgWriteToPortError)});
    EXPECT_EQ(port.m_bConnected, 0);
}

TEST_F(BlockDownloadTest, PortsThatCarryNoReplyAreRefused)
{
    EXPECT_TRUE(BlockDownloadPortAllowed(PortKind::Serial));
    EXPECT_TRUE(BlockDownloadPortAllowed(PortKind::Parallel));
    EXPECT_TRUE(BlockDownloadPortAllowed(PortKind::File));
    EXPECT_FALSE(BlockDownloadPortAllowed(PortKind::Usb));
    EXPECT_FALSE(BlockDownloadPortAllowed(PortKind::Ethernet));
    EXPECT_FALSE(BlockDownloadPortAllowed(PortKind::Invalid));
}

} // namespace
