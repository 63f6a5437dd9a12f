#pragma once

#include <QDialog>
#include <QString>

class IpAddressEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The network setting dialog: a list of printers found on the network or on
// USB, the fields of the chosen one, and the buttons that search for printers
// and write the changed settings.
class CEth2_SetUp : public QDialog {
    Q_OBJECT

public:
    explicit CEth2_SetUp(QWidget *parent = nullptr);

    // Printer rows: IP, PORT, Subnet, Gateway, Mac Address, ID.
    QTableWidget *m_ctrlList = nullptr;
    IpAddressEdit *m_ctrlIP = nullptr;
    IpAddressEdit *m_ctrlSubnet = nullptr;
    IpAddressEdit *m_ctrlGateway = nullptr;
    QLineEdit *m_editPort = nullptr;
    QCheckBox *m_chkDhcp = nullptr;
    QPushButton *m_btnSearch = nullptr;
    QPushButton *m_btnChange = nullptr;
    QPushButton *m_btnExit = nullptr;
    // Hidden; they carry the USB read and write.
    QPushButton *m_btnUsbRead = nullptr;
    QPushButton *m_btnUsbWrite = nullptr;

    int m_nPort = 6001;
    // The "Mac Address" of the row last clicked.
    QString m_strMac;

    static QString Caption() { return QStringLiteral("Ethernet-II Network Setting"); }

protected:
    void OnInitDialog();
    // Copies the members into the controls.
    void UpdateControls();

private:
    QLabel *m_lblIP = nullptr;
    QLabel *m_lblSubnet = nullptr;
    QLabel *m_lblGateway = nullptr;
    QLabel *m_lblPort = nullptr;
};
