/*
 * Tests the USB port library's exported functions against a fake device tree in which each printer
 * is a usblp entry backed by a pseudo-terminal: a printer's answer is written into the pty master
 * beforehand, and what the library sent is read from it. The fixture sets PRTOOL_TIME_SCALE to
 * 0.01, works in a temporary directory and closes the library in its destructor, so each test
 * starts with nothing open. The cases cover the model table, opening by model name with its
 * fallback ids, the escaped read-back and the message to the caller's window, reads into a 99-byte
 * buffer, and replacing an open printer.
 */
#include "tests/ports/PortTestSupport.h"
#include "usbport/UsbModels.h"
#include "usbport/usbport.h"

#include "core/SyncCall.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

// The caller's window: counts the 0x70B messages it receives.
class UsbCaller : public QObject {
public:
    // Counts the events whose type WindowMessage::TypeFor maps from USBPORT_MSG_DATA - 0x400; each
    // one is consumed, the rest go to QObject.
    int m_nData = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == WindowMessage::TypeFor(USBPORT_MSG_DATA - 0x400)) {
            ++m_nData;
            return true;
        }
        return QObject::event(event);
    }
};

class UsbPortLibTest : public ::testing::Test {
protected:
    // The destructor body closes the library before the members go, so the pty slave and the fake
    // tree still exist while it closes.
    UsbPortLibTest() : m_scale("PRTOOL_TIME_SCALE", QStringLiteral("0.01")) {}
    ~UsbPortLibTest() override { DLLfunc_USB_Close(); }

    // A printer of the product id (vendor 4F9C) as usblp node lpN.
    void AddPrinter(int index, const QByteArray &product, const PtyPair &pty)
    {
        // Index 0 gives port "1-1" and node lp0, index 1 gives "1-2" and lp1, each pointing at its
        // own pty slave.
        const QString port = QStringLiteral("1-%1").arg(index + 1);
        m_tree.AddUsbDevice(port, "4f9c", product);
        m_tree.AddUsbPrinterEntry(QStringLiteral("lp%1").arg(index), port, pty.SlavePath());
    }

    static int Write(const QByteArray &bytes, bool readBack)
    {
        return DLLfunc_USB_WriteData(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                     static_cast<int>(bytes.size()), readBack ? 1 : 0);
    }

    static QByteArray Read(int size)
    {
        QByteArray buffer(size, '\0');
        const int n = DLLfunc_USB_ReadData(reinterpret_cast<unsigned char *>(buffer.data()), size);
        // -1 becomes "<-1>" so a failed read differs from every real answer, the empty one
        // included.
        return n < 0 ? QByteArray("<-1>") : buffer.left(n);
    }

    ScopedEnv m_scale;
    ScopedWorkDir m_workDir;
    FakeDeviceTree m_tree;
};

TEST(UsbModelTable, NamesCompareWholeAndKeepTheirPrefixOrder)
{
    struct Case {
        const char *name;
        std::vector<std::string> ids;
    };
    // Lower-case names, names with extra words and a bare prefix find nothing, like the empty name
    // and nullptr.
    const Case cases[] = {
        {"PALDO-100", {"USB\\VID_4F9C&PID_3A0E"}},
        {"PALDO-100_OEM", {"USB\\VID_4F9C&PID_3A10"}},
        {"TAMRO35", {"USB\\VID_4F9C&PID_3502", "USB\\VID_4F9C&PID_3A06"}},
        {"TAMRO35_OEM2", {"USB\\VID_4F9C&PID_3A06", "USB\\VID_4F9C&PID_3A0A"}},
        {"TAMRO45_OEM", {"USB\\VID_4F9C&PID_3A08", "USB\\VID_4F9C&PID_3A0C"}},
        {"K27", {"USB\\VID_4F9C&PID_3102"}},
        {"TM-T20", {"USB\\VID_04B8&PID_0E03"}},
        {"OK30", {"USB\\VID_0525&PID_A700"}},
        {"PALDO-100 U-II", {}},
        {"paldo-100", {}}, // the table holds upper-case names; the export converts
        {"TAMRO", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> got;
        for (const char *id : UsbModelIds(c.name))
            got.emplace_back(id);
        EXPECT_EQ(got, c.ids) << c.name;
    }
    EXPECT_TRUE(UsbModelIds(nullptr).empty());
}

TEST_F(UsbPortLibTest, WithoutAnOpenWriteAndReadGiveMinusOne)
{
    unsigned char buffer[4] = {};
    EXPECT_EQ(DLLfunc_USB_WriteData(buffer, 1, 0), -1);
    EXPECT_EQ(DLLfunc_USB_ReadData(buffer, 4), -1);
    DLLfunc_USB_Close(); // nothing to close: no effect

    PtyPair pty;
    // After an open and a close, writes and reads are back to -1, as if nothing had ever been
    // opened.
    AddPrinter(0, "3a0e", pty);
    ASSERT_EQ(DLLfunc_USB_OPEN(nullptr, "PALDO-100"), 1);
    DLLfunc_USB_Close();
    EXPECT_EQ(DLLfunc_USB_WriteData(buffer, 1, 0), -1);
    EXPECT_EQ(DLLfunc_USB_ReadData(buffer, 4), -1);
}

// The model name is turned into upper case and looked up whole; each model
// tries its prefixes in order.
TEST_F(UsbPortLibTest, OpensByModelNameWithThePrefixFallbacks)
{
    struct Case {
        QByteArray product;
        const char *model;
        int expected;
    };
    const Case cases[] = {
        {"3A0E", "PALDO-100", 1},
        {"3A0E", "paldo-100", 1},
        {"3A0E", "PALDO-100 U-II", 0},
        {"3A0E", "PALDO-100_OEM", 0},
        {"3A06", "TAMRO35", 1},
        {"3A06", "TAMRO35_OEM", 1},
        {"3A06", "tamro35_oem2", 1},
        {"3A0C", "TAMRO45_OEM2", 1},
        {"3A0C", "TAMRO45", 0},
        {"3102", "K27", 1},
        {"3102", "", 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        FakeDeviceTree tree; // each case on a machine of its own
        PtyPair pty;
        const QString port = QStringLiteral("1-%1").arg(++n);
        tree.AddUsbDevice(port, "4F9C", c.product);
        tree.AddUsbPrinterEntry(QStringLiteral("lp0"), port, pty.SlavePath());
        // "paldo-100" and "tamro35_oem2" open, so the export upper-cases the name before the table
        // lookup.
        ASSERT_EQ(DLLfunc_USB_OPEN(nullptr, c.model), c.expected)
            << c.model << " on " << c.product.constData();
        // A failed open still leaves a client: its writes fail, not -1.
        EXPECT_EQ(Write("AB", false), c.expected) << c.model;
        if (c.expected == 1) {
            EXPECT_EQ(pty.ReadMaster(2), QByteArray("AB")) << c.model;
        }
        DLLfunc_USB_Close();
    }
}

TEST_F(UsbPortLibTest, ReadBackUnescapesAndTellsTheCallersWindow)
{
    PtyPair pty;
    AddPrinter(0, "3a0e", pty);
    UsbCaller caller;
    ASSERT_EQ(DLLfunc_USB_OPEN(&caller, "PALDO-100"), 1);

    // ESC '0' is 00, ESC ESC is 1B, ESC and any other byte is that byte.
    pty.WriteMaster(QByteArray("1.\x1b"
                               "0\x1b\x1b\x1b"
                               "A11",
                               9));
    // The answer waits in the master before the write, so the read-back finds it at once and the
    // caller's window gets one message.
    ASSERT_EQ(Write("\x1d\x49\x41", true), 1);
    EXPECT_EQ(pty.ReadMaster(3), QByteArray("\x1d\x49\x41"));
    EXPECT_EQ(caller.m_nData, 1);
    // Only 9 of the literal's 10 bytes are written: 1 . ESC 0 ESC ESC ESC A 1, which unescape to
    // the 6 bytes 1 . 00 1B A 1; the expected array is cut to 6 likewise.
    EXPECT_EQ(Read(99), QByteArray("1.\x00\x1b"
                                   "A11",
                                   6));
    // The first read took every stored byte, so nothing is left.
    EXPECT_EQ(Read(99), QByteArray());

    // Without read-back nothing is read and nothing is told.
    pty.WriteMaster("late");
    // "late" stays unread in the pty until the next read-back.
    ASSERT_EQ(Write("x", false), 1);
    EXPECT_EQ(caller.m_nData, 1);
    EXPECT_EQ(Read(99), QByteArray());

    // A read-back that finds nothing ends (its waits are bounded) and tells
    // nothing.
    pty.DrainMaster();
    // This read-back picks up the "late" left over and tells the window a second time; the "z"
    // read-back after it finds nothing and the count stays at 2.
    ASSERT_EQ(Write("y", true), 1);
    EXPECT_EQ(Read(99), QByteArray("late"));
    EXPECT_EQ(caller.m_nData, 2);
    ASSERT_EQ(Write("z", true), 1);
    EXPECT_EQ(caller.m_nData, 2);
    EXPECT_EQ(Read(99), QByteArray());
}

TEST_F(UsbPortLibTest, ABufferOf99TakesWhatFitsAndTheRestWaits)
{
    PtyPair pty;
    AddPrinter(0, "3a0e", pty);
    ASSERT_EQ(DLLfunc_USB_OPEN(nullptr, "PALDO-100"), 1);
    QByteArray answer;
    // 150 bytes of a..z repeated: a 99-byte buffer takes 99, the next read the other 51.
    for (int i = 0; i < 150; ++i)
        answer.append(static_cast<char>('a' + i % 26));
    pty.WriteMaster(answer);
    ASSERT_EQ(Write("\x1b\x40", true), 1);
    const QByteArray first = Read(99);
    const QByteArray second = Read(99);
    EXPECT_EQ(first.size(), 99);
    EXPECT_EQ(second.size(), 51);
    EXPECT_EQ(Read(99).size(), 0);
    EXPECT_EQ(first + second, answer);
    // With a printer open, a null buffer of size 0 gives 0, not -1.
    EXPECT_EQ(DLLfunc_USB_ReadData(nullptr, 0), 0);
}

TEST_F(UsbPortLibTest, ASecondOpenClosesTheFirstPrinterAndDropsItsBytes)
{
    PtyPair paldo;
    PtyPair tamro;
    AddPrinter(0, "3a0e", paldo);
    AddPrinter(1, "3512", tamro);
    // A second open leaves one descriptor more than before, not two, so the first printer's
    // descriptor was closed.
    const int before = OpenDescriptorCount();
    ASSERT_EQ(DLLfunc_USB_OPEN(nullptr, "PALDO-100"), 1);
    paldo.WriteMaster("unread");
    ASSERT_EQ(Write("1", true), 1);

    ASSERT_EQ(DLLfunc_USB_OPEN(nullptr, "TAMRO45"), 1);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(Read(99), QByteArray()); // the replaced client's bytes went with it
    ASSERT_EQ(Write("2", false), 1);
    EXPECT_EQ(tamro.ReadMaster(1), QByteArray("2"));
    // The "1" reached the first printer before it was replaced, and its "unread" answer was never
    // handed back.
    EXPECT_EQ(paldo.DrainMaster(), QByteArray("1"));

    // An open that fails leaves nothing open.
    EXPECT_EQ(DLLfunc_USB_OPEN(nullptr, "TAMRO20"), 0);
    // The failed open also closed the TAMRO45 printer, so the count is back where it started and
    // the later close changes nothing.
    EXPECT_EQ(OpenDescriptorCount(), before);
    DLLfunc_USB_Close();
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
