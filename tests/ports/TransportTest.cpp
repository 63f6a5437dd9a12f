/*
 * Tests that the port name picks the transport and that each transport carries bytes. A name of
 * "ETHERNET_II" goes through ethlink to a TCP listener set as its target, and bytes travel both
 * ways. Every other name listed goes through g_Port: with "FILE", the bytes land in the file the
 * prompt names.
 */
#include "ports/Ports.h"
#include "tests/support/TestSupport.h"
#include "ports/Transport.h"
#include "ethlink/ethlink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

TEST(Transport, ChosenByPortName)
{
    struct Case {
        const char *port;
        TransportKind kind;
    };
    const Case cases[] = {
        {"ETHERNET_II", TransportKind::Ethernet},
        {"LPT1", TransportKind::Port},
        {"/dev/lp0", TransportKind::Port},
        {"COM3", TransportKind::Port},
        {"USB", TransportKind::Port},
        {"FILE", TransportKind::Port},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseTransport(c.port), c.kind) << c.port;
}

TEST(Transport, NetworkPortGoesThroughEthlinkToItsTarget)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The target is the local listener's own port, and it is set before the link is made and
    // opened.
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server.serverPort());
    g_strPort = "ETHERNET_II";

    auto link = MakePrinterLink(g_Port);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->Open());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *printer = server.nextPendingConnection();
    const QByteArray command("\x1b\x40\x1d\x49\x01", 5);
    EXPECT_EQ(link->Write(command.constData(), command.size()), command.size());
    QByteArray received;
    while (received.size() < command.size() && printer->waitForReadyRead(5000))
        received += printer->readAll();
    EXPECT_EQ(received, command);

    printer->write("\x20");
    printer->flush();
    char reply[8] = {};
    int got = 0;
    // Read can return 0 before the reply arrives, so it is polled up to 50 times and stops at the
    // first nonzero count.
    for (int i = 0; i < 50 && got == 0; ++i)
        got = link->Read(reply, sizeof reply);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(reply[0], '\x20');
    link->Close();
    // Either the close reaches the socket within 5 s, or the socket is already no longer
    // connected.
    EXPECT_TRUE(printer->waitForDisconnected(5000) ||
                printer->state() != QTcpSocket::ConnectedState);
}

TEST(Transport, OtherPortsGoThroughGPort)
{
    ScopedWorkDir work;
    const QString path = work.File("job.prn");
    // The prompt hands back the work directory's path and true, so the FILE port writes there
    // without asking anyone.
    SetFileNamePrompt([&](QString &name) {
        name = path;
        return true;
    });
    g_strPort = "FILE";
    {
        auto link = MakePrinterLink(g_Port);
        ASSERT_TRUE(link->Open());
        EXPECT_TRUE(g_Port.m_bConnected);
        EXPECT_EQ(link->Write("\x1b\x40", 2), 2);
    } // closed on the way out
    // The prompt captures path by reference, so it is cleared before path goes out of scope.
    SetFileNamePrompt(nullptr);
    EXPECT_FALSE(g_Port.m_bConnected);
    EXPECT_EQ(ReadFileBytes(path), QByteArray("\x1b\x40", 2));
}

} // namespace
