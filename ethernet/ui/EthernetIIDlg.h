#pragma once

#include <QDialog>
#include <QString>

class IpAddressEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The address and data port of a printer on the network. OK accepts only
// after a test connection to that address has succeeded; the two set-up
// buttons open the network setting dialog (Ethernet) or the WLAN settings.
//
// The main connection dialog keeps one object for the whole run, so each
// showing starts from the values of the one before.
class cEthernetII : public QDialog {
    Q_OBJECT

public:
    explicit cEthernetII(QWidget *parent = nullptr);

    // Each showing starts as the dialog did when it was first opened.
    void setVisible(bool visible) override;

    QString m_strIP = QStringLiteral("192.168.0.254");
    int m_nPort = 6001;
    // The port that passed the check at the last OK, handed to ethlink.
    int m_nTargetPort = 0;

    IpAddressEdit *m_ctrlIP = nullptr;
    QLineEdit *m_editPort = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QPushButton *m_btnNetSetting = nullptr;
    QPushButton *m_btnReserved = nullptr;
    QGroupBox *m_grpAddress = nullptr;
    QGroupBox *m_grpSetting = nullptr;

    // The message a port text that is not a number gets.
    static QString IntegerMessage();
    // A port number ethlink may be pointed at.
    static bool IsAcceptablePort(int port);

public slots:
    void OnOK();
    void OnNetworkSetting();
    void OnReserved();

protected:
    void OnInitDialog();
    // Ethernet mode when g_strPort begins "ETH", WLAN mode otherwise.
    static bool IsEthernetMode();

private:
    void TellToConnectUsb();

    QLabel *m_lblIP = nullptr;
    QLabel *m_lblPort = nullptr;
};
