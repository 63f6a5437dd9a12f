#include "core/StopFlag.h"
#include "ethlink/ethlink.h"
#include "core/JobWait.h"
#include "core/PrinterModels.h"
#include "ports/ConnectionRules.h"
#include "ports/Delivery.h"
#include "ports/Ports.h"
#include "ports/Transport.h"
#include "tests/ports/PortTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kJob("\x1B\x40\x1C\x71\x01\x00\x00\x00\x00", 9);
const QByteArray kCheck("\x1D\x49\x01", 3);

struct PtyCase {
    const char *name;
    bool staleFirst;   // the printer sent a status byte before the job ended
    QByteArray answer; // what the printer sends once it read the check
    DeliveryResult expected;
};

void PrintTo(const PtyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SerialDelivery : public PortTest, public ::testing::WithParamInterface<PtyCase> {};

// A serial line whose far end is a pseudo-terminal shows no output queue:
// only the printer's answer to a check sent after the job says it took the
// job. A byte it sent before cannot be that answer, nor can an automatic
// status block, which a printer sends on its own whenever its state changes.
TEST_P(SerialDelivery, OnlyAnAnswerAfterTheCheckConfirms)
{
    const PtyCase &c = GetParam();
    ShortenedClock quick(50);
    PtyPair printer;
    CPorts port;
    port.m_strPort = printer.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);
    auto link = MakePrinterLink(port);
    ASSERT_EQ(link->Write(kJob.constData(), static_cast<int>(kJob.size())), kJob.size());
    if (c.staleFirst) {
        printer.WriteMaster(QByteArray("\x14", 1));
        // The stale byte is in the line before the check goes out.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    auto far = std::async(std::launch::async, [&] {
        QByteArray seen = printer.ReadMaster(static_cast<int>(kJob.size() + kCheck.size()));
        if (seen.endsWith(kCheck) && !c.answer.isEmpty())
            printer.WriteMaster(c.answer);
        return seen;
    });
    const Delivery delivery = AwaitPrinterAnswer(*link);
    EXPECT_EQ(far.get(), kJob + kCheck);
    EXPECT_EQ(delivery.result, c.expected);
    EXPECT_EQ(delivery.Done(), c.expected == DeliveryResult::Confirmed);
    EXPECT_EQ(DeliveryFailureText(delivery, kJob.size()).isEmpty(), delivery.Done());
    port.Close();
}

const QByteArray kModelId("\x20", 1);
const QByteArray kStatusBlock("\x14\x00\x00\x0F", 4);

INSTANTIATE_TEST_SUITE_P(
    Printers, SerialDelivery,
    ::testing::Values(PtyCase{"Answers", false, kModelId, DeliveryResult::Confirmed},
                      PtyCase{"StaleByteThenAnswer", true, kModelId, DeliveryResult::Confirmed},
                      PtyCase{"StatusBlockThenAnswer", false, kStatusBlock + kModelId,
                              DeliveryResult::Confirmed},
                      PtyCase{"Silent", false, {}, DeliveryResult::NoAnswer},
                      PtyCase{"StaleByteOnly", true, {}, DeliveryResult::NoAnswer},
                      PtyCase{"StatusBlockOnly", false, kStatusBlock, DeliveryResult::NoAnswer}),
    [](const ::testing::TestParamInfo<PtyCase> &info) { return std::string(info.param.name); });

// Reopening a line never takes back what an earlier job wrote and the far end
// has not read yet: a pseudo-terminal's printer reads at its own pace.
TEST_F(PortTest, ReopenedSerialLineKeepsTheEarlierJobsUnreadBytes)
{
    PtyPair printer;
    CPorts port;
    port.m_strPort = printer.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);
    ASSERT_EQ(port.Write(kJob.constData(), static_cast<int>(kJob.size())), kJob.size());
    port.Close();
    ASSERT_EQ(port.Open(), 1);
    const QByteArray more("\x1B\x40", 2);
    ASSERT_EQ(port.Write(more.constData(), static_cast<int>(more.size())), more.size());
    EXPECT_EQ(printer.ReadMaster(static_cast<int>(kJob.size() + more.size())), kJob + more);
    port.Close();
}

// Ports that cannot answer say only that the bytes went out; a stop request
// ends the wait for an answer at once.
TEST_F(PortTest, FileSaysSentAndAStopEndsTheWait)
{
    CPorts file;
    file.m_strPort = QStringLiteral("FILE");
    SetFileNamePrompt([](QString &name) {
        name = QStringLiteral("out.prn");
        return true;
    });
    ASSERT_EQ(file.Open(), 1);
    auto fileLink = MakePrinterLink(file);
    EXPECT_EQ(FinishDelivery(*fileLink).result, DeliveryResult::Sent);
    file.Close();

    PtyPair printer;
    CPorts port;
    port.m_strPort = printer.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    ASSERT_EQ(port.Open(), 1);
    auto link = MakePrinterLink(port);
    RequestStop();
    const Delivery stopped = AwaitPrinterAnswer(*link);
    ClearStopRequest();
    EXPECT_EQ(stopped.result, DeliveryResult::Stopped);
    EXPECT_FALSE(stopped.Done());

    // While it waits for a silent printer, the waiting thread runs the job
    // wait hook again and again (the program keeps its windows painted).
    ShortenedClock quick(20);
    int idles = 0;
    SetJobWaitHook([&idles] { ++idles; });
    EXPECT_EQ(AwaitPrinterAnswer(*link).result, DeliveryResult::NoAnswer);
    SetJobWaitHook({});
    EXPECT_GE(idles, 3);
    port.Close();
}

// A network printer that stopped reading leaves bytes unacknowledged: the
// job is not delivered, and the text says how many of them are missing.
TEST(NetworkDelivery, FrozenPrinterLeavesBytesUnacknowledged)
{
    ScopedEnv cap("PRTOOL_ETH_CLOSE_TIMEOUT_MS", "300");
    ShortenedClock quick(50);
    int tcpPort = 0;
    const int listener = ListenOnLoopback(4096, &tcpPort);
    ASSERT_GE(listener, 0);
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", tcpPort);

    CPorts port;
    port.m_strPort = QStringLiteral("ETHERNET_II");
    auto link = MakePrinterLink(port);
    ASSERT_TRUE(link->Open());
    const int printer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(printer, 0);
    const QByteArray job(512 << 10, '\x55');
    ASSERT_EQ(link->Write(job.constData(), static_cast<int>(job.size())), job.size());
    const Delivery delivery = FinishDelivery(*link);
    EXPECT_EQ(delivery.result, DeliveryResult::Undelivered);
    EXPECT_GT(delivery.undelivered, 0);
    EXPECT_TRUE(
        DeliveryFailureText(delivery, job.size())
            .endsWith(QStringLiteral(" of %1 bytes did not reach the printer.").arg(job.size())))
        << DeliveryFailureText(delivery, job.size()).toStdString();
    ::close(printer);
    ::close(listener);
}

} // namespace

namespace {

// A printer of the other family is told by its USB product id; a printer of
// the device's own family, or none at all, leaves nothing to say.
TEST(UsbFamily, OtherFamilyIsNamedOwnOrNoneIsNot)
{
    struct Case {
        const char *name;
        int model;
        const char *plugged; // product id, nullptr for no printer
        const char *told;    // in the text, nullptr for none
    };
    const Case cases[] = {
        {"TAMRO where a PALDO-100 is meant", kModelPaldo100, "0101",
         "is a TAMRO printer (USB id 4F9C:0101), the device is a PALDO-100"},
        {"PALDO-100 where a TAMRO is meant", 3, "3A0E",
         "is a PALDO-100 printer (USB id 4F9C:3A0E), the device is a TAMRO"},
        {"own family", kModelPaldo100, "3A10", nullptr},
        {"another TAMRO model", 6, "0101", nullptr},
        {"nothing plugged in", kModelPaldo100, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        FakeDeviceTree tree;
        if (c.plugged)
            tree.AddUsbPrinter(0, QStringLiteral("4f9c"), QString::fromLatin1(c.plugged));
        const QString text = UsbFamilyMismatch(c.model);
        if (c.told)
            EXPECT_TRUE(text.contains(QLatin1String(c.told)))
                << c.name << ": " << text.toStdString();
        else
            EXPECT_TRUE(text.isEmpty()) << c.name << ": " << text.toStdString();
    }
}

} // namespace
