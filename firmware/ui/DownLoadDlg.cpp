/*
 * Dialog that picks an image file and a flash area and runs a BlockDownload over the shared port
 * g_Port. OnOK opens the port, reads the image and starts the download. From then on only Settle
 * moves the download on, fed by port-data events, the single-shot silence timer and
 * TakeHeldReplies. While the download is Holding none of these touches it. Each copies m_download
 * into a local shared pointer first, so EndDownload may reset the member during the call.
 */
#include "firmware/ui/DownLoadDlg.h"

#include "core/AppProfile.h"
#include "core/Clock.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/SyncCall.h"
#include "core/UserPrompts.h"
#include "firmware/jobs/FirmwareFile.h"
#include "firmware/ui/FirmwareFilePrompt.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kSection[] = "FWDN15";
const char kFileFilter[] = "BINARY(*.bin)|*.bin|ALL FILE(*.*)|*.*|";

// A disabled edit: the path and file name are shown here, but only the Open button changes them.
QLineEdit *ShownEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEnabled(false);
    return edit;
}

} // namespace

CDownLoadDlg::CDownLoadDlg(const QString &portInfo, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDownLoadDlg"));
    m_editPath = ShownEdit(this);
    m_editName = ShownEdit(this);
    m_btnOpen = new QPushButton(tr("&Open"), this);

    auto *areaBox = new QGroupBox(tr("SELECT AREA"), this);
    m_rdoProgram = new QRadioButton(tr("&1.Program"), areaBox);
    m_rdoExtFont = new QRadioButton(tr("&2.Ext Font"), areaBox);
    m_rdoBoot = new QRadioButton(tr("&3.Boot"), areaBox);
    m_rdoFont = new QRadioButton(tr("&4.Font"), areaBox);
    m_areaGroup = new QButtonGroup(this);
    auto *areaLayout = new QVBoxLayout(areaBox);
    int value = 0;
    // Button ids 0 to 3, in this order, are the values BlockAreaByValue matches. Id 1 has no block
    // area, and its button stays disabled.
    for (QRadioButton *button : {m_rdoProgram, m_rdoExtFont, m_rdoBoot, m_rdoFont}) {
        m_areaGroup->addButton(button, value++);
        areaLayout->addWidget(button);
    }
    m_Progress = new QProgressBar(this);
    m_Progress->setTextVisible(false);
    m_strPortInfo = new QLabel(portInfo, this);
    m_btnOk = new QPushButton(tr("OK"), this);
    m_btnCancel = new QPushButton(tr("CANCEL"), this);
    m_btnOk->setDefault(true);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_editPath, 1);
    fileRow->addWidget(m_btnOpen);
    auto *middle = new QHBoxLayout;
    middle->addWidget(areaBox);
    middle->addWidget(m_strPortInfo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(m_editName);
    layout->addLayout(middle);
    layout->addWidget(m_Progress);
    layout->addLayout(buttons);

    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, [this] {
        const std::shared_ptr<BlockDownload> download = m_download;
        if (download && !download->Holding())
            Settle(download->OnSilence());
    });
    connect(m_btnOpen, &QPushButton::clicked, this, &CDownLoadDlg::OnOpen);
    connect(m_btnOk, &QPushButton::clicked, this, &CDownLoadDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDownLoadDlg::reject);

    // Opening.
    m_strPath =
        AppProfile().GetProfileString(QString::fromLatin1(kSection), QStringLiteral("FOLDER"));
    m_strName =
        AppProfile().GetProfileString(QString::fromLatin1(kSection), QStringLiteral("FILE"));
    m_rdoProgram->setChecked(true);
    m_rdoExtFont->setEnabled(false);
    m_editPath->setText(m_strPath);
    m_editName->setText(m_strName);
    setWindowTitle(QString::fromLatin1(kTitleFw15));
}

CDownLoadDlg::~CDownLoadDlg()
{
    // The download is released before the port closes. The notify window is cleared only if it
    // still points at this dialog.
    m_download.reset();
    if (g_Port.m_bConnected)
        g_Port.Close();
    if (g_Port.m_hNotifyWnd == this)
        g_Port.m_hNotifyWnd = nullptr;
}

void CDownLoadDlg::OnOpen()
{
    QString path = m_strPath;
    if (!AskFirmwareFile(this, QString::fromLatin1(kFileFilter), path))
        return;
    m_strPath = path;
    m_strName = QFileInfo(path).fileName();
    m_editPath->setText(m_strPath);
    m_editName->setText(m_strName);
}

void CDownLoadDlg::OnOK()
{
    if (m_download)
        return;
    // With no button checked the id is -1, which is taken as 0, the program area.
    m_nArea = std::max(0, m_areaGroup->checkedId());
    const BlockArea *area = BlockAreaByValue(m_nArea);
    if (!area)
        return;
    // Only a port that carries the printer's answers, or one that takes the
    // blocks back to back, can do this update.
    const PortKind kind = ClassifyPort(g_strPort);
    if (!BlockDownloadPortAllowed(kind)) {
        ShowMessage(NoReplyPortText(), MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    g_Port.m_nFlowCtrl = 3;
    // Set before Open, so the receive thread that Open starts posts its data events to this
    // dialog.
    g_Port.m_hNotifyWnd = this;
    // Open starts the serial receive thread before it returns.
    if (!g_Port.Open()) {
        g_Port.m_hNotifyWnd = nullptr;
        ShowMessage(MsgText(kMsgInitFail));
        return;
    }
    // The folder and file are saved only once the port has opened.
    AppProfile().WriteProfileString(QString::fromLatin1(kSection), QStringLiteral("FOLDER"),
                                    m_strPath);
    AppProfile().WriteProfileString(QString::fromLatin1(kSection), QStringLiteral("FILE"),
                                    m_strName);
    QByteArray image;
    // The port is closed on a failed read because no download will own it.
    if (!ReadBlockImage(m_strPath, area->end, image)) {
        ShowMessage(MsgText(kMsgFileOpenError));
        g_Port.Close();
        return;
    }

    SetControlsForDownload(true);
    // The bar runs over the area's flash addresses, and the progress hook passes the address
    // reached.
    m_Progress->setRange(static_cast<int>(area->start), static_cast<int>(area->end));
    BlockDownload::Hooks hooks;
    // The erase waits run on this thread: the title and the bar are
    // repainted at every step so the user sees them move.
    hooks.title = [this](const QString &title) {
        setWindowTitle(title);
        repaint();
    };
    hooks.progress = [this](std::uint32_t address) {
        m_Progress->setValue(static_cast<int>(address));
        m_Progress->repaint();
    };
    hooks.askResend = [this](BlockStall stall) {
        m_silence->stop();
        return ShowMessage(BlockStallQuestion(stall), MsgButtons::YesNo, MsgIcon::Question) ==
               IDYES;
    };
    // The erase steps and the pauses between blocks keep the window
    // answering: EXIT and the close box still reach the user, every other
    // control is disabled while the download runs.
    hooks.pause = [](int ms) {
        // A nested event loop waits out the pause, so port events, EXIT and the close box are
        // still delivered during it.
        QEventLoop loop;
        QTimer::singleShot(PeriodMs(ms), &loop, &QEventLoop::quit);
        loop.exec();
    };
    hooks.wait = hooks.pause;
    // A block that waits to go out (a parallel printer that takes nothing)
    // keeps the window answering too; EXIT's Yes ends the wait.
    hooks.stop = [] {
        // This always returns false. Stopping comes from reject's Abort, which is reached through
        // the events processed here.
        QCoreApplication::processEvents();
        return false;
    };
    const auto download =
        std::make_shared<BlockDownload>(g_Port, kind, *area, std::move(image), hooks);
    // Stored before Start, so events delivered while Start runs find the download.
    m_download = download;
    Settle(download->Start());
}

bool CDownLoadDlg::event(QEvent *event)
{
    if (event->type() == WindowMessage::TypeFor(kMsgPortData)) {
        // While a question is open the replies stay queued.
        const std::shared_ptr<BlockDownload> download = m_download;
        if (download && !download->Holding())
            Settle(download->OnReplies());
        // The event is consumed even when no download runs, so QDialog never sees it.
        return true;
    }
    return QDialog::event(event);
}

void CDownLoadDlg::TakeHeldReplies()
{
    // Posted with zero delay, so the replies are taken after the current call into the download
    // has returned. The queue is checked again at that point.
    QTimer::singleShot(0, this, [this] {
        const std::shared_ptr<BlockDownload> download = m_download;
        if (download && !download->Holding() && !g_Port.m_QueueRead.IsEmpty())
            Settle(download->OnReplies());
    });
}

void CDownLoadDlg::SetControlsForDownload(bool downloading)
{
    m_btnOk->setEnabled(!downloading);
    m_btnOpen->setEnabled(!downloading);
    // The Ext Font button stays disabled in both states.
    for (QAbstractButton *button : m_areaGroup->buttons())
        button->setEnabled(!downloading && button != m_rdoExtFont);
}

void CDownLoadDlg::Settle(BlockDownload::State state)
{
    switch (state) {
    case BlockDownload::State::Waiting:
        if (!m_download || m_download->Holding())
            return;
        // Every block sent or answered starts the silence anew; a printer
        // that only sends its status is still silent.
        if (!m_silence->isActive() || m_download->Exchanges() != m_nSilenceFrom) {
            m_nSilenceFrom = m_download->Exchanges();
            m_silence->start(PeriodMs(kReplySilenceMs));
        }
        // Replies left in the queue are taken on a later turn instead of waiting for another data
        // event.
        if (!g_Port.m_QueueRead.IsEmpty())
            TakeHeldReplies();
        return;
    case BlockDownload::State::Finished:
        EndDownload();
        accept();
        return;
    case BlockDownload::State::Stopped:
    // A stopped or failed download leaves the dialog open, with its controls enabled for another
    // try.
    case BlockDownload::State::Failed: EndDownload(); return;
    }
}

void CDownLoadDlg::EndDownload()
{
    m_silence->stop();
    // The image goes with the download (once no call into it is left).
    m_download.reset();
    g_Port.m_hNotifyWnd = nullptr;
    SetControlsForDownload(false);
}

void CDownLoadDlg::reject()
{
    const std::shared_ptr<BlockDownload> download = m_download;
    if (download && download->Current() == BlockDownload::State::Waiting) {
        // A second close while the question is open is ignored.
        if (m_bStopAsked)
            return;
        // Stopping half way can leave a printer that does not start: asked
        // first, and nothing moves the download while the question is open.
        m_bStopAsked = true;
        m_silence->stop();
        download->SetHeld(true);
        const int answer = AskYesNoDefaultNo(BlockStopQuestion(), MsgIcon::Warning);
        download->SetHeld(false);
        m_bStopAsked = false;
        // The state is read again because the download may have ended while the question was open.
        // On No it resumes through Settle, which restarts the silence timer and takes held
        // replies.
        if (download->Current() == BlockDownload::State::Waiting && answer != IDYES) {
            Settle(download->Current());
            return;
        }
        if (download->Current() == BlockDownload::State::Waiting) {
            // Yes aborts the download and tells what the printer may hold. The dialog then closes
            // as in every other case.
            download->Abort();
            ShowMessage(BlockStoppedText(*download), MsgButtons::Ok, MsgIcon::Warning);
        }
    }
    // Reached when no download runs, after Yes, or once the download has left Waiting. The
    // download is ended, the port closed and the dialog rejected.
    m_silence->stop();
    if (m_download)
        EndDownload();
    if (g_Port.m_bConnected)
        g_Port.Close();
    QDialog::reject();
}
