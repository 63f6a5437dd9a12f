#include "tests/support/FakeDevices.h"
#include "tests/logo/jobs/JobTestSupport.h"
#include "logo/jobs/LogoJobs.h"
#include "core/MsgCatalog.h"
#include "logo/protocol/NvCommands.h"
#include "ports/Ports.h"
#include "ethlink/ethlink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <optional>

namespace {

enum class Kind { File, Usb, Parallel, Network };

const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::File: return "FILE";
    case Kind::Usb: return "USB";
    case Kind::Parallel: return "LPT1";
    case Kind::Network: return "ETHERNET_II";
    }
    return "";
}

// A printer of one kind, present or not, and what it received.
class Printer {
public:
    Printer(JobEnvironment &env, Kind kind, bool present = true) : m_env(env), m_kind(kind)
    {
        g_strPort = QString::fromLatin1(KindName(kind));
        switch (kind) {
        case Kind::File:
            if (!present) {
                SetFileNamePrompt([](QString &name) {
                    name = QStringLiteral("/nonexistent-folder/out.prn");
                    return true;
                });
            }
            break;
        case Kind::Usb:
            if (present)
                m_node = m_tree.AddUsbPrinter(0, QStringLiteral("4F9C"), QStringLiteral("3A0E"));
            else // the USB printer class is there, the printer is switched off
                m_tree.MakeDir(m_tree.Sys() + QStringLiteral("/class/usbmisc"));
            break;
        case Kind::Parallel:
            m_node = m_tree.Dev() + QStringLiteral("/lp0");
            if (present)
                WriteFileBytes(m_node, QByteArray());
            break;
        case Kind::Network:
            m_server.emplace();
            EXPECT_TRUE(m_server->listen(QHostAddress::LocalHost));
            EthSetTarget(nullptr, "Ethernet", "127.0.0.1", m_server->serverPort());
            if (!present)
                m_server->close(); // refused
            break;
        }
    }

    ~Printer() { m_env.UseOutputFile(); }

    QByteArray Received()
    {
        switch (m_kind) {
        case Kind::File: return m_env.OutputBytes();
        case Kind::Usb:
        case Kind::Parallel: return ReadFileBytes(m_node);
        case Kind::Network: break;
        }
        // Each job makes one connection, closed by the time it returns.
        QByteArray all;
        if (!m_server->isListening() || !m_server->waitForNewConnection(2000))
            return all;
        QTcpSocket *socket = m_server->nextPendingConnection();
        while (socket->state() == QTcpSocket::ConnectedState && socket->waitForReadyRead(2000))
            all += socket->readAll();
        all += socket->readAll();
        return all;
    }

private:
    JobEnvironment &m_env;
    Kind m_kind;
    FakeDeviceTree m_tree;
    QString m_node;
    std::optional<QTcpServer> m_server;
};

const QByteArray kCheck = Hex("1D 49 01");
const QByteArray kInit = Hex("1B 40");

class ConnectionTest : public ::testing::Test {
protected:
    JobEnvironment env;
};

TEST_F(ConnectionTest, EachJobPrefacesItsBytesAsItsPortKindAsks)
{
    const QByteArray erase = Hex("1C 71 01 00 00 00 00");
    const QByteArray values = LogoValuesCommand({});
    const QByteArray receipt = SampleReceipt(env.m_clock.LocalNow());
    const QByteArray print4 = Hex("1C 70 04 00");
    const auto printFour = [] {
        PrintRequest request;
        request.range = PrintJob::Range::Selection;
        request.selection = QStringLiteral("4");
        return PrintLogos(g_Port, g_strLogoFiles, request, [](PrintJob &job) { return job.Run(); });
    };
    struct Case {
        Kind kind;
        std::function<JobResult()> job;
        QByteArray expected;
    };
    const Case cases[] = {
        {Kind::File, [] { return EraseLogos(g_Port); }, erase},
        {Kind::Usb, [] { return EraseLogos(g_Port); }, kCheck + kInit + erase},
        {Kind::Parallel, [] { return EraseLogos(g_Port); }, kCheck + erase},
        {Kind::Network, [] { return EraseLogos(g_Port); }, erase},
        {Kind::File, [] { return SendLogoValues(g_Port, {}); }, kCheck + kInit + values},
        {Kind::Usb, [] { return SendLogoValues(g_Port, {}); }, kCheck + kInit + values},
        {Kind::Parallel, [] { return SendLogoValues(g_Port, {}); }, kCheck + values},
        {Kind::Network, [] { return SendLogoValues(g_Port, {}); }, values},
        {Kind::File, [] { return PrintSampleReceipt(g_Port); }, kInit + receipt},
        {Kind::Usb, [] { return PrintSampleReceipt(g_Port); }, kInit + receipt},
        {Kind::Parallel, [] { return PrintSampleReceipt(g_Port); }, receipt},
        {Kind::Network, [] { return PrintSampleReceipt(g_Port); }, receipt},
        {Kind::Usb, printFour, kCheck + kInit + print4},
        {Kind::Parallel, printFour, kCheck + print4},
        {Kind::Network, printFour, print4},
    };
    for (const Case &c : cases) {
        Printer printer(env, c.kind);
        EXPECT_EQ(c.job(), JobResult::Done) << KindName(c.kind);
        EXPECT_EQ(printer.Received(), c.expected)
            << KindName(c.kind) << " " << c.expected.toHex(' ').constData();
        EXPECT_FALSE(g_Port.m_bConnected);
        EXPECT_TRUE(env.m_messages.Texts().isEmpty())
            << env.m_messages.Texts().join('|').toStdString();
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, UploadChecksThePrinterExceptOnAFile)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    const QByteArray stream = Hex("1C 71 01 01 00 01 00 FF FF FF FF FF FF FF FF 1B 40");
    struct Case {
        Kind kind;
        QByteArray expected;
    };
    const Case cases[] = {{Kind::File, stream},
                          {Kind::Usb, kCheck + kInit + stream},
                          {Kind::Parallel, kCheck + stream},
                          {Kind::Network, stream}};
    for (const Case &c : cases) {
        Printer printer(env, c.kind);
        EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, [](UploadJob &job) { return job.Run(); }),
                  JobResult::Done);
        EXPECT_EQ(printer.Received(), c.expected) << KindName(c.kind);
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(21)});
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, NetworkSetUpGetsTimeBeforeTheLinkCloses)
{
    for (const auto &job :
         {std::function<JobResult()>([] { return SendLogoValues(g_Port, {}); }),
          std::function<JobResult()>([] { return PrintSampleReceipt(g_Port); })}) {
        Printer printer(env, Kind::Network);
        env.m_clock.ClearRecords();
        EXPECT_EQ(job(), JobResult::Done);
        EXPECT_EQ(env.m_clock.Pauses(), std::vector<int>{500});
    }
    Printer printer(env, Kind::Network);
    env.m_clock.ClearRecords();
    EXPECT_EQ(EraseLogos(g_Port), JobResult::Done);
    EXPECT_TRUE(env.m_clock.Pauses().empty());
}

TEST_F(ConnectionTest, AFailedOpenIsToldWithTheOperationsMessage)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    const auto upload = [] {
        return UploadLogoList(g_Port, g_strLogoFiles, [](UploadJob &job) { return job.Run(); });
    };
    const auto print = [] {
        return PrintLogos(g_Port, g_strLogoFiles, {}, [](PrintJob &job) { return job.Run(); });
    };
    struct Case {
        Kind kind;
        std::function<JobResult()> job;
        QString text;
        MsgIcon icon;
    };
    const Case cases[] = {
        // message 19 with the system's error code: no such device, no such file
        {Kind::Usb, upload, QStringLiteral("ERROR[19] - Open port or file."), MsgIcon::Warning},
        {Kind::File, upload, QStringLiteral("ERROR[2] - Open port or file."), MsgIcon::Warning},
        {Kind::Usb, [] { return EraseLogos(g_Port); }, MsgText(18), MsgIcon::Warning},
        {Kind::Parallel, upload, MsgText(18), MsgIcon::Warning},
        {Kind::Network, upload, MsgText(18), MsgIcon::None},
        {Kind::Network, [] { return EraseLogos(g_Port); }, MsgText(18), MsgIcon::None},
        {Kind::Network, print, MsgText(18), MsgIcon::Warning},
        {Kind::Usb, print, MsgText(18), MsgIcon::Warning},
        {Kind::Parallel, [] { return PrintSampleReceipt(g_Port); }, MsgText(18), MsgIcon::Warning},
        {Kind::Network, [] { return SendLogoValues(g_Port, {}); }, MsgText(18), MsgIcon::Warning},
    };
    for (const Case &c : cases) {
        Printer printer(env, c.kind, /*present=*/false);
        EXPECT_EQ(c.job(), JobResult::Failed) << KindName(c.kind);
        const auto messages = env.m_messages.Messages();
        ASSERT_EQ(messages.size(), 1u) << KindName(c.kind);
        EXPECT_EQ(messages[0].text, c.text) << KindName(c.kind);
        EXPECT_EQ(messages[0].icon, c.icon) << KindName(c.kind);
        EXPECT_FALSE(g_Port.m_bConnected);
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, AFailedCheckOrInitialisationStopsTheJob)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    const auto upload = [] {
        return UploadLogoList(g_Port, g_strLogoFiles, [](UploadJob &job) { return job.Run(); });
    };
    struct Case {
        std::function<JobResult()> job;
        int failAt;
        int message;
    };
    const Case cases[] = {
        {upload, 1, 22},
        {upload, 2, 20}, // 1B 40 of the upload
        {[] { return EraseLogos(g_Port); }, 1, 22},
        {[] { return EraseLogos(g_Port); }, 2, 24}, // 1B 40 of the erase
        {[] { return SendLogoValues(g_Port, {}); }, 1, 22},
        {[] { return SendLogoValues(g_Port, {}); }, 2, 22},
        {[] { return PrintSampleReceipt(g_Port); }, 1, 22},
    };
    for (const Case &c : cases) {
        Printer printer(env, Kind::Usb);
        WriteLog log;
        log.failAt = c.failAt;
        ScopedRecordingLinks links(log);
        EXPECT_EQ(c.job(), JobResult::Failed);
        EXPECT_EQ(log.writes.size(), c.failAt) << "nothing after the failed write";
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(c.message)}) << c.failAt;
        EXPECT_FALSE(g_Port.m_bConnected);
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, UsbPrinterIsGivenTimeToComeBackAfterTheLogoValues)
{
    {
        Printer printer(env, Kind::Usb);
        env.m_clock.ClearRecords();
        EXPECT_EQ(SendLogoValues(g_Port, {}), JobResult::Done);
        EXPECT_EQ(env.m_clock.Pauses(), std::vector<int>{3000}); // back at the first try
        EXPECT_FALSE(g_Port.m_bConnected);
    }
    {
        Printer printer(env, Kind::Usb, /*present=*/false);
        env.m_clock.ClearRecords();
        EXPECT_EQ(SendLogoValues(g_Port, {}), JobResult::Failed);
        EXPECT_EQ(env.m_clock.Pauses(), (std::vector<int>{3000, 500, 400, 300, 200, 100}));
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(18)});
    }
    {
        Printer printer(env, Kind::File);
        env.m_clock.ClearRecords();
        EXPECT_EQ(SendLogoValues(g_Port, {}), JobResult::Done);
        EXPECT_TRUE(env.m_clock.Pauses().empty());
    }
}

TEST_F(ConnectionTest, OnlyPrinterPortsPrintStoredLogos)
{
    FakeDeviceTree tree;
    const QString tty = tree.AddTty(QStringLiteral("ttyS0"), QStringLiteral("serial8250"), 4);
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("COM1")));
    EXPECT_TRUE(CanPrintLogos(tty));
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("LPT1")));
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("USB")));
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("ETHERNET_II")));
    EXPECT_FALSE(CanPrintLogos(QStringLiteral("FILE")));
    EXPECT_FALSE(CanPrintLogos(env.Output()));
    EXPECT_FALSE(CanPrintLogos(QStringLiteral("temp.prn")));
}

} // namespace
