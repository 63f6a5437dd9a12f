#include "firmware/ui/PcDownLoad.h"

#include "core/AppProfile.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/UserPrompts.h"
#include "firmware/jobs/FirmwareFile.h"
#include "firmware/protocol/FirmwareImage.h"
#include "firmware/ui/FirmwareFilePrompt.h"
#include "ports/ConnectionRules.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "ports/SerialLine.h"
#include "ports/Transport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace {

const char kSection[] = "FWDN20";
const char kFileFilter[] = "Firmware file(*.T25)|*.T25|ALL FILE(*.*)|*.*|";

std::mutex g_ctrlMutex;
std::function<bool()> g_ctrlHeld;

bool CtrlHeld()
{
    std::function<bool()> query;
    {
        std::lock_guard<std::mutex> lock(g_ctrlMutex);
        query = g_ctrlHeld;
    }
    if (query)
        return query();
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

QLineEdit *ReadOnlyEdit(QWidget *parent, const QString &text = QString())
{
    auto *edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    return edit;
}

// The width a window needs for a window manager to show its title whole: the
// title in a bold face of the application's font, beside the window's icon
// and its three buttons (each about as wide as the bar is high) and a margin
// at each end.
int TitleBarWidth(const QString &title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = metrics.height() + 12;
    return metrics.horizontalAdvance(title) + 5 * bar;
}

} // namespace

QString CPcDownLoad::ProgressTitle(const QString &title, int value, int frameLength)
{
    // The bar at 0 (before the first chunk, and again once the update is
    // over) is no progress to show.
    if (value <= 0)
        return title;
    return PercentTitle(title, FrameProgressPercent(value, frameLength));
}

QString CPcDownLoad::PercentTitle(const QString &title, int percent)
{
    // The percentage first: a window manager short of room cuts a title at
    // its end or in its middle, never at its start.
    return QStringLiteral("%1 % - %2").arg(percent).arg(title);
}

void CPcDownLoad::SetCtrlHeldQuery(std::function<bool()> query)
{
    std::lock_guard<std::mutex> lock(g_ctrlMutex);
    g_ctrlHeld = std::move(query);
}

CPcDownLoad::CPcDownLoad(const QString &portInfo, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CPcDownLoad"));
    m_editPath = ReadOnlyEdit(this);
    m_btnFileOpen = new QPushButton(tr("File Open"), this);

    auto *areaBox = new QGroupBox(tr("AREA"), this);
    m_rdoProgram = new QRadioButton(tr("Program Area"), areaBox);
    m_rdoExtFont = new QRadioButton(tr("Ext. Font"), areaBox);
    m_rdoUnused = new QRadioButton(areaBox);
    m_rdoLoader = new QRadioButton(tr("DOWNLOAD Area"), areaBox);
    m_rdoBoot = new QRadioButton(tr("Boot Area"), areaBox);
    m_rdoUnused->hide();
    m_rdoUnused->setEnabled(false);
    m_areaGroup = new QButtonGroup(this);
    auto *areaLayout = new QVBoxLayout(areaBox);
    const std::pair<QRadioButton *, int> buttons[] = {
        {m_rdoProgram, 0}, {m_rdoExtFont, 1}, {m_rdoUnused, 2}, {m_rdoLoader, 3}, {m_rdoBoot, 4}};
    for (const auto &[button, value] : buttons) {
        m_areaGroup->addButton(button, value);
        areaLayout->addWidget(button);
    }
    m_rdoProgram->setChecked(true);

    auto *deviceBox = new QGroupBox(tr("DEVICE"), this);
    m_strPortInfo = new QLabel(deviceBox);
    (new QVBoxLayout(deviceBox))->addWidget(m_strPortInfo);

    m_editChecksum = ReadOnlyEdit(this);
    m_editByteCount = ReadOnlyEdit(this, QStringLiteral("0"));
    m_Progress = new QProgressBar(this);
    m_Progress->setTextVisible(false);
    m_btnDownload = new QPushButton(tr("DOWNLOAD"), this);
    m_btnExit = new QPushButton(tr("EXIT"), this);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(tr("Checksum"), this), 0, 0);
    fields->addWidget(m_editChecksum, 0, 1);
    fields->addWidget(new QLabel(tr("File Size"), this), 1, 0);
    fields->addWidget(m_editByteCount, 1, 1);
    fields->addWidget(new QLabel(tr("Bytes"), this), 1, 2);
    fields->addWidget(new QLabel(tr("(* Header[4] + FileSize[4] + data[n] + CS[2] )"), this), 2, 0,
                      1, 3);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_editPath, 1);
    fileRow->addWidget(m_btnFileOpen);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(areaBox);
    boxes->addWidget(deviceBox, 1);
    auto *buttonsRow = new QHBoxLayout;
    buttonsRow->addStretch(1);
    buttonsRow->addWidget(m_btnDownload);
    buttonsRow->addWidget(m_btnExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(boxes);
    layout->addLayout(fields);
    layout->addWidget(m_Progress);
    layout->addLayout(buttonsRow);

    connect(m_btnFileOpen, &QPushButton::clicked, this, &CPcDownLoad::OnFileOpen);
    connect(m_btnDownload, &QPushButton::clicked, this, &CPcDownLoad::OnDownload);
    connect(m_btnExit, &QPushButton::clicked, this, &CPcDownLoad::reject);
    connect(m_areaGroup, &QButtonGroup::idClicked, this, [this](int) { ReadControls(); });

    OnInitDialog(portInfo);
}

CPcDownLoad::~CPcDownLoad()
{
    StopWorker();
    ReleasePort();
}

void CPcDownLoad::OnInitDialog(const QString &portInfo)
{
    m_strTitle = QString::fromLatin1(kTitleFw20);
    setWindowTitle(m_strTitle);
    // Wide enough for the longest progress title, in every language.
    setMinimumWidth(
        std::max(minimumSizeHint().width(), TitleBarWidth(PercentTitle(m_strTitle, 100))));
    m_strPortInfo->setText(portInfo);
    m_strPath =
        AppProfile().GetProfileString(QString::fromLatin1(kSection), QStringLiteral("FOLDER"));
    m_strFileName =
        AppProfile().GetProfileString(QString::fromLatin1(kSection), QStringLiteral("FILE"));
    m_editPath->setText(m_strPath);
    // The file of the last update is shown, but sent only once it was chosen
    // (or confirmed) with File Open in this opening of the dialog.
    m_btnDownload->setEnabled(false);
    // Ctrl held as the dialog opens puts the boot area out of reach.
    m_bBootLocked = CtrlHeld();
    if (m_bBootLocked)
        m_rdoBoot->setEnabled(false);
}

void CPcDownLoad::ReadControls()
{
    m_nArea = std::max(0, m_areaGroup->checkedId());
}

void CPcDownLoad::OnFileOpen()
{
    QString path = m_strPath;
    if (!AskFirmwareFile(this, QString::fromLatin1(kFileFilter), path))
        return;
    m_strPath = path;
    m_strFileName = QFileInfo(path).fileName();
    m_btnDownload->setEnabled(true);
    m_editPath->setText(m_strPath);
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly))
        ShowMessage(QString::fromLatin1(kTextFileOpenError));
}

void CPcDownLoad::ReleasePort()
{
    if (g_Port.m_bConnected)
        g_Port.Close();
}

void CPcDownLoad::OnDownload()
{
    if (Sending())
        return;
    ReadControls();
    AppProfile().WriteProfileString(QString::fromLatin1(kSection), QStringLiteral("FOLDER"),
                                    m_strPath);
    AppProfile().WriteProfileString(QString::fromLatin1(kSection), QStringLiteral("FILE"),
                                    m_strFileName);

    FirmwareFile file = ReadFirmwareFile(m_strPath);
    if (!file.opened) {
        ShowMessage(QString::fromLatin1(kTextFileOpenError));
        g_Port.Close();
        m_btnDownload->setEnabled(true);
        return;
    }
    m_btnDownload->setEnabled(false);
    if (file.size != kFirmwareImageSize) {
        ShowMessage(FileSizeErrorText(file.size), MsgButtons::Ok, MsgIcon::None,
                    QString::fromLatin1(kTextErrorCaption));
        return;
    }
    const FirmwareArea *area = FirmwareAreaByValue(m_nArea);
    if (!area)
        return;
    if (area->confirmMessage != 0) {
        // Writing the boot or the downloader area wrongly leaves a printer
        // that cannot be updated again: No is what Enter answers there.
        const bool risky = area->confirmMessage == kMsgConfirmBootArea ||
                           area->confirmMessage == kMsgConfirmDownloaderArea;
        const int answer = risky ? AskYesNoDefaultNo(MsgText(area->confirmMessage))
                                 : ShowMessage(MsgText(area->confirmMessage), MsgButtons::YesNo,
                                               MsgIcon::Question);
        if (answer != IDYES)
            return;
    }
    const PortKind kind = ClassifyPort(g_strPort);
    if (kind != PortKind::Ethernet) {
        g_Port.Close();
        if (!g_Port.Open()) {
            QString text = MsgText(kMsgInitFail);
            // A printer of the other family is named rather than left
            // unexplained.
            if (kind == PortKind::Usb) {
                if (const QString why = UsbFamilyMismatch(g_nModel); !why.isEmpty())
                    text += QLatin1Char('\n') + why;
            }
            ShowMessage(text);
            m_btnDownload->setEnabled(true);
            return;
        }
    }
    ReadControls();
    const auto refuse = [&](const QString &text, const QString &caption) {
        ShowMessage(text, MsgButtons::Ok, MsgIcon::None, caption);
        file = FirmwareFile();
        g_Port.Close();
        m_btnDownload->setEnabled(true);
    };
    if (file.outOfMemory) {
        refuse(QString::fromLatin1(kTextMemoryError), QString());
        return;
    }
    if (!file.readWhole) {
        refuse(QString::fromLatin1(kTextFileReadShort), QString());
        return;
    }
    if (!HasFirmwareMark(file.image)) {
        refuse(QString::fromLatin1(kTextWrongFile), QString::fromLatin1(kTextErrorCaption));
        return;
    }

    QByteArray frame = BuildDownloadFrame(file.image, *area);
    file = FirmwareFile(); // the image is not needed any more
    m_editChecksum->setText(QString::asprintf("%X", FrameChecksum(frame)));
    m_nFrameLength = static_cast<int>(frame.size());
    m_Progress->setRange(0, FrameProgressRange(m_nFrameLength));
    m_Progress->setValue(0);
    SetControlsForSending(true);
    m_bStop = false;
    m_bPaused = false;
    m_strStoppedText.clear();

    m_cancel.Reset();
    FrameSendHooks hooks;
    hooks.progress = [this](int v) {
        QMetaObject::invokeMethod(
            this, [this, v] { UpdateProgress(v); }, Qt::QueuedConnection);
    };
    hooks.byteCount = [this](int count) {
        QMetaObject::invokeMethod(
            this, [this, count] { m_editByteCount->setText(QString::number(count)); },
            Qt::QueuedConnection);
    };
    hooks.stop = [this] { return StopRequested(); };
    hooks.cancel = &m_cancel;
    // Every port sends on a worker, the network printer too: a printer that
    // stops taking bytes holds a write or the close for seconds, and the
    // window must go on answering (EXIT asks at once; a stop gives the link
    // up within a moment).
    m_worker = std::thread([this, kind, hooks, frame = std::move(frame)]() mutable {
        FrameSender sender(std::move(frame), hooks);
        FrameSendResult result;
        if (kind == PortKind::Ethernet) {
            const std::unique_ptr<PrinterLink> link = MakePrinterLink(g_Port);
            result = sender.SendNetwork(*link);
        } else {
            result = sender.SendPort(g_Port, kind, TheLineIo());
        }
        if (result == FrameSendResult::Stopped)
            m_strStoppedText = FrameStoppedText(sender);
        QMetaObject::invokeMethod(
            this, [this, result] { Finished(result); }, Qt::QueuedConnection);
    });
}

void CPcDownLoad::UpdateProgress(int value)
{
    // The bar stops at its end; the title shows the count as it is.
    m_Progress->setValue(std::min(value, m_Progress->maximum()));
    setWindowTitle(ProgressTitle(m_strTitle, value, m_nFrameLength));
}

void CPcDownLoad::Finished(FrameSendResult result)
{
    if (m_worker.joinable())
        m_worker.join();
    SetControlsForSending(false);
    // File Open comes back after every download, so that a failed one can
    // be tried again with the file chosen anew; DOWNLOAD as the errors say.
    m_btnFileOpen->setEnabled(true);
    switch (result) {
    case FrameSendResult::Done:
    case FrameSendResult::PrinterNotReady: m_btnDownload->setEnabled(true); break;
    case FrameSendResult::Failed:
    case FrameSendResult::Stopped: m_btnDownload->setEnabled(false); break;
    }
}

void CPcDownLoad::SetControlsForSending(bool sending)
{
    m_btnDownload->setEnabled(!sending);
    m_btnFileOpen->setEnabled(!sending);
    for (QAbstractButton *button : m_areaGroup->buttons()) {
        if (button == m_rdoUnused)
            continue;
        if (sending)
            button->setEnabled(false);
        else
            button->setEnabled(button != m_rdoBoot || !m_bBootLocked);
    }
}

bool CPcDownLoad::StopRequested()
{
    // Nothing moves while the user is asked whether to stop.
    while (m_bPaused && !m_bStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_bStop.load();
}

void CPcDownLoad::StopWorker()
{
    if (!m_worker.joinable())
        return;
    m_bStop = true;
    m_cancel.Cancel();
    // Every write of the worker looks at the request at least every 100 ms.
    m_worker.join();
}

void CPcDownLoad::reject()
{
    if (Sending()) {
        if (m_bStopAsked)
            return;
        // A download stopped half way can leave a printer that does not
        // start: asked first; the sending is held while the question is open.
        m_bStopAsked = true;
        m_bPaused = true;
        const int answer = AskYesNoDefaultNo(FrameStopQuestion(), MsgIcon::Warning);
        m_bPaused = false;
        m_bStopAsked = false;
        if (answer != IDYES)
            return;
        m_bStop = true;
        StopWorker();
        ReleasePort();
        if (!m_strStoppedText.isEmpty())
            ShowMessage(m_strStoppedText, MsgButtons::Ok, MsgIcon::Warning);
        QDialog::reject();
        return;
    }
    StopWorker();
    ReleasePort();
    QDialog::reject();
}
