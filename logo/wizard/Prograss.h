#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class UploadJob;

// "Uploading": runs one upload job from timer ticks, so the dialog stays
// responsive and Cancel takes effect between images. After the define header
// and its pause, each tick sends one image; the tick after the last one
// stores the list and ends the dialog with OK. A failed write also ends it
// with OK (the job has told the user); Cancel ends it with Cancel.
class CPrograss : public QDialog {
    Q_OBJECT

public:
    explicit CPrograss(UploadJob &job, QWidget *parent = nullptr);
    ~CPrograss() override;

    QLabel *m_strStatus = nullptr;      // 1057
    QProgressBar *m_Progress = nullptr; // 1069
    QPushButton *m_btnCancel = nullptr; // 2

    bool Cancelled() const;
    bool Failed() const;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnInitDialog();
    void OnTimer();
    void StartTimer(int id);
    void ShowProgress(const QString &status, int sent);

    UploadJob &m_job;
    QTimer *m_timer = nullptr;
    int m_nTimer = 0; // 1 before the first image, 2 after each
    bool m_bStarted = false;
};
