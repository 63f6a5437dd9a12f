#pragma once

#include "netcfg/jobs/Eth2Exchange.h"
#include "netcfg/jobs/Eth2Messages.h"
#include "netcfg/protocol/Eth2Protocol.h"

#include <QDialog>
#include <QString>
#include <QStringList>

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
    // The MAC addresses that more than one printer answered the last search
    // with; their rows say so, and no change is sent to them.
    QStringList m_sharedMacs;

    static QString Caption() { return QStringLiteral("Ethernet-II Network Setting"); }

    // 0: no USB printer of the list; 1: stop (a message was shown); 2: a USB
    // printer with new enough firmware.
    int Eth2_CheckFirmware();
    // Reads the USB printer's record into the list (one row at most).
    void Eth2_UsbRead();
    // Writes the fields' record to the USB printer; whether it was written.
    bool Eth2_UsbWrite();
    // The UDP search: the list gets one row per printer that answers.
    void Eth2_Search();
    void Eth2_AddRow(const Eth2NetRecord &record);
    Eth2NetRecord Eth2_TextToRecord(std::uint8_t code) const;

    // Where the UDP exchanges go; from the environment, else the printers'.
    Eth2NetSettings m_netSettings = Eth2NetSettings::FromEnvironment();

protected:
    void OnInitDialog();
    // Copies the members into the controls, or (save) the controls into the
    // members.
    void UpdateData(bool save);
    void UpdateControls() { UpdateData(false); }
    bool eventFilter(QObject *watched, QEvent *event) override;

    void OnSearch();
    void OnChange();
    void OnListClick(int row);
    void OnDhcpClicked();
    int Tell(Eth2Message message);
    int Tell(const Eth2MessageText &message);
    // Whether the three address fields hold whole addresses; tells the first
    // one that does not and puts the cursor there.
    bool AddressesComplete();
    // Notes on the rows of these MAC addresses that more than one printer
    // has them, and keeps them for the change.
    void MarkSharedMacs(const QStringList &macs);

private:
    QLabel *m_lblIP = nullptr;
    QLabel *m_lblSubnet = nullptr;
    QLabel *m_lblGateway = nullptr;
    QLabel *m_lblPort = nullptr;
};
