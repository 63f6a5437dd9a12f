#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// A job's progress: a status line, a bar and Cancel, driven by single-shot
// timer ticks so the dialog stays responsive and Cancel takes effect between
// steps. The job starts once the dialog is on the screen (OnStart); each tick
// calls OnTick, which arms the next one with StartTick or ends the dialog.
// Cancel stops the ticks, calls OnCancel and ends the dialog with Cancel.
class CProgressDialog : public QDialog {
    Q_OBJECT

public:
    // statusChars: the status line's width in average characters; a longer
    // text is shown shortened in the middle.
    CProgressDialog(const QString &title, const QString &status, int statusChars,
                    QWidget *parent = nullptr);

    QLabel *m_strStatus = nullptr;
    QProgressBar *m_Progress = nullptr;
    QPushButton *m_btnCancel = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    // Arms the next tick after the given period (through the clock).
    void StartTick(int ms);

    virtual void OnStart() = 0;
    virtual void OnTick() = 0;
    virtual void OnCancel() = 0;

private:
    QTimer *m_timer = nullptr;
    bool m_bStarted = false;
};
