/*
 * Tests CPorts opened on a file, on a parallel-port name and on serial lines, against a fake
 * device tree and a scripted file-name prompt. WhenDialogUp and OkButton drive the real Print to
 * File dialog from the event loop, because Open stays inside the modal dialog until it closes. The
 * tests check the name CPorts keeps in m_strPort, its handle, the bytes written and the log
 * entries. They also check EnumPorts' listing of serial and parallel nodes.
 */
#include "tests/ports/PortTestSupport.h"

#include "widgets/DlgInput.h"
#include "widgets/WidgetHooks.h"
#include "core/MsgCatalog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Plays the user in the modal "Print to File" dialog once it is up.
void WhenDialogUp(std::function<void(DlgInput *)> act)
{
    // A zero-delay timer runs once control is back in the event loop, as it is while the modal
    // dialog is shown. Until the dialog is the active modal widget, the callback schedules itself
    // again.
    QTimer::singleShot(0, [act]() {
        auto *dialog = qobject_cast<DlgInput *>(QApplication::activeModalWidget());
        if (!dialog) {
            WhenDialogUp(act); // not up yet
            return;
        }
        act(dialog);
    });
}

// Finds the OK button by its visible text, and returns nullptr when no button reads OK.
QPushButton *OkButton(DlgInput *dialog)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("OK"))
            return button;
    }
    return nullptr;
}

TEST_F(PortTest, FileDialogAsksAgainForAnEmptyNameThenTakesTheTypedOne)
{
    SetFileNamePrompt(AskFileNameWithDialog);
    QStringList seen;
    bool stillOpenAfterEmpty = false;
    WhenDialogUp([&](DlgInput *dialog) {
        seen << dialog->windowTitle();
        for (QLabel *label : dialog->findChildren<QLabel *>())
            seen << label->text();
        // OK with the field still empty brings up a message and leaves the dialog open, which
        // stillOpenAfterEmpty records before the typed name is accepted.
        OkButton(dialog)->click();
        stillOpenAfterEmpty = dialog->isVisible();
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("receipt.prn"));
        OkButton(dialog)->click();
    });

    CPorts port;
    port.m_strPort = QStringLiteral("file");
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Print to File"),
                                 QStringLiteral("Input the output file name")}));
    // The one message shown is catalog entry 0 with an OK button, raised by the empty name.
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(0)});
    EXPECT_EQ(m_messages.Messages().at(0).buttons, MsgButtons::Ok);
    EXPECT_TRUE(stillOpenAfterEmpty);
    // The lowercase "file" is taken as the file port, and the typed name replaces it.
    EXPECT_EQ(port.m_strPort, QStringLiteral("receipt.prn"));

    EXPECT_EQ(port.Write("\x1b@receipt", 9), 9);
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(ReadFileBytes(QStringLiteral("receipt.prn")), QByteArray("\x1b@receipt"));
}

TEST_F(PortTest, FileDialogCancelledWritesToTempPrnWhichCannotBeOpenedByName)
{
    SetFileNamePrompt(AskFileNameWithDialog);
    // Rejecting the dialog makes Open fall back to temp.prn.
    WhenDialogUp([](DlgInput *dialog) { dialog->reject(); });
    const int descriptors = OpenDescriptorCount();
    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(port.m_strPort, QStringLiteral("temp.prn"));
    EXPECT_EQ(port.Write("abc", 3), 3);
    EXPECT_EQ(ReadFileBytes(QStringLiteral("temp.prn")), QByteArray("abc"));

    // Opened again without a Close first: the file is let go all the same.
    EXPECT_EQ(port.Open(), 0);
    // The second Open takes temp.prn as a port name, which it rejects and logs as Invalid Handle.
    // The unchanged descriptor count shows that the first file was closed anyway.
    EXPECT_EQ(port.m_hComm, -1);
    EXPECT_EQ(port.m_strPort, QStringLiteral("temp.prn"));
    EXPECT_EQ(LogText(), LogEntry("CPorts::Open() Invalid Handle\r\n"));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // With no handle, Write and Close both return 0.
    EXPECT_EQ(port.Write("d", 1), 0);
    EXPECT_EQ(port.Close(), 0);
}

TEST_F(PortTest, FileNameFromThePromptReplacesAnOldFile)
{
    WriteFileBytes(QStringLiteral("out.prn"), QByteArray(100, 'x'));
    SetFileNamePrompt([](QString &name) {
        name = QStringLiteral("out.prn");
        return true;
    });
    CPorts port;
    port.m_strPort = QStringLiteral("FILE");
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(port.m_strPort, QStringLiteral("out.prn"));
    // Open truncates an existing file, so its 100 bytes are gone before anything is written.
    EXPECT_EQ(ReadFileBytes(QStringLiteral("out.prn")), QByteArray());
    EXPECT_EQ(port.Write("new", 3), 3);
    EXPECT_EQ(port.Close(), 1);
    // After Close, a write returns 0 and leaves the file as it was.
    EXPECT_EQ(port.Write("late", 4), 0);
    EXPECT_EQ(ReadFileBytes(QStringLiteral("out.prn")), QByteArray("new"));

    // A name that cannot be created fails the open.
    SetFileNamePrompt([](QString &name) {
        name = QStringLiteral("no/such/dir/out.prn");
        return true;
    });
    port.m_strPort = QStringLiteral("FILE");
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.m_hComm, -1);
    // This failure leaves the log empty, unlike an invalid port name.
    EXPECT_EQ(LogText(), QByteArray());
}

TEST_F(PortTest, InvalidNamesAreLogged)
{
    // The network port, PRN and the empty name each fail the same way and leave m_strPort as it
    // was.
    for (const char *name : {"ETHERNET_II", "PRN", ""}) {
        g_MsgLog.Open(QStringLiteral("error.log"));
        CPorts port;
        port.m_strPort = QLatin1String(name);
        EXPECT_EQ(port.Open(), 0) << name;
        EXPECT_EQ(port.m_hComm, -1);
        EXPECT_EQ(port.m_strPort, QLatin1String(name));
        EXPECT_EQ(LogText(), LogEntry("CPorts::Open() Invalid Handle\r\n"));
    }
}

TEST_F(PortTest, ParallelPortIsWrittenAsADevice)
{
    FakeDeviceTree tree;
    PtyPair pty;
    // LPT1 reaches lp0 under the fake /dev, and the lowercase name is stored upper-cased.
    tree.AddDevLink(QStringLiteral("lp0"), pty.SlavePath());
    CPorts port;
    port.m_strPort = QStringLiteral("lpt1");
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(port.m_strPort, QStringLiteral("LPT1"));
    EXPECT_EQ(port.Write("\x1b@", 2), 2);
    EXPECT_EQ(pty.ReadMaster(2), QByteArray("\x1b@"));
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(LogText(), QByteArray());

    // No lp1 exists behind LPT2, so this open fails with the CreateFile log entry.
    port.m_strPort = QStringLiteral("LPT2");
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.m_hComm, -1);
    EXPECT_EQ(LogText(), LogEntry("CPorts::Open() CreateFile error\r\n"));
}

TEST_F(PortTest, EnumPortsListsSerialPortsWithHardware)
{
    FakeDeviceTree tree;
    const QString platform = tree.Sys() + QStringLiteral("/devices/platform/serial8250");
    const QString usb = tree.AddUsbDevice(QStringLiteral("1-1"), "0403", "6001");
    tree.MakeDir(platform);
    tree.AddTtyEntry(QStringLiteral("ttyS10"), platform, "4");
    // ttyS1 with type 0 is dropped, and so are tty0 and ptmx, which have no device behind them.
    tree.AddTtyEntry(QStringLiteral("ttyS1"), platform, "0"); // no UART behind it
    tree.AddTtyEntry(QStringLiteral("ttyS2"), platform, "4");
    tree.AddTtyEntry(QStringLiteral("ttyS0"), platform, "4");
    tree.AddTtyEntry(QStringLiteral("ttyUSB0"), usb);
    tree.AddTtyEntry(QStringLiteral("tty0"), QString()); // a console
    tree.AddTtyEntry(QStringLiteral("ptmx"), QString());

    CPorts port;
    QStringList list{QStringLiteral("kept")};
    // The count is 4, and the entries are appended after what the list already held. They come in
    // numeric order, so ttyS2 precedes ttyS10.
    EXPECT_EQ(port.EnumPorts(false, list), 4);
    const QString dev = tree.Dev() + QLatin1Char('/');
    EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), dev + QStringLiteral("ttyS0"),
                                 dev + QStringLiteral("ttyS2"), dev + QStringLiteral("ttyS10"),
                                 dev + QStringLiteral("ttyUSB0")}));
    EXPECT_EQ(LogText(), QByteArray());

    // Virtual lines named in PRTOOL_SERIAL_PORTS join the list when they are
    // serial lines now; anything else named there is left out.
    PtyPair pty;
    const QString link = tree.Dev() + QStringLiteral("/printer-tty");
    QFile::link(pty.SlavePath(), link);
    {
        // Of the three names, only the pty link adds an entry: the nonexistent path is dropped and
        // ttyS0 is not counted twice, which gives 5.
        ScopedEnv extra("PRTOOL_SERIAL_PORTS", link + QStringLiteral(":/nonexistent/tty:") + dev +
                                                   QStringLiteral("ttyS0"));
        QStringList withExtra;
        EXPECT_EQ(port.EnumPorts(false, withExtra), 5);
        EXPECT_EQ(withExtra.last(), link);
    }

    // Parallel ports are the printer class; none is not an error.
    QStringList parallel;
    EXPECT_EQ(port.EnumPorts(true, parallel), 0);
    tree.AddParallel(QStringLiteral("lp1"));
    tree.AddParallel(QStringLiteral("lp0"));
    EXPECT_EQ(port.EnumPorts(true, parallel), 2);
    // The nodes come sorted by name, lp0 before lp1, whatever order they were added in.
    EXPECT_EQ(parallel, (QStringList{dev + QStringLiteral("lp0"), dev + QStringLiteral("lp1")}));
    EXPECT_EQ(LogText(), QByteArray());
}

TEST_F(PortTest, EnumPortsWithoutTheTtyClassLogs)
{
    FakeDeviceTree tree;
    CPorts port;
    QStringList list;
    tree.MakeDir(tree.Sys() + QStringLiteral("/class/tty"));
    // An empty tty class lists nothing and logs nothing.
    EXPECT_EQ(port.EnumPorts(false, list), 0);
    EXPECT_EQ(LogText(), QByteArray());

    // Pointing PRTOOL_SYSFS_ROOT at a missing directory is the case that logs Registry open fail
    // and leaves the list empty.
    ScopedEnv elsewhere("PRTOOL_SYSFS_ROOT", tree.Sys() + QStringLiteral("/missing"));
    EXPECT_EQ(port.EnumPorts(false, list), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(LogText(), LogEntry("Registry open fail"));
}

} // namespace
