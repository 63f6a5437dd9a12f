#include "Prograss.h"

#include "Clock.h"
#include "UploadJob.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QPainter>

#include <algorithm>

namespace {

// A status line that keeps its text whole but shows a long one shortened in
// the middle, so that a long file name neither widens the dialog nor loses
// its end.
class CStatusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

} // namespace

CPrograss::CPrograss(UploadJob &job, QWidget *parent) : QDialog(parent), m_job(job)
{
    setWindowTitle(QStringLiteral("Uploading"));
    m_strStatus = new CStatusLabel(QStringLiteral("Erasing..."), this);
    m_strStatus->setObjectName(QStringLiteral("status"));
    m_strStatus->setMinimumWidth(m_strStatus->fontMetrics().averageCharWidth() * 60);
    m_strStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_Progress = new QProgressBar(this);
    m_Progress->setObjectName(QStringLiteral("progress"));
    m_Progress->setTextVisible(false);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_strStatus);
    layout->addWidget(m_Progress);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CPrograss::OnTimer);
    connect(m_btnCancel, &QPushButton::clicked, this, &CPrograss::reject);
    m_job.m_onProgress = [this](const QString &status, int sent) { ShowProgress(status, sent); };
}

bool CPrograss::Cancelled() const
{
    return m_job.m_bCancel;
}

bool CPrograss::Failed() const
{
    return m_job.m_bError;
}

CPrograss::~CPrograss()
{
    // The job outlives the dialog.
    m_job.m_onProgress = nullptr;
}

void CPrograss::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_bStarted) {
        m_bStarted = true;
        // Once the dialog is on the screen, so that "Erasing..." shows while
        // the printer clears its memory.
        QTimer::singleShot(0, this, &CPrograss::OnInitDialog);
    }
}

void CPrograss::OnInitDialog()
{
    // The estimate may be below 100 bytes; a range of 0..0 would show a busy
    // bar instead of progress.
    m_Progress->setRange(0, std::max(m_job.TotalBytes() / 100, 1));
    m_Progress->setValue(0);
    if (!m_job.Start()) {
        accept();
        return;
    }
    StartTimer(1);
}

void CPrograss::StartTimer(int id)
{
    m_nTimer = id;
    m_timer->start(PeriodMs(10));
}

void CPrograss::OnTimer()
{
    if (m_nTimer == 2 && !m_job.HasNext()) {
        m_job.Finish();
        m_Progress->setValue(m_Progress->maximum());
        accept();
        return;
    }
    if (!m_job.Step()) {
        // The job has told the user; what was sent is ended already.
        accept();
        return;
    }
    StartTimer(2);
}

void CPrograss::reject()
{
    m_timer->stop();
    m_job.Cancel();
    QDialog::reject();
}

void CPrograss::ShowProgress(const QString &status, int sent)
{
    m_strStatus->setText(status);
    m_Progress->setValue(std::min(sent / 100, m_Progress->maximum()));
    // An image is sent in one go; the dialog shows each chunk as it goes.
    m_strStatus->repaint();
    m_Progress->repaint();
}
