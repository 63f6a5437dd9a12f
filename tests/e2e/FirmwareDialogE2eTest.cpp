// The two firmware dialogs of prtool itself, offscreen, updating printer-sim:
// the update dialog over the network, the TAMRO10's dialog over the
// simulator's pseudo-terminal with refused blocks.

#include "tests/e2e/E2eSupport.h"

#include "core/AppProfile.h"
#include "core/JobCodes.h"
#include "core/PrinterModels.h"
#include "ethlink/ethlink.h"
#include "firmware/ui/DownLoadDlg.h"
#include "firmware/ui/FirmwareFilePrompt.h"
#include "firmware/ui/PcDownLoad.h"
#include "ports/Ports.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace e2e;

namespace {

class FirmwareDialogsOnTheSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The generator is seeded, so every run builds the same 2 MiB image; the three bytes "100"
        // at 0x1FFFFC are the mark that firmware check requires, since the same image with "101"
        // there is refused as "Wrong File!".
        std::mt19937 gen(99);
        m_image = QByteArray(0x200000, '\0');
        for (char &c : m_image)
            c = static_cast<char>(gen() & 0xFF);
        m_image.replace(0x1FFFFC, 3, "100");
        m_imagePath = m_tmp.filePath(QStringLiteral("fw.T25"));
        WriteFileBytes(m_imagePath, m_image);
        // The profile file lives in the temporary directory, so the INI that the dialogs read and
        // write belongs to this test alone.
        AppProfile().SetProfilePath(m_tmp.filePath(QStringLiteral("prtool.INI")));
        // The file prompt is replaced, so the file-open buttons take the image path at once
        // instead of showing a file dialog; returning true counts as a chosen file.
        SetFirmwareFilePrompt([this](QWidget *, const QString &, QString &path) {
            path = m_imagePath;
            return true;
        });
    }
    void TearDown() override
    {
        // g_Port is global and outlives each test, so it is closed and reset to a default CPorts;
        // otherwise the serial settings of the pseudo-terminal test would carry into the next one.
        SetFirmwareFilePrompt(nullptr);
        g_Port.Close();
        g_Port = CPorts();
    }
    QByteArray Flash() const
    {
        return ReadFileBytes(
            QDir(m_tmp.filePath(QStringLiteral("state"))).filePath(QStringLiteral("flash.bin")));
    }

    QTemporaryDir m_tmp;
    QByteArray m_image;
    QString m_imagePath;
    MessageRecorder m_messages;
};

TEST_F(FirmwareDialogsOnTheSimulator, UpdateDialogOverTheNetwork)
{
    Simulator sim(m_tmp.filePath(QStringLiteral("state")), m_tmp.filePath(QStringLiteral("tty")));
    ASSERT_TRUE(sim.WaitReady());
    FakeClock clock; // the waiting animation
    g_nModel = kModelPaldo100;
    g_strPort = QStringLiteral("ETHERNET_II");
    EthSetTarget(nullptr, "test", "127.0.0.1", sim.Port());
    // The single confirmation box that the update dialog raises is answered yes.
    m_messages.Answer({IDYES});
    CPcDownLoad dlg(QStringLiteral("PALDO-100 - ETHERNET_II"));
    dlg.m_btnFileOpen->click();
    dlg.m_rdoLoader->click();
    dlg.m_btnDownload->click();
    ASSERT_TRUE(sim.WaitLog(QStringLiteral("flash: download area written")));
    const QByteArray flash = Flash();
    ASSERT_EQ(flash.size(), 0x200000);
    EXPECT_EQ(flash.mid(0xC000, 0x14000), m_image.mid(0xC000, 0x14000));
    // The loader choice writes only the download area: 0xC000 bytes from 0xC000, while the 0xC000
    // bytes below it stay erased (0xFF).
    EXPECT_EQ(flash.left(0xC000), QByteArray(0xC000, static_cast<char>(0xFF)));
    // The frame goes out on a worker; completion is told once the printer
    // acknowledged every byte.
    ASSERT_TRUE(PumpUntil([&] { return !dlg.Sending(); }, 30000));
    EXPECT_EQ(m_messages.Texts().last(),
              QStringLiteral("Update Complete.\nPlease wait beep the buzzer."));
}

TEST_F(FirmwareDialogsOnTheSimulator, OlderDialogOverThePseudoTerminal)
{
    Simulator sim(m_tmp.filePath(QStringLiteral("state")), m_tmp.filePath(QStringLiteral("tty")),
                  {"--model", "tamro10", "--erase-ms", "50", "--nak-every", "9"});
    ASSERT_TRUE(sim.WaitReady());
    g_nModel = kModelTamro10;
    g_strPort = sim.Link();
    g_Port.m_dwBaudRate = 115200;
    g_Port.m_nDataBits = 8;
    g_Port.m_nParity = 0;
    g_Port.m_nFlowCtrl = 1;
    g_Port.m_byJob = kJobFirmware;
    // Whether a receive thread runs follows from the job and the model, as the CLI decides it,
    // rather than being fixed here.
    g_Port.m_bReceiveThread = JobReadsReplies(kJobFirmware, g_nModel);
    CDownLoadDlg dlg(QStringLiteral("TAMRO10 - COM1"));
    dlg.m_btnOpen->click();
    dlg.m_rdoBoot->click();
    dlg.show();
    dlg.m_btnOk->click();
    // On a timeout, the simulator's log is printed to show how far the block protocol got.
    ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted; }, 30000))
        << sim.Log().toStdString();
    ASSERT_TRUE(
        sim.WaitLog(QStringLiteral("flash loader: boot area written, 128 blocks, 14 refused; "
                                   "update complete")));
    EXPECT_EQ(Flash().mid(0x1F0000, 0x10000), m_image.mid(0x1F0000, 0x10000));
    // An exact list, so the refused blocks must raise no message box of their own, only the final
    // one.
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("COMPLETED")});
    // The dialog leaves the port closed once the update is done.
    EXPECT_EQ(g_Port.m_bConnected, 0);
}

} // namespace
