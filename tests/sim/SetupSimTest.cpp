// The virtual printer's configuration: replies in the printer's format, write
// frames applied only on "OUT", defaults, persistence, the automatic status
// block, and the USB stand-in. Streams are written from the command tables.

#include "tests/sim/SimTestUtil.h"
#include "sim/UsbTree.h"
#include "sim/VirtualPrinter.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace simtest;

namespace {

Bytes Request(int number)
{
    // Asks for one setup value: the two-byte length field after GS ( E covers the function byte
    // and the number.
    return B({0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, number});
}

// The length fields count the function byte plus the ASCII text, 3 for "IN" and 4 for "OUT"; a
// write frame placed between them takes effect only when kOut arrives.
const Bytes kIn = B({0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E});
const Bytes kOut = B({0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54});

Bytes Record(int number, const std::string &text)
{
    // A reply record is 7' followed by the setting number in decimal, a 0x1F separator, the value
    // text and a closing NUL.
    Bytes out = S("7'" + std::to_string(number) + "\x1f" + text);
    out.push_back(0);
    return out;
}

class SetupSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_tmp.filePath(QStringLiteral("state"));
        Restart();
    }
    void Restart(const char *model = "paldo-100")
    {
        m_printer.reset();
        m_log = std::make_unique<prsim::SimLog>();
        ASSERT_TRUE(m_log->Open(m_tmp.filePath(QStringLiteral("sim.log")), nullptr));
        m_printer =
            std::make_unique<prsim::VirtualPrinter>(m_dir, *prsim::FindModel(model), *m_log);
        QString error;
        ASSERT_TRUE(m_printer->Start(&error)) << error.toStdString();
        m_printer->SetReplyWriter([this](const std::uint8_t *d, std::size_t n) {
            m_replies.insert(m_replies.end(), d, d + n);
        });
    }
    void Send(const Bytes &bytes)
    {
        // Byte by byte: the command may arrive in any split.
        for (const std::uint8_t b : bytes)
            m_printer->Feed(&b, 1);
    }
    Bytes Ask(int number)
    {
        // Clearing first leaves only this request's reply, so an unanswered number comes back
        // empty.
        m_replies.clear();
        Send(Request(number));
        return m_replies;
    }
    QString Log() const
    {
        return QString::fromUtf8(ReadFileBytes(m_tmp.filePath(QStringLiteral("sim.log"))));
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<prsim::SimLog> m_log;
    std::unique_ptr<prsim::VirtualPrinter> m_printer;
    Bytes m_replies;
};

TEST_F(SetupSimTest, DefaultsAnswerInThePrintersFormat)
{
    const std::pair<int, const char *> cases[] = {
        {1, "1"},     {2, "7"},    {3, "6"},    {116, "1"},  {118, "85"}, {242, "0"},
        {243, "0"},   {244, "0"},  {245, "13"}, {246, "0"},  {247, "0"},  {248, "1"},
        {249, "220"}, {250, "00"}, {251, "1"},  {252, "04"}, {253, "0"},  {255, "0"},
    };
    for (const auto &[number, text] : cases)
        EXPECT_EQ(Ask(number), Record(number, text)) << number;
    // Setting 7 is absent from the defaults and gets no reply.
    EXPECT_TRUE(Ask(7).empty());
}

TEST_F(SetupSimTest, WriteFrameAppliesOnlyWithOut)
{
    // left margin 300 (2C 01), customize code 0x1A2B, paper 58 mm 32 columns,
    // water mark Enable with image 5, bell DK2 times 4.
    const Bytes items = B({0x03, 0x03, 0x00, 0xF2, 0x00, 0x05, 0xF5, 0x05, 0x03, 0xFA, 0x2C, 0x01,
                           0xFF, 0x2B, 0x1A, 0x00, 0x00, 0x04});
    // The length byte is the item count plus one for the function byte; the high length byte stays
    // 0, since the 18 items fit in one byte.
    Bytes frame = B({0x1D, 0x28, 0x45, static_cast<int>(items.size() + 1), 0x00, 0x05});
    frame.insert(frame.end(), items.begin(), items.end());
    // No kOut follows, so the frame is dropped; EndJob closes the job so the next request starts
    // fresh.
    Send(Cat({kIn, frame}));
    m_printer->EndJob();
    EXPECT_EQ(Ask(250), Record(250, "00"));
    EXPECT_TRUE(Log().contains(QStringLiteral("without OUT")));

    Send(Cat({kIn, frame, kOut}));
    // Margin 300 is 0x012C; the reply puts the high byte in decimal (1) before the low byte in
    // decimal (44), giving "144".
    EXPECT_EQ(Ask(250), Record(250, "144"));
    EXPECT_EQ(Ask(255), Record(255, "6699"));
    EXPECT_EQ(Ask(3), Record(3, "3"));
    EXPECT_EQ(Ask(242), Record(242, "15"));
    EXPECT_EQ(Ask(245), Record(245, "54"));
    EXPECT_TRUE(Log().contains(QStringLiteral("setup: left-margin (250) = 012C")));
    EXPECT_TRUE(Log().contains(QStringLiteral("printer restarts")));

    // A restarted simulator keeps the configuration.
    Restart();
    EXPECT_EQ(Ask(250), Record(250, "144"));
    // Each model keeps its own.
    Restart("tamro10");
    // The tamro10 model reads its own stored values, so the margin written for paldo-100 does not
    // appear there.
    EXPECT_EQ(Ask(250), Record(250, "00"));
}

TEST_F(SetupSimTest, MarginRepliesReadBackByTheHighDigitRule)
{
    // Each pair is a margin and its reply text, high byte then low byte in decimal: 260 = 0x0104
    // gives "14", 511 = 0x01FF gives "1255", and a margin under 256 gets a leading 0.
    const std::pair<int, const char *> cases[] = {
        {0, "00"}, {7, "07"}, {44, "044"}, {260, "14"}, {300, "144"}, {512, "20"}, {511, "1255"}};
    for (const auto &[margin, text] : cases) {
        // Each margin goes out as a full IN, write, OUT sequence, low byte first.
        Send(Cat({kIn, B({0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0xFA, margin & 0xFF, margin >> 8}),
                  kOut}));
        EXPECT_EQ(Ask(250), Record(250, text)) << margin;
    }
}

TEST_F(SetupSimTest, StatusBlocksUntilAsbOff)
{
    m_printer->Setup().SetAutoStatus(true);
    // With automatic status on, a four-byte status block comes before the record in the reply.
    Bytes expected = B({0x10, 0x00, 0x00, 0x0F});
    const Bytes record = Record(3, "6");
    expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(Ask(3), expected);
    // GS a with 0 turns automatic status off, after which the same request returns the bare
    // record.
    Send(B({0x1D, 0x61, 0x00}));
    EXPECT_EQ(Ask(3), record);
}

TEST(SimUsbTree, EscapesAndTree)
{
    // The record ends with its NUL, and a 0x1B follows it, so both bytes that need escaping
    // appear.
    const Bytes reply = Cat({Record(255, "1"), B({0x1B})});
    // In the escaped form, NUL becomes ESC followed by '0' and ESC becomes ESC ESC; every other
    // byte is copied as it is.
    EXPECT_EQ(prsim::UsbEscaped(reply.data(), reply.size()), std::string("7'255\x1f"
                                                                         "1\x1b"
                                                                         "0\x1b\x1b"));
    QTemporaryDir tmp;
    prsim::UsbTree tree;
    std::string error;
    ASSERT_TRUE(prsim::LayOutUsbTree(tmp.path().toStdString(), *prsim::FindModel("paldo-100"),
                                     &tree, &error));
    EXPECT_EQ(ReadFileBytes(QString::fromStdString(tree.sysRoot) + "/devices/usb1/1-1/idProduct"),
              QByteArray("3a0e\n"));
    EXPECT_TRUE(
        QFileInfo(QString::fromStdString(tree.sysRoot) + "/class/usbmisc/lp0/device").isDir());
    EXPECT_EQ(tree.nodeLink, tree.devRoot + "/usb/lp0");
}

TEST(SimUsbTree, ProgramPrintsTheEnvironment)
{
    QTemporaryDir tmp;
    QProcess sim;
    // With TCP off, only the USB tree is set up, and the program prints shell export lines
    // pointing at it.
    sim.start(QStringLiteral(PRINTER_SIM_BIN), {"--state", tmp.filePath("state"), "--tcp", "off",
                                                "--usb-tree", tmp.filePath("usb")});
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    // Lines are collected until the ready line or five seconds pass; the checks below then look
    // only at what was gathered.
    while (!lines.contains(QStringLiteral("printer-sim ready")) && timer.elapsed() < 5000) {
        sim.waitForReadyRead(100);
        while (sim.canReadLine())
            lines << QString::fromUtf8(sim.readLine()).trimmed();
    }
    EXPECT_TRUE(lines.contains(
        QStringLiteral("export PRTOOL_SYSFS_ROOT='%1'").arg(tmp.filePath("usb/sys"))));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("export PRTOOL_DEV_ROOT='%1'").arg(tmp.filePath("usb/dev"))));
    EXPECT_TRUE(QFileInfo(tmp.filePath("usb/dev/usb/lp0")).isSymLink());
    sim.terminate();
    sim.waitForFinished(3000);
}

} // namespace
