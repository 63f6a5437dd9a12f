#include "logo/ui/Prograss.h"

#include "logo/jobs/UploadJob.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

CPrograss::CPrograss(UploadJob &job, QWidget *parent)
    : CProgressDialog(QStringLiteral("Uploading"), QStringLiteral("Erasing..."), 60, parent),
      m_job(job)
{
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

void CPrograss::OnStart()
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
    StartTick(10);
}

void CPrograss::OnTick()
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

void CPrograss::OnCancel()
{
    m_job.Cancel();
}

void CPrograss::ShowProgress(const QString &status, int sent)
{
    m_strStatus->setText(status);
    m_Progress->setValue(std::min(sent / 100, m_Progress->maximum()));
    // An image is sent in one go; the dialog shows each chunk as it goes.
    m_strStatus->repaint();
    m_Progress->repaint();
}
