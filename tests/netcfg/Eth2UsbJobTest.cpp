// The USB side of the network setup through libusbport.so: the firmware
// check, the read of the settings record and its write, against a fake USB
// printer tree whose printer is a pseudo-terminal played by a thread.

#include "netcfg/jobs/Eth2Usb.h"
#include "tests/netcfg/UsbFakePrinter.h"
#include "tests/ports/PortTestSupport.h"

#include "usbport/usbport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Builds a 35-byte settings record: a 3-byte lead, fields of 4, 4, 4, 6, 1, 2 and 1 bytes, eight
// zero bytes and a 2-byte trail. With ethernet false, bytes 4 to 7 become 0xff, which the read
// reports as NoEthernet.
QByteArray Record(bool ethernet)
{
    QByteArray r = QByteArray::fromHex("AAAA01"
                                       "C0A80109"
                                       "FFFFFF00"
                                       "C0A80101"
                                       "001D9A010203"
                                       "00"
                                       "1771"
                                       "64") +
                   QByteArray(8, '\0') + QByteArray::fromHex("5555");
    if (!ethernet)
        r.replace(4, 4, QByteArray(4, '\xff'));
    return r;
}

// A printer that answers the version query with version and the settings
// query with record (empty: no answer).
FakeUsbPrinter::Answer Printer(const QByteArray &version, const QByteArray &record)
{
    // Matches each request by its tail, so a prefix sent in the same write does not matter. An
    // empty version gives an empty reply; otherwise the version goes out between an underscore and
    // a NUL. A request that matches no tail gets std::nullopt.
    return [version, record](const QByteArray &request) -> std::optional<QByteArray> {
        if (request.endsWith(QByteArray("\x1d\x49\x41")))
            return version.isEmpty() ? QByteArray() : "_" + version + QByteArray(1, '\0');
        if (request.endsWith(QByteArray("\x08\x04\x30\x01\x01", 5)))
            return record;
        // The bytes the job sends before and after its queries, as the expected Received() values
        // below show, get an empty reply.
        if (request.endsWith(QByteArray("\x1b\x40")))
            return QByteArray();
        return std::nullopt;
    };
}

class Eth2UsbJobTest : public ::testing::Test {
protected:
    // Sets PRTOOL_TIME_SCALE to 0.2 for the fixture's lifetime. The destructor closes the USB port
    // after every test, so the next test starts with the port closed.
    Eth2UsbJobTest() : m_scale("PRTOOL_TIME_SCALE", QStringLiteral("0.2")) {}
    ~Eth2UsbJobTest() override { DLLfunc_USB_Close(); }

    // Registers one USB device, 1-1, with id 4f9c and the given product, plus an lp0 printer entry
    // on it whose device node is the pty's slave end.
    void Attach(const QByteArray &product, const PtyPair &pty)
    {
        m_tree.AddUsbDevice(QStringLiteral("1-1"), "4f9c", product);
        m_tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), pty.SlavePath());
    }

    ScopedEnv m_scale;
    ScopedWorkDir m_dir;
    FakeDeviceTree m_tree;
    FakeClock m_clock; // the 100 ms waits between reads pass at once
};

// With an empty device tree, each job reports that there is no printer and the write returns
// false.
TEST_F(Eth2UsbJobTest, NoPrinterOfTheListMeansTheNetwork)
{
    EXPECT_EQ(Eth2_CheckFirmware(nullptr).result, Eth2Firmware::NoUsbPrinter);
    EXPECT_EQ(Eth2_UsbReadRecord(nullptr).result, Eth2UsbRead::NoPrinter);
    EXPECT_FALSE(Eth2_UsbWriteRecord(nullptr, Eth2NetRecord{}));
}

TEST_F(Eth2UsbJobTest, FirmwareVersionsDecide)
{
    struct Case {
        QByteArray version;
        Eth2Firmware result;
        Eth2FirmwareStop stop;
    };
    // Versions from 1.05 up pass, and lower ones stop as too old. A silent printer gives no
    // version containing a dot, which stops as a system error.
    const Case cases[] = {
        {"1.11", Eth2Firmware::Ready, Eth2FirmwareStop::None},
        {"1.05", Eth2Firmware::Ready, Eth2FirmwareStop::None},
        {"1.04", Eth2Firmware::Stop, Eth2FirmwareStop::TooOld},
        {"0.99", Eth2Firmware::Stop, Eth2FirmwareStop::TooOld},
        {"", Eth2Firmware::Stop, Eth2FirmwareStop::SystemError}, // silent: no "."
    };
    // Each case builds its own tree, pty and printer, so nothing a printer sent in one case
    // reaches the next.
    for (const Case &c : cases) {
        FakeDeviceTree tree;
        PtyPair pty;
        tree.AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3a0e");
        tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), pty.SlavePath());
        FakeUsbPrinter printer(pty, Printer(c.version, Record(true)));
        const Eth2FirmwareCheck check = Eth2_CheckFirmware(nullptr);
        EXPECT_EQ(check.result, c.result) << c.version.constData();
        EXPECT_EQ(check.stop, c.stop) << c.version.constData();
        // Whatever the version, the job sends the prefix first and then the version query.
        EXPECT_TRUE(printer.Received().startsWith(QByteArray("\x1b\x40\x1d\x49\x41")));
    }
}

// K27 passes the firmware check but is not on the read and write list.
TEST_F(Eth2UsbJobTest, K27PassesTheCheckButIsNeverReadOrWritten)
{
    PtyPair pty;
    Attach("3102", pty);
    FakeUsbPrinter printer(pty, Printer("1.11", Record(true)));
    EXPECT_EQ(Eth2_CheckFirmware(nullptr).result, Eth2Firmware::Ready);
    EXPECT_EQ(Eth2_UsbReadRecord(nullptr).result, Eth2UsbRead::NoPrinter);
    EXPECT_FALSE(Eth2_UsbWriteRecord(nullptr, Eth2NetRecord{}));
}

// The record is found by its lead and trail bytes among what the printer
// sends (automatic status blocks before it); no record is no answer.
TEST_F(Eth2UsbJobTest, RecordReadsAsRowNoEthernetOrNothing)
{
    const QByteArray status = AutoStatusBlock();
    struct Case {
        const char *what;
        QByteArray answer;
        Eth2UsbRead result;
        QByteArray record; // the record read, for Record
    };
    // Only 35 bytes framed by the lead and trail count as a record, and status blocks around them
    // are skipped. 35 bytes of 0xff count as no Ethernet even without the frame, while a cut-off
    // record after a status block is no answer.
    const Case cases[] = {
        {"record", Record(true), Eth2UsbRead::Record, Record(true)},
        {"status block before the record", status + Record(true), Eth2UsbRead::Record,
         Record(true)},
        {"status blocks before and after the record", status + status + Record(true) + status,
         Eth2UsbRead::Record, Record(true)},
        {"no Ethernet", Record(false), Eth2UsbRead::NoEthernet, {}},
        {"no Ethernet after a status block", status + Record(false), Eth2UsbRead::NoEthernet, {}},
        {"no Ethernet, no record's frame", QByteArray(35, '\xff'), Eth2UsbRead::NoEthernet, {}},
        {"status blocks only", status + status + status, Eth2UsbRead::NoAnswer, {}},
        {"35 bytes that are no record", status + Record(true).left(31), Eth2UsbRead::NoAnswer, {}},
        {"silent", QByteArray(), Eth2UsbRead::NoAnswer, {}},
    };
    for (const Case &c : cases) {
        FakeDeviceTree tree;
        PtyPair pty;
        tree.AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3a06"); // TAMRO35, TAMRO35_OEM
        tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), pty.SlavePath());
        FakeUsbPrinter printer(pty, Printer("1.11", c.answer));
        const Eth2UsbReadResult read = Eth2_UsbReadRecord(nullptr);
        EXPECT_EQ(read.result, c.result) << c.what;
        // A record is returned only for the Record result, and its bytes must equal what the
        // printer sent.
        if (c.result == Eth2UsbRead::Record) {
            ASSERT_TRUE(read.record.has_value()) << c.what;
            EXPECT_EQ(read.record->ToBytes(), c.record) << c.what;
        } else {
            EXPECT_FALSE(read.record.has_value()) << c.what;
        }
        // Every case sends the same 9 bytes, whatever comes back: the prefix, the settings query,
        // and the prefix again.
        EXPECT_EQ(printer.Received(), QByteArray("\x1b\x40\x08\x04\x30\x01\x01\x1b\x40", 9))
            << c.what;
    }
}

TEST_F(Eth2UsbJobTest, WriteSendsTheHeaderAndTheRecord)
{
    PtyPair pty;
    Attach("3a0e", pty);
    // This printer replies with an empty answer to every request.
    FakeUsbPrinter printer(
        pty, [](const QByteArray &) { return std::optional<QByteArray>(QByteArray()); });
    Eth2NetRecord record = Eth2_TextToRecord(
        QStringLiteral("10.0.0.2"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
        QStringLiteral("00:1D:9A:01:02:03"), 9100, true, kEth2SetUsb);
    ASSERT_TRUE(Eth2_UsbWriteRecord(nullptr, record));
    // The 39 bytes are a 4-byte header plus the 35-byte record. The wait lets the printer thread
    // take them all in before the comparison.
    EXPECT_TRUE(PumpUntil([&] { return printer.Received().size() == 39; }));
    EXPECT_EQ(printer.Received(), QByteArray("\x08\x04\x32\x23", 4) + record.ToBytes());
}

} // namespace
