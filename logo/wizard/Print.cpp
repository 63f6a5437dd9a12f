/*
 * Runs one print job from a single-shot timer. The first show schedules the start. The start sizes
 * the bar from the job count and arms the timer. Each tick calls the job's Tick and re-arms the
 * timer only while it answers Printed. The job reports progress through the callback set in the
 * constructor, and the destructor clears it. Cancel stops the timer before cancelling the job.
 */
#include "Print.h"

#include "Clock.h"
#include "PrintJob.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CPrint::CPrint(PrintJob &job, QWidget *parent) : QDialog(parent), m_job(job)
{
    setWindowTitle(QStringLiteral("Printing"));
    m_strStatus = new QLabel(QStringLiteral("Printing..."), this);
    m_strStatus->setObjectName(QStringLiteral("status"));
    m_strStatus->setMinimumWidth(m_strStatus->fontMetrics().averageCharWidth() * 36);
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
    connect(m_timer, &QTimer::timeout, this, &CPrint::OnTimer);
    connect(m_btnCancel, &QPushButton::clicked, this, &CPrint::reject);
    // Clamped because a count above the bar's maximum would be ignored by the bar rather than
    // shown as full.
    m_job.m_onProgress = [this](int printed, const QString &status) {
        m_Progress->setValue(std::min(printed, m_Progress->maximum()));
        m_strStatus->setText(status);
    };
}

CPrint::~CPrint()
{
    // The job outlives the dialog.
    m_job.m_onProgress = nullptr;
}

void CPrint::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The flag keeps a second show, after a hide, from starting the job again.
    if (!m_bStarted) {
        m_bStarted = true;
        QTimer::singleShot(0, this, &CPrint::OnInitDialog);
    }
}

void CPrint::OnInitDialog()
{
    m_strStatus->setText(QStringLiteral(" "));
    // At least 1, so a job count of 0 gives a 0..1 range rather than 0..0, which shows a busy bar.
    m_Progress->setRange(0, std::max(m_job.JobCount(), 1));
    m_Progress->setValue(0);
    m_timer->start(PeriodMs(300));
}

void CPrint::OnTimer()
{
    switch (m_job.Tick()) {
    // Only Printed re-arms the timer, so Finished or Failed ends the chain of ticks.
    case PrintJob::TickResult::Printed: m_timer->start(PeriodMs(300)); break;
    case PrintJob::TickResult::Finished:
    case PrintJob::TickResult::Failed: accept(); break;
    }
}

void CPrint::reject()
{
    // Stopped first, so no pending tick calls Tick on a job that is already cancelled.
    m_timer->stop();
    m_job.Cancel();
    QDialog::reject();
}
