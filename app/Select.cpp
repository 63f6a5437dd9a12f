/*
 * Builds the function menu that follows the main dialog, and the connection text that the job
 * dialogs show. The menu reads the connection the main dialog left in g_nModel, g_strPort and
 * g_Port. Its constructor rebuilds g_strPortInfo, and each job button records its job in g_Port
 * through SetJob before the job's dialog runs. Back, Enter and Escape close the menu and return to
 * the main dialog.
 */
#include "app/Select.h"

#include "firmware/ui/DownLoadDlg.h"
#include "firmware/ui/PcDownLoad.h"
#include "logo/ui/LogoWizard.h"
#include "usersetup/ui/UserSetup2Dlg.h"
#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "core/PrinterModels.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

QString g_strPortInfo;

namespace {

QPushButton *MakeJobButton(QWidget *parent, const QString &text, const QString &name)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // No job button becomes the default, so Enter reaches keyPressEvent instead of starting a job.
    button->setAutoDefault(false);
    button->setMinimumSize(164, 52);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

QString MakePortInfo()
{
    // The serial text uses the codes ReadLineSettings stores. For model 7, 115200 baud, 8 data
    // bits, parity 0, flow 1 and stop 0, the lines after the port are Baud : 115200, Data : 8 bit,
    // None Parity, H/W Flow control and One Stop Bit.
    const QString model = ModelMenuText(g_nModel);
    const PortKind kind = ClassifyPort(g_strPort);
    if (kind == PortKind::Serial) {
        QString info = model + g_strPort + QStringLiteral("\r\n");
        info += QStringLiteral("Baud : %1\r\n").arg(g_Port.m_dwBaudRate);
        info += QStringLiteral("Data : %1 bit\r\n").arg(g_Port.m_nDataBits);
        info += g_Port.m_nParity == 0   ? QStringLiteral("None Parity\r\n")
                : g_Port.m_nParity == 1 ? QStringLiteral("Odd Parity\r\n")
                                        : QStringLiteral("Even Parity\r\n");
        info += g_Port.m_nFlowCtrl == 1   ? QStringLiteral("H/W Flow control\r\n")
                : g_Port.m_nFlowCtrl == 2 ? QStringLiteral("S/W Flow control\r\n")
                                          : QStringLiteral("None Flow control\r\n");
        if (g_Port.m_nStopBits == 0)
            info += QStringLiteral("One Stop Bit");
        else if (g_Port.m_nStopBits == 2)
            info += QStringLiteral("Two Stop Bits");
        return info;
    }
    // A USB connection shows a fixed title, without the model text.
    if (kind == PortKind::Usb)
        return QString::fromLatin1(kTitleUsbInfo);
    return model + g_strPort;
}

CSelect::CSelect(QWidget *parent) : QDialog(parent)
{
    m_btnLogo = MakeJobButton(this, tr("&Logo Download"), QStringLiteral("logo"));
    m_btnUserSetup = MakeJobButton(this, tr("&User Setup"), QStringLiteral("userSetup"));
    m_btnFirmware = MakeJobButton(this, tr("&Firmware Download"), QStringLiteral("firmware"));
    m_btnBack = MakeJobButton(this, tr("<< &Back  "), QStringLiteral("back"));

    auto *layout = new QVBoxLayout(this);
    for (QPushButton *button : {m_btnLogo, m_btnUserSetup, m_btnFirmware, m_btnBack})
        layout->addWidget(button);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_btnLogo, &QPushButton::clicked, this, &CSelect::OnLogoDownload);
    connect(m_btnUserSetup, &QPushButton::clicked, this, &CSelect::OnUserSetup);
    connect(m_btnFirmware, &QPushButton::clicked, this, &CSelect::OnFirmwareDownload);
    connect(m_btnBack, &QPushButton::clicked, this, &CSelect::OnBack);

    // Called last, once m_btnUserSetup exists for OnInitDialog to disable.
    OnInitDialog();
}

void CSelect::OnInitDialog()
{
    setWindowTitle(QString::fromLatin1(kAppTitle));
    // Rebuilt each time a menu is made, so the menu shows the connection most recently chosen in
    // the main dialog.
    g_strPortInfo = MakePortInfo();
    if (g_nModel == kModelTamro10)
        m_btnUserSetup->setEnabled(false);
}

void CSelect::keyPressEvent(QKeyEvent *event)
{
    // Enter and Escape leave the menu like Back; no job starts by accident.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        OnBack();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSelect::OnLogoDownload()
{
    // The job code changes only once the wizard's sheet has closed.
    RunLogoWizard(this);
    Q_ASSERT(g_Port.m_byJob == kJobLogo);
}

void SetJob(int job)
{
    g_Port.m_byJob = static_cast<std::uint8_t>(job);
    // Reads g_nModel, so the model must be set, as OnOK does, before a job is recorded.
    g_Port.m_bReceiveThread = JobReadsReplies(job, g_nModel);
}

void CSelect::OnUserSetup()
{
    SetJob(kJobUserSetup);
    RunUserSetup(g_strPortInfo, this);
}

void CSelect::OnFirmwareDownload()
{
    SetJob(kJobFirmware);
    // The TAMRO10 takes the older block protocol, every other model the
    // download frame.
    if (g_nModel == kModelTamro10) {
        CDownLoadDlg dlg(g_strPortInfo, this);
        dlg.exec();
    } else {
        CPcDownLoad dlg(g_strPortInfo, this);
        dlg.exec();
    }
    // A port the download dialog left open is closed before the menu is shown again.
    if (g_Port.m_bConnected)
        g_Port.Close();
}

void CSelect::OnBack()
{
    // Ends the menu's exec, which returns control to the main dialog that opened it.
    reject();
}
