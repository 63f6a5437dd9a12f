/*
 * Drives BlockDownload through its states with hand-fed replies, a scripted loader on a
 * pseudo-terminal, and a file port. Each test builds a download over a CPorts and calls Start,
 * which sends the erase block. It then feeds replies through OnReplies or OnSilence and checks the
 * resulting State, the counts of blocks sent and acknowledged, and the messages and titles
 * recorded. The fixture's hooks record titles, progress addresses and stall questions, and they
 * answer questions from a queue of prepared answers. Several tests replace a single hook to inject
 * replies at a chosen moment.
 */
#include "firmware/jobs/BlockDownload.h"

#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/StopFlag.h"
#include "ports/Ports.h"
#include "tests/firmware/FirmwareTestSupport.h"
#include "tests/ports/PortTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class BlockDownloadTest : public PortTest {
protected:
    // Seed 21 fixes the image, so flash and stream checks compare against the same bytes on every
    // run.
    BlockDownloadTest() : m_image(MakeFirmwareImage(21)) {}

    BlockDownload::Hooks Recording()
    {
        BlockDownload::Hooks hooks;
        hooks.title = [this](const QString &t) { m_titles << t; };
        hooks.progress = [this](std::uint32_t a) { m_progress.push_back(a); };
        // Answers are taken in order from m_answers; once it is empty, every question is answered
        // no.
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
        // fromHex turns "1006" into the bytes 10 and 06, which are queued in that order.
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
    // Area value 2 starts at 0x1F0000, the one progress address reported while the erase block is
    // out.
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(2), m_image, Recording());
    EXPECT_EQ(download.Start(), BlockDownload::State::Waiting);
    // Each title adds a dot, and one 400 ms pause falls between consecutive titles: seven titles,
    // six pauses.
    EXPECT_EQ(m_titles, (QStringList{"Erasing...", "Erasing....", "Erasing.....", "Erasing......",
                                     "Erasing.......", "Erasing........", "Erasing........."}));
    EXPECT_EQ(m_clock.Pauses(), (std::vector<int>{400, 400, 400, 400, 400, 400}));
    EXPECT_EQ(m_progress, std::vector<std::uint32_t>{0x1F0000});
    // Start returns while still waiting for the erase block's answer, so the sequence has not
    // moved on to data.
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
    // Only a 10 directly followed by 06 or 15 counts as an answer. A lone 06, a doubled 10, or a
    // 10 still waiting for its second byte leaves the erase block unanswered, and status bytes
    // around a pair are skipped.
    const Case cases[] = {
        {"ack starts the data", "1006", 2, true},
        {"nak repeats the erase block", "1015", 2, false},
        {"06 alone does nothing", "06", 1, false},
        {"10 10 06 does nothing", "101006", 1, false},
        {"split pair", "10", 1, false},
        {"status bytes around an ack", "12001006120c", 2, true},
    };
    for (const Case &c : cases) {
        CPorts port;
        BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, Recording());
        download.Start();
        Reply(port, c.replies);
        EXPECT_EQ(download.OnReplies(), BlockDownload::State::Waiting) << c.name;
        EXPECT_EQ(download.BlocksSent(), c.sent) << c.name;
        EXPECT_EQ(!download.Sequence().IsErase(), c.dataBlock) << c.name;
        // Every case consumes the whole queue, including bytes that count for nothing.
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
    // After the split ack, the current block is area 0's first data block at 0x1D0200.
    EXPECT_EQ(m_titles.last(), QStringLiteral("Writing...(1D0200)"));
}

TEST_F(BlockDownloadTest, TenRefusalsInARowAsk)
{
    // Runs once answering no and once answering yes to the question raised by the tenth refusal.
    for (const bool resend : {false, true}) {
        m_stalls.clear();
        m_answers = {resend};
        CPorts port;
        BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(3), m_image, Recording());
        download.Start();
        Reply(port, "1006");
        download.OnReplies();
        // Nine refusals each resend the block without asking, giving 2 + 9 blocks sent.
        for (int i = 0; i < 9; ++i) {
            Reply(port, "1015");
            EXPECT_EQ(download.OnReplies(), BlockDownload::State::Waiting);
        }
        EXPECT_TRUE(m_stalls.empty());
        EXPECT_EQ(download.BlocksSent(), 2 + 9);
        Reply(port, "1015");
        const BlockDownload::State state = download.OnReplies();
        EXPECT_EQ(m_stalls, std::vector<BlockStall>{BlockStall::Refused});
        // Yes resends the block and resets the refusal run to zero.
        if (resend) {
            EXPECT_EQ(state, BlockDownload::State::Waiting);
            EXPECT_EQ(download.BlocksSent(), 2 + 10);
            EXPECT_EQ(download.NakRun(), 0);
        } else {
            // No stops the download before the block goes out a tenth time, so the count stays at
            // 2 + 9.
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
    const auto answer = [&](const char *reply) {
        Reply(port, reply);
        download.OnReplies();
    };
    for (int i = 0; i < 9; ++i)
        answer("1015");
    // The ack clears the run of nine. The next nine refusals then make a new run of nine, which
    // still raises no question.
    answer("1006");
    for (int i = 0; i < 9; ++i)
        answer("1015");
    EXPECT_TRUE(m_stalls.empty());
    EXPECT_EQ(download.NakRun(), 9);
}

TEST_F(BlockDownloadTest, SilenceAsksAndResendsTheCurrentBlock)
{
    m_answers = {true, false};
    CPorts port;
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, Recording());
    download.Start();
    // The first silence is answered yes: the erase block goes out again and stays the current
    // block.
    EXPECT_EQ(download.OnSilence(), BlockDownload::State::Waiting);
    EXPECT_EQ(download.BlocksSent(), 2);
    EXPECT_TRUE(download.Sequence().IsErase());
    // The second silence is answered no, which stops the download.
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
    // Each notification from the port's receive thread hands the queued replies to the download.
    sink.m_onNotify = [&] { download.OnReplies(); };
    download.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return download.Current() != BlockDownload::State::Waiting; }, 20000));
    EXPECT_EQ(download.Current(), BlockDownload::State::Finished);
    loader.Stop();
    EXPECT_EQ(loader.BadSums(), 0);
    // RegionOfBlocks drops the rejected copies that the resends repeat, so the region matches the
    // image.
    EXPECT_EQ(RegionOfBlocks(loader.Blocks()), m_image.mid(area.start, area.end - area.start));
    // The resends push the number of blocks read above 129.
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
    // A file port gives no replies, so Start writes every block in one go and returns Finished.
    EXPECT_FALSE(download.WantsReplies());
    EXPECT_EQ(download.Start(), BlockDownload::State::Finished);
    const QByteArray stream = ReadFileBytes(out);
    // The stream is a 10-byte erase block, then 128 data blocks of 522 bytes each. Their 128 × 512
    // data bytes make up the 0x10000 bytes compared below.
    ASSERT_EQ(stream.size(), 10 + 128 * 522);
    EXPECT_EQ(stream.left(10), QByteArray::fromHex("40f22223000000000000"));
    std::vector<QByteArray> blocks;
    for (int k = 0; k < 128; ++k)
        blocks.push_back(stream.mid(10 + k * 522, 522));
    EXPECT_EQ(RegionOfBlocks(blocks), m_image.mid(area.start, 0x10000));
    // 50 ms after each of the 129 blocks, the erase steps between.
    const std::vector<int> pauses = m_clock.Pauses();
    // Pauses of other lengths, from the erase steps, are not counted.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 50), 129);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)});
    EXPECT_EQ(port.m_bConnected, 0);
}

TEST_F(BlockDownloadTest, BlindWriteFailureStops)
{
    SetFileNamePrompt([](QString &name) {
        // Every write to /dev/full fails, so the download cannot write its first block.
        name = QStringLiteral("/dev/full");
        return true;
    });
    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(port.Open(), 1);
    BlockDownload download(port, PortKind::File, *BlockAreaByValue(0), m_image, Recording());
    EXPECT_EQ(download.Start(), BlockDownload::State::Failed);
    // Only the write error is reported, never completion.
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgWriteToPortError)});
    EXPECT_EQ(port.m_bConnected, 0);
}

// The boot area's 128 data blocks answered one notification each, then the
// wait for late replies: what arrives during it is given by `late`.
TEST_F(BlockDownloadTest, EachBlockTakesExactlyOneAnswer)
{
    struct Case {
        const char *name;
        // One notification each, starting with the erase block's answer;
        // "*" stands for an ACK for each data block still unanswered.
        std::vector<const char *> replies;
        const char *late; // arrives while late replies are looked for
        bool completed;
        int sent; // blocks sent in all, the erase block included
    };
    const Case cases[] = {
        {"one ack a block", {"1006", "*"}, "", true, 129},
        {"status bytes after the last ack", {"1006", "*"}, "12120c", true, 129},
        {"a second ack in the same read", {"1006", "10061006"}, "", false, 2},
        {"an ack and a nak in the same read", {"1006", "10061015"}, "", false, 2},
        {"a nak and an ack in the same read", {"1006", "10151006"}, "", false, 2},
        {"two acks for the erase block", {"10061006"}, "", false, 1},
        // Taken for the next block's answer when it comes in a read of its
        // own; the answer it stood in for is one too many at the end.
        {"an ack repeated after the next block went out",
         {"1006", "1006", "1006", "*"},
         "1006",
         false,
         129},
        {"a nak after the last block's ack", {"1006", "*"}, "1015", false, 129},
        {"a lone DLE after the last ack", {"1006", "*"}, "10", true, 129},
    };
    for (const Case &c : cases) {
        m_messages.Clear();
        CPorts port;
        BlockDownload::Hooks hooks = Recording();
        int looks = 0;
        // The wait hook runs while late replies are looked for, and the late bytes are queued only
        // on its first call.
        hooks.wait = [&](int) {
            if (looks++ == 0)
                Reply(port, c.late);
        };
        BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(2), m_image, hooks);
        download.Start();
        for (const char *r : c.replies) {
            // "*" sends one ack per data block not yet acknowledged, for example 128 when none has
            // been answered. The inner loop also ends as soon as the download leaves Waiting.
            const int count = std::string(r) == "*" ? 128 - download.BlocksAcknowledged() : 1;
            for (int k = 0; k < count && download.Current() == BlockDownload::State::Waiting; ++k) {
                Reply(port, std::string(r) == "*" ? "1006" : r);
                download.OnReplies();
            }
        }
        EXPECT_EQ(download.BlocksSent(), c.sent) << c.name;
        EXPECT_EQ(port.m_bConnected, 0) << c.name;
        // Each case must consume every queued byte, even after the download has failed.
        EXPECT_TRUE(port.m_QueueRead.IsEmpty()) << c.name;
        if (c.completed) {
            EXPECT_EQ(download.Current(), BlockDownload::State::Finished) << c.name;
            EXPECT_GT(looks, 0) << c.name; // late replies were looked for
            EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)}) << c.name;
            continue;
        }
        EXPECT_EQ(download.Current(), BlockDownload::State::Failed) << c.name;
        // A failure caused by extra answers is flagged as a mismatch. It is reported only with the
        // area's mismatch text, which names the boot area.
        EXPECT_TRUE(download.RepliesMismatched()) << c.name;
        EXPECT_EQ(m_messages.Texts(), QStringList{BlockMismatchText(download.Sequence().Area())})
            << c.name;
        EXPECT_TRUE(!m_messages.Texts().isEmpty() &&
                    m_messages.Texts().first().contains(QStringLiteral("boot area")))
            << c.name;
        // Later replies change nothing.
        Reply(port, "1006");
        EXPECT_EQ(download.OnReplies(), BlockDownload::State::Failed) << c.name;
        EXPECT_EQ(download.BlocksSent(), c.sent) << c.name;
    }
}

TEST_F(BlockDownloadTest, AReplyBeforeTheNextBlockGoesOutIsOneTooMany)
{
    // It arrives while the next block is being made, after its answer was
    // taken: it cannot answer the block that is not out yet.
    CPorts port;
    BlockDownload::Hooks hooks = Recording();
    // 0x1D0400 is area 0's second data block. The ack queued during its progress report arrives
    // before that block has been written.
    hooks.progress = [&](std::uint32_t address) {
        if (address == 0x1D0400)
            Reply(port, "1006");
    };
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, hooks);
    download.Start();
    Reply(port, "1006");
    EXPECT_EQ(download.OnReplies(), BlockDownload::State::Waiting);
    // This ack answers the first data block, and the hook then queues another in the same call,
    // before the next block goes out.
    Reply(port, "1006");
    EXPECT_EQ(download.OnReplies(), BlockDownload::State::Failed);
    EXPECT_EQ(download.BlocksSent(), 2); // the second data block never went out
    EXPECT_EQ(m_messages.Texts(), QStringList{BlockMismatchText(download.Sequence().Area())});
}

TEST_F(BlockDownloadTest, ARefusedBlockAnsweredAgainWhileAskedIsOneTooMany)
{
    m_answers = {true};
    CPorts port;
    BlockDownload::Hooks hooks = Recording();
    std::unique_ptr<BlockDownload> download;
    // During the question raised at the refusal limit, an ack arrives, and OnReplies holds it
    // instead of acting on it.
    hooks.askResend = [&](BlockStall stall) {
        m_stalls.push_back(stall);
        Reply(port, "1006");
        EXPECT_EQ(download->OnReplies(), BlockDownload::State::Waiting); // held
        return true;
    };
    download = std::make_unique<BlockDownload>(port, PortKind::Serial, *BlockAreaByValue(2),
                                               m_image, hooks);
    download->Start();
    Reply(port, "1006");
    download->OnReplies();
    for (int i = 0; i < kNakLimit; ++i) {
        Reply(port, "1015");
        download->OnReplies();
    }
    // Although the question is answered yes, the held ack counts as one answer too many. The
    // download fails without the resend, so 2 + kNakLimit - 1 blocks were sent.
    EXPECT_EQ(m_stalls, std::vector<BlockStall>{BlockStall::Refused});
    EXPECT_EQ(download->Current(), BlockDownload::State::Failed);
    EXPECT_EQ(download->BlocksSent(), 2 + kNakLimit - 1);
    EXPECT_EQ(m_messages.Texts(), QStringList{BlockMismatchText(download->Sequence().Area())});
}

TEST_F(BlockDownloadTest, OnlyAnAckOrANakEndsASilence)
{
    CPorts port;
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, Recording());
    download.Start();
    // Exchanges starts at one, for the erase block alone.
    const int sent = download.Exchanges();
    EXPECT_EQ(sent, 1); // the erase block
    // A printer's status, bytes outside a pair, a pair of neither kind.
    Reply(port, "12");
    download.OnReplies();
    Reply(port, "0c00fe1041");
    download.OnReplies();
    // None of those bytes changed the count or caused a resend.
    EXPECT_EQ(download.Exchanges(), sent);
    EXPECT_EQ(download.BlocksSent(), 1);
    Reply(port, "1015");
    download.OnReplies();
    EXPECT_EQ(download.Exchanges(), sent + 2); // the refusal and the block again
    Reply(port, "1006");
    download.OnReplies();
    // The ack adds two more: the answer itself and the first data block sent.
    EXPECT_EQ(download.Exchanges(), sent + 4);
}

TEST_F(BlockDownloadTest, StopWhileLateRepliesAreLookedFor)
{
    // Stops the download once through the stop hook and once through the process-wide stop
    // request, each first raised inside the wait for late replies.
    for (const bool processWide : {false, true}) {
        m_messages.Clear();
        CPorts port;
        BlockDownload::Hooks hooks = Recording();
        bool quiet = false;
        hooks.wait = [&](int) {
            quiet = true;
            if (processWide)
                RequestStop();
        };
        // The hook reports a stop only after the wait began, and only in the local case, so the
        // download gets through every block first.
        hooks.stop = [&] { return quiet && !processWide; };
        BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(2), m_image, hooks);
        download.Start();
        // 129 acks: one for the erase block and one for each of the boot area's 128 data blocks.
        for (int k = 0; k <= 128; ++k) {
            Reply(port, "1006");
            download.OnReplies();
        }
        // The process-wide request is cleared so that it cannot reach later tests.
        ClearStopRequest();
        EXPECT_TRUE(quiet) << processWide;
        // A stop during the late-reply wait gives Stopped, not Finished, even though every block
        // was acknowledged.
        EXPECT_EQ(download.Current(), BlockDownload::State::Stopped) << processWide;
        EXPECT_TRUE(m_messages.Texts().isEmpty()) << processWide; // no COMPLETED
        EXPECT_EQ(port.m_bConnected, 0) << processWide;
    }
}

// Printers that answer at a distance from the block they answer, over a
// pseudo-terminal: COMPLETED only from the one that answers each block once.
TEST_F(BlockDownloadTest, FarEndsOverAPseudoTerminal)
{
    RealPeriodClock clock; // late replies get real time to arrive
    const BlockArea &area = *BlockAreaByValue(2);
    for (const FarEnd &end : FarEnds()) {
        if (end.outcome == FarEnd::Outcome::Silent)
            continue; // the silence is the owner's to time
        m_messages.Clear();
        PtyPair pty;
        // No status interval is passed here, so the loader sends no status bytes.
        PtyLoader loader(pty.Master(), end.turn);
        CPorts port;
        port.m_strPort = pty.SlavePath();
        SetLine(port, 115200, 8, 0, 0, 3);
        port.m_bReceiveThread = true;
        NotifySink sink;
        port.m_hNotifyWnd = &sink;
        ASSERT_EQ(port.Open(), 1) << end.name;
        BlockDownload download(port, PortKind::Serial, area, m_image, Recording());
        sink.m_onNotify = [&] { download.OnReplies(); };
        download.Start();
        download.OnReplies(); // what came during the erase wait
        ASSERT_TRUE(
            PumpUntil([&] { return download.Current() != BlockDownload::State::Waiting; }, 20000))
            << end.name;
        loader.Stop();
        EXPECT_EQ(port.m_bConnected, 0) << end.name;
        // Every block arrived with a correct sum, so any failure comes from the answers alone.
        EXPECT_EQ(loader.BadSums(), 0) << end.name;
        const QByteArray flash = loader.Flash(area.start, area.end);
        if (end.outcome == FarEnd::Outcome::Completed) {
            EXPECT_EQ(download.Current(), BlockDownload::State::Finished) << end.name;
            // The plain loader writes every block, so its flash equals that area of the image.
            EXPECT_EQ(flash, m_image.mid(area.start, area.end - area.start)) << end.name;
            EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)}) << end.name;
            continue;
        }
        EXPECT_EQ(download.Current(), BlockDownload::State::Failed) << end.name;
        EXPECT_EQ(m_messages.Texts(), QStringList{BlockMismatchText(download.Sequence().Area())})
            << end.name;
        if (end.spoilt != 0) {
            // The hole the answers hid is there: the message is the truth.
            EXPECT_EQ(flash.mid(end.spoilt - area.start, kBlockDataMax),
                      QByteArray(kBlockDataMax, static_cast<char>(0xFF)))
                << end.name;
        }
    }
}

TEST_F(BlockDownloadTest, RepliesWaitWhileAQuestionIsOpen)
{
    // Boot area: 128 blocks. The question comes up with block `at` in
    // flight; while it is open the printer's reply arrives and the owner's
    // event loop hands it on at once.
    struct Case {
        const char *name;
        int at;           // data blocks acknowledged when the question comes
        const char *late; // what arrives during the question
        bool yes;
        bool abortInside; // the owner stops the download during the question
    };
    const Case cases[] = {
        {"late ack, yes", 5, "1006", true, false},
        {"late ack of the last block, yes", 127, "1006", true, false},
        {"late ack, no", 5, "1006", false, false},
        {"ack of the last block, stopped meanwhile", 127, "1006", true, true},
    };
    for (const Case &c : cases) {
        m_messages.Clear();
        CPorts port;
        std::unique_ptr<BlockDownload> download;
        BlockDownload::Hooks hooks = Recording();
        int asked = 0;
        hooks.askResend = [&](BlockStall) {
            ++asked;
            Reply(port, c.late);
            EXPECT_EQ(download->OnReplies(), BlockDownload::State::Waiting) << c.name;
            // The reply is held, not taken: it stays in the queue while the question is open.
            EXPECT_FALSE(port.m_QueueRead.IsEmpty()) << c.name;
            if (c.abortInside)
                download->Abort();
            return c.yes;
        };
        download = std::make_unique<BlockDownload>(port, PortKind::Serial, *BlockAreaByValue(2),
                                                   m_image, hooks);
        download->Start();
        // c.at + 1 acks cover the erase block and c.at data blocks, which leaves data block c.at
        // in flight.
        for (int k = 0; k <= c.at; ++k) {
            Reply(port, "1006");
            download->OnReplies();
        }
        ASSERT_EQ(download->BlocksAcknowledged(), c.at) << c.name;
        const std::uint32_t inFlight = download->Sequence().Address();
        const int sent = download->BlocksSent();
        const BlockDownload::State state = download->OnSilence();
        EXPECT_EQ(asked, 1) << c.name;
        // After the question, the held reply is gone without being counted: the acknowledged count
        // and the in-flight address are unchanged.
        EXPECT_TRUE(port.m_QueueRead.IsEmpty()) << c.name;
        EXPECT_EQ(download->BlocksAcknowledged(), c.at) << c.name;
        EXPECT_EQ(download->Sequence().Address(), inFlight) << c.name;
        EXPECT_TRUE(m_messages.Texts().isEmpty()) << c.name; // no COMPLETED
        // A no, or an Abort during the question, stops the download without sending anything more.
        if (c.abortInside || !c.yes) {
            EXPECT_EQ(state, BlockDownload::State::Stopped) << c.name;
            EXPECT_EQ(download->BlocksSent(), sent) << c.name;
            continue;
        }
        // Yes sends the block that was in flight once more; its answer
        // moves on.
        EXPECT_EQ(state, BlockDownload::State::Waiting) << c.name;
        EXPECT_EQ(download->BlocksSent(), sent + 1) << c.name;
        Reply(port, "1006");
        download->OnReplies();
        EXPECT_EQ(download->BlocksAcknowledged(), c.at + 1) << c.name;
        // Only when c.at is 127 was the resent block the last one, so its ack finishes the
        // download.
        if (c.at == 127) {
            EXPECT_EQ(download->Current(), BlockDownload::State::Finished) << c.name;
            EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)}) << c.name;
        }
    }
}

TEST_F(BlockDownloadTest, StopDuringTheEraseWait)
{
    CPorts port;
    BlockDownload::Hooks hooks = Recording();
    int looks = 0;
    // The third look for a stop says yes during the erase wait. That leaves three pauses, and only
    // the erase block was sent.
    hooks.stop = [&] { return ++looks >= 3; };
    BlockDownload download(port, PortKind::Serial, *BlockAreaByValue(0), m_image, hooks);
    EXPECT_EQ(download.Start(), BlockDownload::State::Stopped);
    EXPECT_EQ(m_clock.Pauses().size(), 3u);
    EXPECT_EQ(download.BlocksSent(), 1);
    // None of area 0's blocks had been written when the download stopped.
    EXPECT_TRUE(BlockStoppedText(download).contains(QStringLiteral("0 of 256")));
    // Nothing said it was complete, and later replies change nothing.
    Reply(port, "1006");
    EXPECT_EQ(download.OnReplies(), BlockDownload::State::Stopped);
    EXPECT_TRUE(m_messages.Texts().isEmpty());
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
