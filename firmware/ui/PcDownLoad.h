#pragma once

#include "core/SyncCall.h"
#include "firmware/jobs/FrameSender.h"

#include <QByteArray>
#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The firmware update dialog (132): one flash area of a firmware image sent in
// a download frame. The network printer is fed on the user-interface thread,
// the local ports by a worker thread.
class CPcDownLoad : public QDialog {
    Q_OBJECT

public:
    // portInfo: the connection text the function menu built.
    explicit CPcDownLoad(const QString &portInfo, QWidget *parent = nullptr);
    ~CPcDownLoad() override;

    // Whether Ctrl is held as the dialog opens; tests replace it.
    static void SetCtrlHeldQuery(std::function<bool()> query);

    // Controls, named by their resource ids.
    QLineEdit *m_editPath = nullptr;      // 1022
    QLabel *m_strPortInfo = nullptr;      // 1008
    QRadioButton *m_rdoProgram = nullptr; // 1030, value 0
    QRadioButton *m_rdoExtFont = nullptr; // 1045, value 1
    QRadioButton *m_rdoUnused = nullptr;  // value 2, hidden and disabled
    QRadioButton *m_rdoLoader = nullptr;  // 1041, value 3
    QRadioButton *m_rdoBoot = nullptr;    // 1033, value 4
    QLineEdit *m_editChecksum = nullptr;  // 1068
    QLineEdit *m_editByteCount = nullptr; // 1067
    QProgressBar *m_Progress = nullptr;   // 1023
    QPushButton *m_btnFileOpen = nullptr; // 1027
    QPushButton *m_btnDownload = nullptr; // 1017
    QPushButton *m_btnExit = nullptr;     // 1069

    int m_nArea = 0;
    QString m_strPath;
    QString m_strFileName;
    QString m_strTitle;
    int m_nFrameLength = 0;

    bool Sending() const { return m_worker.joinable(); }

    // The window title while a frame goes out: the percentage of value,
    // then the title; the title alone while the bar is at 0.
    static QString ProgressTitle(const QString &title, int value, int frameLength);
    static QString PercentTitle(const QString &title, int percent);

public slots:
    void OnFileOpen();
    void OnDownload();
    void reject() override;

private:
    void OnInitDialog(const QString &portInfo);
    void ReadControls();
    void UpdateProgress(int value);
    void Finished(FrameSendResult result);
    // Tells a sending worker to stop and waits for it.
    void StopWorker();
    void ReleasePort();

    // Only EXIT and the close box stay usable while a frame goes out.
    void SetControlsForSending(bool sending);
    // Asked between writes: holds the sending while the user is asked
    // whether to stop, then tells whether to stop.
    bool StopRequested();

    QButtonGroup *m_areaGroup = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bPaused{false};
    CancelToken m_cancel;
    bool m_bStopAsked = false;
    bool m_bBootLocked = false;
    // What the printer may hold after the worker stopped; set by the worker
    // before it ends, read after it was joined.
    QString m_strStoppedText;
};
