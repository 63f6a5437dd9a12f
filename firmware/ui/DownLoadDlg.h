#pragma once

#include "firmware/jobs/BlockDownload.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

// The TAMRO10's firmware download dialog (140): the older block protocol,
// driven by the printer's DLE ACK / DLE NAK, which arrive as WM_USER + 1.
class CDownLoadDlg : public QDialog {
    Q_OBJECT

public:
    // portInfo: the connection text the function menu built.
    explicit CDownLoadDlg(const QString &portInfo, QWidget *parent = nullptr);
    ~CDownLoadDlg() override;

    QLineEdit *m_editPath = nullptr;      // 1000
    QLineEdit *m_editName = nullptr;      // 1001
    QPushButton *m_btnOpen = nullptr;     // 1002
    QRadioButton *m_rdoProgram = nullptr; // 1003, value 0
    QRadioButton *m_rdoExtFont = nullptr; // 1004, value 1, never enabled
    QRadioButton *m_rdoBoot = nullptr;    // 1005, value 2
    QRadioButton *m_rdoFont = nullptr;    // 1011, value 3
    QProgressBar *m_Progress = nullptr;   // 1006
    QLabel *m_strPortInfo = nullptr;      // 1019
    QPushButton *m_btnOk = nullptr;       // 1
    QPushButton *m_btnCancel = nullptr;   // 2

    int m_nArea = 0;
    QString m_strPath;
    QString m_strName;

    // The download in progress, if any.
    const BlockDownload *Download() const { return m_download.get(); }

public slots:
    void OnOpen();
    void OnOK();
    void reject() override;

protected:
    bool event(QEvent *event) override;

private:
    void Settle(BlockDownload::State state);
    void EndDownload();
    // Replies that were held (during the erase wait or a question) are
    // taken once control is back in the event loop.
    void TakeHeldReplies();
    void SetControlsForDownload(bool downloading);

    QButtonGroup *m_areaGroup = nullptr;
    QTimer *m_silence = nullptr;
    // The download's exchanges when the silence last started.
    int m_nSilenceFrom = -1;
    // Shared: every call into the download keeps it alive until it returns,
    // whatever a question or a reply handled meanwhile did to the dialog.
    std::shared_ptr<BlockDownload> m_download;
    bool m_bStopAsked = false;
};
