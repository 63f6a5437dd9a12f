#pragma once

#include <QDialog>
#include <QIcon>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class cEthernetII;

// The program's own icon (a receipt printer), built into the program.
QIcon AppIcon();

// The main connection dialog: the user picks a device by name and a port;
// OK stores the choice in g_Port and runs the function menu. It is the first
// and last window of the program.
class CTamroToolDlg : public QDialog {
    Q_OBJECT

public:
    explicit CTamroToolDlg(QWidget *parent = nullptr);
    ~CTamroToolDlg() override;

    // Derived from the selected device name.
    int m_nDevFamily = 0;
    int m_nInterface = 0;

    QComboBox *m_cbDevice = nullptr;
    QComboBox *m_cbPort = nullptr;
    QComboBox *m_cbBaud = nullptr;
    QComboBox *m_cbParity = nullptr;
    QComboBox *m_cbDataLength = nullptr;
    QComboBox *m_cbFlow = nullptr;
    QComboBox *m_cbStop = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;

    cEthernetII &EthernetDialog() { return *m_pEthernet; }

public slots:
    void OnSelchangeDevice();
    void OnSelchangeDataLength();
    void OnOK();

protected:
    void OnInitDialog();
    // Runs the function menu; a seam so tests can look at the state OK left.
    virtual void RunMenu();
    virtual int RunEthernetDialog();

private:
    void SetLineSettingsEnabled(bool enabled);
    void FillBaudList();
    bool SearchUsbPrinter(int &count);
    bool ReadLineSettings();

    QLabel *m_lblDevice = nullptr;
    QLabel *m_lblPort = nullptr;
    QLabel *m_lblBaud = nullptr;
    QLabel *m_lblParity = nullptr;
    QLabel *m_lblDataLength = nullptr;
    QLabel *m_lblFlow = nullptr;
    QLabel *m_lblStop = nullptr;
    std::unique_ptr<cEthernetII> m_pEthernet;
};
