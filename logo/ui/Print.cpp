/*
 * Runs one PrintJob in the Printing dialog: the job's progress callback drives the bar and status
 * label, OnStart sizes the bar by job count, and each tick prints one logo until the job finishes
 * or fails.
 */
#include "logo/ui/Print.h"

#include "logo/jobs/PrintJob.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

CPrint::CPrint(PrintJob &job, QWidget *parent)
    : CProgressDialog(QStringLiteral("Printing"), QStringLiteral("Printing..."), 36, parent),
      m_job(job)
{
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

void CPrint::OnStart()
{
    m_strStatus->setText(QStringLiteral(" "));
    // At least 1, so an empty job still gives a determinate bar.
    m_Progress->setRange(0, std::max(m_job.JobCount(), 1));
    m_Progress->setValue(0);
    StartTick(300);
}

void CPrint::OnTick()
{
    switch (m_job.Tick()) {
    case PrintJob::TickResult::Printed: StartTick(300); break;
    case PrintJob::TickResult::Finished:
    case PrintJob::TickResult::Failed: accept(); break;
    }
}

void CPrint::OnCancel()
{
    m_job.Cancel();
}
