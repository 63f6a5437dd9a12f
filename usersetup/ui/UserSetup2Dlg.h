#pragma once

#include "usersetup/jobs/SetupSession.h"
#include "usersetup/protocol/SetupProtocol.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// The advanced user setup dialog: reads the printer's configuration into its
// controls, writes them back, prints the test page, resets the controls to the
// factory defaults. It owns the printer connection while it is open. Controls
// are found by their resource id (object name "c<id>", Control(id)).
class CUserSetup2Dlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTimerParallelRead = 100;

    // portInfo: the connection description the function menu made.
    explicit CUserSetup2Dlg(const QString &portInfo = QString(), QWidget *parent = nullptr);
    ~CUserSetup2Dlg() override;

    // A dialog whose opening failed (message shown) ends at once.
    int exec() override;
    bool InitFailed() const { return m_bInitFailed; }
    bool IsFailedState() const { return m_bFailed; }

    QWidget *Control(int id) const { return m_controls.value(id); }
    const SetupValues &Values() const { return m_values; }
    bool StopBitChanged() const { return m_bStopBitChanged; }
    // The line under the buttons that tells what the printer is doing.
    QString StatusText() const;
    bool ParallelReadRunning() const;

    void OnGetValue();
    void OnSetValue();
    void OnTest();
    void OnDefault();
    void OnExit();

protected:
    bool event(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void AdaptToModel();
    // Moves control values into m_values (save) or m_values into the controls.
    void UpdateData(bool save);
    // The radio groups and lists alone, either way: the interlocks move
    // choices and leave what the user typed in the edits as it stands.
    void ReadChoices();
    void ShowChoices();
    // Shows the value of one setting's edit (Image#, Lines, margin, code).
    void ShowEditOf(int number);
    // The pauses of Set and Test: the time passes through the clock while
    // the window keeps painting and answering (user input held back).
    void PauseAnswering(int ms);
    void UpdateTimesLabel();
    void EnableButtons(bool enable);
    void EnterFailedState();
    void ShowFailure(int result);
    // Tells what a read that has ended came to; the settings that did not
    // answer are left without a value.
    void EndRead(int result);
    void ClearUnanswered();
    // The caption of a setting's row, for the list of settings that did not
    // answer.
    QString SettingCaption(int number) const;
    // Why Set Value sent nothing, for the session's refusals.
    QString NotWrittenText(int result) const;
    void OnParallelTimer();
    void PortCleanup();

    // Interlocks.
    void OnWaterMarkEnable();
    void OnWaterMarkDisable();
    void OnTwoColor();
    void OnBlack();
    void On80mm();
    void On58mm();
    void OnUpsideEnable();

    QRadioButton *Radio(int id) const;
    QComboBox *Combo(int id) const;
    QLineEdit *Edit(int id) const;
    QLabel *Label(int id) const;
    QPushButton *Button(int id) const;

    QMap<int, QWidget *> m_controls;
    struct RadioPair {
        int first;
        int second;
        int SetupValues::*member;
    };
    std::vector<RadioPair> m_radios;
    struct ListMember {
        int id;
        int SetupValues::*member;
    };
    std::vector<ListMember> m_lists;

    SetupValues m_values;
    QStringList m_rxBuffers;
    QString m_strPortInfo;
    bool m_bKorean = false;
    bool m_bStopBitChanged = false;
    bool m_bInitFailed = false;
    bool m_bFailed = false;
    bool m_bWaitCursor = false;
    bool m_bCleanedUp = false;
    bool m_bBusy = false;    // a read, Set or Test is running
    bool m_bReading = false; // a read waits for its answers
    QLabel *m_status = nullptr;
    QTimer *m_timer = nullptr;
    std::unique_ptr<SetupSession> m_session;
};

// The function menu's User Setup: runs the dialog modally.
void RunUserSetup(const QString &portInfo, QWidget *parent);
