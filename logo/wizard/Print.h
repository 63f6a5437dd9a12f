#pragma once

#include <QDialog>

class PrintJob;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// "Printing": runs one print job, one logo every 300 ms. The tick after the
// last logo waits a second and ends the dialog with OK; a failed write ends
// it with OK too (the job has told the user), Cancel with Cancel.
class CPrint : public QDialog {
    Q_OBJECT

public:
    explicit CPrint(PrintJob &job, QWidget *parent = nullptr);
    ~CPrint() override;

    QLabel *m_strStatus = nullptr;      // 1057
    QProgressBar *m_Progress = nullptr; // 1058
    QPushButton *m_btnCancel = nullptr; // 2

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnInitDialog();
    void OnTimer();

    PrintJob &m_job;
    QTimer *m_timer = nullptr;
    bool m_bStarted = false;
};
