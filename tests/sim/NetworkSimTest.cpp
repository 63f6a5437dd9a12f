// The virtual printer's network settings: the record over the USB commands
// (any split of the stream), the UDP search, set and commit by MAC, and the
// settings kept in the state folder.

#include "tests/sim/SimTestUtil.h"
#include "sim/SimNetwork.h"
#include "sim/VirtualPrinter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace simtest;

namespace {

// Restart rebuilds the printer and network over the same state folder. The address given to Load
// applies only when nothing is stored there; once network.txt holds an address, that address wins.
class NetworkSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_tmp.filePath(QStringLiteral("state"));
        Restart();
    }
    void Restart(const char *model = "paldo-100")
    {
        // The printer goes before the network because SetNetwork gave it a pointer to the network
        // object.
        m_printer.reset();
        m_network.reset();
        m_log = std::make_unique<prsim::SimLog>();
        ASSERT_TRUE(m_log->Open(m_tmp.filePath(QStringLiteral("sim.log")), nullptr));
        m_printer =
            std::make_unique<prsim::VirtualPrinter>(m_dir, *prsim::FindModel(model), *m_log);
        QString error;
        ASSERT_TRUE(m_printer->Start(&error)) << error.toStdString();
        m_network = std::make_unique<prsim::SimNetwork>(m_dir.toStdString(),
                                                        *prsim::FindModel(model), *m_log);
        std::string why;
        ASSERT_TRUE(m_network->Load("10.0.0.5", &why)) << why;
        m_printer->SetNetwork(m_network.get());
        m_printer->SetReplyWriter([this](const std::uint8_t *d, std::size_t n) {
            m_replies.insert(m_replies.end(), d, d + n);
        });
    }
    // Feeds the stream in pieces of the given size.
    void Feed(const Bytes &bytes, std::size_t piece)
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            m_printer->Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    // Starts from the printer's own record and changes only the code in byte 2, the IPv4 address
    // in bytes 3..6, and byte 24. The other bytes must match the printer, since flipping byte 20
    // makes a datagram ignored. The sscanf result is unchecked, so callers pass dotted quads.
    Bytes Mine(std::uint8_t code, const char *ip)
    {
        Bytes r = m_network->Record(0x01);
        r[2] = code;
        unsigned a, b, c, d;
        std::sscanf(ip, "%u.%u.%u.%u", &a, &b, &c, &d);
        r[3] = static_cast<std::uint8_t>(a);
        r[4] = static_cast<std::uint8_t>(b);
        r[5] = static_cast<std::uint8_t>(c);
        r[6] = static_cast<std::uint8_t>(d);
        r[24] = 0;
        return r;
    }
    QString Log() const
    {
        QFile f(m_tmp.filePath(QStringLiteral("sim.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<prsim::SimLog> m_log;
    std::unique_ptr<prsim::VirtualPrinter> m_printer;
    std::unique_ptr<prsim::SimNetwork> m_network;
    Bytes m_replies;
};

TEST_F(NetworkSimTest, UsbCommandsAnswerAndTakeTheRecordInAnySplit)
{
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        // Removing network.txt makes each round start again from 10.0.0.5.
        QFile::remove(m_dir + QStringLiteral("/network.txt"));
        Restart();
        m_replies.clear();
        Feed(B({0x1D, 0x49, 0x41, 0x08, 0x04, 0x30, 0x01, 0x01}), piece);
        // The answer is the 6-byte "_1.11\0" followed by the 35-byte record. In the record, bytes
        // 22..23 hold the port big-endian (23 * 256 + 113 = 6001) and byte 24 holds 100 for this
        // model.
        ASSERT_EQ(m_replies.size(), 6u + 35u) << piece;
        EXPECT_EQ(Bytes(m_replies.begin(), m_replies.begin() + 6), S(std::string("_1.11\0", 6)));
        const Bytes record(m_replies.begin() + 6, m_replies.end());
        EXPECT_EQ(record, m_network->Record(0x01));
        EXPECT_EQ(Bytes(record.begin() + 3, record.begin() + 7), B({10, 0, 0, 5}));
        EXPECT_EQ(record[22] * 256 + record[23], 6001);
        EXPECT_EQ(record[24], 100); // paldo-100

        // The four-byte set prefix carries a record whose code byte must also be 0x32 for the
        // settings to be applied.
        Bytes set = B({0x08, 0x04, 0x32, 0x23});
        const Bytes rec = Mine(0x32, "192.168.7.9");
        set.insert(set.end(), rec.begin(), rec.end());
        Feed(set, piece);
        EXPECT_EQ(m_network->IpText(), "192.168.7.9") << piece;
    }
    // Kept in the folder: a new start answers the new address.
    Restart("tamro10");
    EXPECT_EQ(m_network->IpText(), "192.168.7.9");
    EXPECT_EQ(m_network->Record(0x01)[24], 0); // tamro family
}

TEST_F(NetworkSimTest, UsbRecordOfTheWrongKindIsNotApplied)
{
    Bytes set = B({0x08, 0x04, 0x32, 0x23});
    // A record with the UDP set code is refused on USB; the address stays and the log gives the
    // reason.
    const Bytes rec = Mine(0x02, "1.2.3.4"); // the UDP code, not 32
    set.insert(set.end(), rec.begin(), rec.end());
    Feed(set, 7);
    EXPECT_EQ(m_network->IpText(), "10.0.0.5");
    EXPECT_TRUE(Log().contains(QStringLiteral("not a settings record")));
}

TEST_F(NetworkSimTest, UdpSearchSetAndCommitByMac)
{
    // A 35-byte search framed by AA AA and 55 55 is answered with the record; a 36-byte datagram
    // gets no answer.
    Bytes search(35, 0);
    search[0] = search[1] = 0xAA;
    search[33] = search[34] = 0x55;
    EXPECT_EQ(m_network->OnDatagram(search, "10.0.0.1"), m_network->Record(0x01));
    EXPECT_TRUE(m_network->OnDatagram(Bytes(36, 0xAA), "10.0.0.1").empty());

    // With byte 20 changed, the record no longer matches this printer, so neither a set nor a
    // commit is answered or applied.
    Bytes other = Mine(0x02, "10.0.0.99");
    other[20] ^= 0xFF;
    EXPECT_TRUE(m_network->OnDatagram(other, "10.0.0.1").empty());
    other[2] = 0x04;
    EXPECT_TRUE(m_network->OnDatagram(other, "10.0.0.1").empty());
    EXPECT_EQ(m_network->IpText(), "10.0.0.5");

    // A commit without a set does nothing; a set waits for its commit.
    EXPECT_TRUE(m_network->OnDatagram(Mine(0x04, "10.0.0.7"), "10.0.0.1").empty());
    EXPECT_EQ(m_network->IpText(), "10.0.0.5");
    // A set answers with a 35-byte record but changes the address only once a matching commit
    // (code 0x04) follows.
    EXPECT_EQ(m_network->OnDatagram(Mine(0x02, "10.0.0.7"), "10.0.0.1").size(), 35u);
    EXPECT_EQ(m_network->IpText(), "10.0.0.5");
    EXPECT_TRUE(m_network->OnDatagram(Mine(0x04, "10.0.0.7"), "10.0.0.1").empty());
    EXPECT_EQ(m_network->IpText(), "10.0.0.7");
    EXPECT_TRUE(Log().contains(QStringLiteral("committed over UDP")));
    Restart();
    EXPECT_EQ(m_network->IpText(), "10.0.0.7");
}

} // namespace
