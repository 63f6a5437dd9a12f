/*
 * Tests CParaPortCtl against a pseudo-terminal that a fake /dev root links as lp0, so LPT1 opens
 * it and LPT2 has nothing behind it. The fixture's Receive writes bytes as the printer and keeps
 * asking for reads until the receive ring holds the expected count. TakeAll drains the ring with
 * GetByte until the status is not 1. The tests cover exclusive opening, writes when open and
 * closed, the removal of four-byte status blocks from the stream, empty and full rings, a write
 * that times out, and stopping the thread while nothing arrives.
 */
#include "tests/ports/PortTestSupport.h"

#include "ports/ParaPortCtl.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace {

// A parallel port stands in as a pseudo-terminal linked as lp0 under a fake
// /dev root, so "LPT1" reaches it through the program's own name rule.
class ParaPortTest : public PortTest {
protected:
    // m_devRoot is declared before m_env, so the temporary directory exists when its path is put
    // into PRTOOL_DEV_ROOT.
    ParaPortTest() : m_env("PRTOOL_DEV_ROOT", m_devRoot.path())
    {
        QFile::link(m_pty.SlavePath(), m_devRoot.filePath(QStringLiteral("lp0")));
    }

    // Feeds bytes as the printer and lets the receive thread take them.
    void Receive(CParaPortCtl &port, const QByteArray &bytes, int expected)
    {
        m_pty.WriteMaster(bytes);
        ASSERT_TRUE(PumpUntil([&] {
            // A read is requested on every round, so bytes that arrive after one read are taken by
            // a later one.
            port.RequestRead();
            return port.m_RecvRing.GetSize() >= expected;
        }));
    }

    static QByteArray TakeAll(CParaPortCtl &port)
    {
        QByteArray out;
        int status = 0;
        for (;;) {
            const unsigned char byte = port.GetByte(status);
            // The loop ends on the first status other than 1, such as the -1 an empty ring gives.
            if (status != 1)
                return out;
            out.append(static_cast<char>(byte));
        }
    }

    QTemporaryDir m_devRoot;
    PtyPair m_pty;
    ScopedEnv m_env;
    RealPeriodClock m_waits;
};

TEST_F(ParaPortTest, OpensLptNameExclusivelyAndReportsFailures)
{
    CParaPortCtl port;
    ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.m_dwLastError, 0u);
    EXPECT_EQ(port.m_bWin9xTimeouts, 0);

    CParaPortCtl second;
    // The first port still holds LPT1, so a second Open fails with the CreateFile text. It
    // succeeds once the first port has closed.
    EXPECT_EQ(second.Open(QStringLiteral("LPT1")), 0);
    EXPECT_NE(second.m_dwLastError, 0u);
    EXPECT_TRUE(
        second.GetLastErrorText().startsWith(QStringLiteral("[ParPortCtl] CreateFile fail : ")));

    CParaPortCtl missing;
    EXPECT_EQ(missing.Open(QStringLiteral("LPT2")), 0);
    // The error text carries errno, which is ENOENT when no lp1 exists.
    EXPECT_EQ(missing.GetLastErrorText(),
              QStringLiteral("[ParPortCtl] CreateFile fail : %1").arg(ENOENT));

    const int before = OpenDescriptorCount();
    EXPECT_EQ(port.Close(), 1);
    // Close gives back exactly one descriptor.
    EXPECT_EQ(OpenDescriptorCount(), before - 1);
    EXPECT_EQ(second.Open(QStringLiteral("LPT1")), 1);
}

TEST_F(ParaPortTest, WritesReachThePrinterAndNothingWhenClosed)
{
    CParaPortCtl port;
    // Before Open, both Write and Read return 0.
    EXPECT_EQ(port.Write("\x1d\x61\x00", 3), 0);
    unsigned char buffer[8];
    EXPECT_EQ(port.Read(buffer, 8), 0);
    ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
    EXPECT_EQ(port.Write("\x1d\x61\x00", 3), 3);
    EXPECT_EQ(m_pty.ReadMaster(3), QByteArray("\x1d\x61\x00", 3));
    port.Close();
    EXPECT_EQ(port.Write("x", 1), 0);
}

struct StatusCase {
    const char *name;
    QByteArray stream;
    QByteArray queued;
    QByteArray status;
};

class StatusFilterTest : public ParaPortTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusFilterTest, StatusBlocksLeaveTheStream)
{
    const StatusCase &c = GetParam();
    CParaPortCtl port;
    ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
    ASSERT_EQ(port.StartReceive(), 1);
    // The count waited for is the data left after filtering, so the pump ends once all data bytes
    // are in the ring.
    Receive(port, c.stream, static_cast<int>(c.queued.size()));
    EXPECT_EQ(port.StopReceive(), 1);
    EXPECT_EQ(TakeAll(port), c.queued);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(port.m_byStatus), 4), c.status);
    port.Close();
}

const QByteArray kNoStatus(4, '\0');

// In these cases a block is four bytes that start with 10 or 14 and end with 0F. It is taken out
// of the stream, and the last one is kept in m_byStatus. For example, 41 10 00 00 0F 42 queues 41
// 42 with status 10 00 00 0F. A cut-off block, a fourth byte of 0E or a second byte of 80 stays as
// data.
INSTANTIATE_TEST_SUITE_P(
    Reads, StatusFilterTest,
    ::testing::Values(
        StatusCase{"BlockInTheMiddle", QByteArray("\x41\x10\x00\x00\x0f\x42\x43\x44\x45\x46", 10),
                   QByteArray("\x41\x42\x43\x44\x45\x46"), QByteArray("\x10\x00\x00\x0f", 4)},
        StatusCase{"TwoBlocksLastKept", QByteArray("\x10\x00\x00\x0f\x41\x14\x20\x0f\x0f", 9),
                   QByteArray("\x41"), QByteArray("\x14\x20\x0f\x0f", 4)},
        StatusCase{"CutOffAtTheEndIsData", QByteArray("\x41\x42\x10\x00\x00", 5),
                   QByteArray("\x41\x42\x10\x00\x00", 5), kNoStatus},
        StatusCase{"WrongFourthByteIsData", QByteArray("\x10\x00\x00\x0e", 4),
                   QByteArray("\x10\x00\x00\x0e", 4), kNoStatus},
        StatusCase{"HighBitInSecondByteIsData", QByteArray("\x10\x80\x00\x0f", 4),
                   QByteArray("\x10\x80\x00\x0f", 4), kNoStatus}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(ParaPortTest, EmptyRingSaysSo)
{
    CParaPortCtl port;
    int status = 0;
    // An empty ring returns 0 with status -1 and sets the error text.
    EXPECT_EQ(port.GetByte(status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(port.GetLastErrorText(), QStringLiteral("[ParPortCtl] Receive Queue is Empty"));
}

TEST_F(ParaPortTest, FullRingEndsTheReceiveThreadKeepingItsBytes)
{
    CParaPortCtl port;
    ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
    // 4095 bytes fill the ring, so the first byte the thread receives finds no room.
    for (int i = 0; i < 4095; ++i)
        port.m_RecvRing.PutByte(static_cast<unsigned char>(i));
    ASSERT_EQ(port.StartReceive(), 1);
    m_pty.WriteMaster("Z");
    ASSERT_TRUE(PumpUntil([&] {
        port.RequestRead();
        return port.m_hEnded.IsSet();
    }));
    EXPECT_EQ(port.GetLastErrorText(), QStringLiteral("Receive Queue is FULL!"));
    // The received Z is dropped and the 4095 queued bytes stay, the first of them being the 0 put
    // in first.
    EXPECT_EQ(port.m_RecvRing.GetSize(), 4095);
    int status = 0;
    EXPECT_EQ(port.GetByte(status), 0);
    EXPECT_EQ(status, 1);
    // Later waits for the ended thread return at once.
    EXPECT_EQ(port.StopReceive(), 1);
    EXPECT_EQ(port.Close(), 1);
}

TEST_F(ParaPortTest, WriteThePrinterDoesNotTakeTimesOutWithoutText)
{
    FakeClock quick; // the 5 s limit becomes 1 ms
    CParaPortCtl port;
    ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
    port.m_strLastError = QStringLiteral("before");
    // Nobody reads the printer's side, so the line's buffer fills up.
    const std::vector<char> block(1 << 20, 'x');
    // Write returns 0 once the limit passes, and it leaves the earlier error text as it was.
    EXPECT_EQ(port.Write(block.data(), static_cast<int>(block.size())), 0);
    EXPECT_EQ(port.GetLastErrorText(), QStringLiteral("before"));
    port.Close();
}

TEST_F(ParaPortTest, StopAndCloseReturnWhileNothingArrives)
{
    const int before = OpenDescriptorCount();
    {
        CParaPortCtl port;
        ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
        ASSERT_EQ(port.StartReceive(), 1);
        port.RequestRead(); // a read that waits for a printer that says nothing
        EXPECT_EQ(port.StopReceive(), 1);
        // StopReceive ends the thread even though its read never got a byte.
        EXPECT_TRUE(port.m_hEnded.IsSet());
        ASSERT_EQ(port.StartReceive(), 1);
        port.RequestRead();
        EXPECT_EQ(port.Close(), 1);
        EXPECT_FALSE(port.IsOpen());
        ASSERT_EQ(port.Open(QStringLiteral("LPT1")), 1);
        ASSERT_EQ(port.StartReceive(), 1);
        // The destructor ends the thread and releases the port.
    }
    // Every descriptor opened in the block, including the one from the last Open, is released by
    // the end.
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
