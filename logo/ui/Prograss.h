#pragma once

#include "widgets/ProgressDialog.h"

class UploadJob;

// "Uploading": runs one upload job from timer ticks. After the define header
// and its pause, each tick sends one image; the tick after the last one
// stores the list and ends the dialog with OK. A failed write also ends it
// with OK (the job has told the user); Cancel ends it with Cancel.
class CPrograss : public CProgressDialog {
    Q_OBJECT

public:
    explicit CPrograss(UploadJob &job, QWidget *parent = nullptr);
    ~CPrograss() override;

    bool Cancelled() const;
    bool Failed() const;

protected:
    void OnStart() override;
    void OnTick() override;
    void OnCancel() override;

private:
    void StartTimer(int id);
    void ShowProgress(const QString &status, int sent);

    UploadJob &m_job;
    int m_nTimer = 0; // 1 before the first image, 2 after each
};
