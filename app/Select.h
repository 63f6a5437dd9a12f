#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

// Text describing the current connection, rebuilt each time the menu opens
// and shown by the job dialogs.
extern QString g_strPortInfo;

// Builds the connection description from g_Port's settings.
QString MakePortInfo();

// Records the job in g_Port, with the receive thread the job asks for.
void SetJob(int job);

// The function menu: logo download, user setup and firmware download, and
// Back to the main dialog.
class CSelect : public QDialog {
    Q_OBJECT

public:
    explicit CSelect(QWidget *parent = nullptr);

    QPushButton *m_btnLogo = nullptr;
    QPushButton *m_btnUserSetup = nullptr;
    QPushButton *m_btnFirmware = nullptr;
    QPushButton *m_btnBack = nullptr;

public slots:
    void OnLogoDownload();
    void OnUserSetup();
    void OnFirmwareDownload();
    void OnBack();

protected:
    void OnInitDialog();
    void keyPressEvent(QKeyEvent *event) override;
};
