#pragma once

#include "logo/ui/LogoPage.h"

class CListCtrlS;
class CLogoCountFields;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Third wizard page, "Upload Bitmap": writes every image of the list into the
// printer's NV graphics memory (through CPrograss), or erases that memory.
// Shows the list without check boxes and the printer it will go to.
class CPage3Upload : public CLogoPage {
    Q_OBJECT

public:
    explicit CPage3Upload(QWidget *parent = nullptr);

    void OnSetActive() override;
    bool OnKillActive() override;

    // Runs once, before the page is first shown (OnSetActive calls it).
    void OnInitDialog();

    QLabel *m_lblList = nullptr;      // 1057
    CListCtrlS *m_ListCtrl = nullptr; // 1001
    CLogoCountFields *m_fields = nullptr;
    QPushButton *m_btnUpload = nullptr;     // 1023
    QPushButton *m_btnErase = nullptr;      // 1027
    QGroupBox *m_grpPrinter = nullptr;      // 1024
    QLabel *m_lblPrinterName = nullptr;     // 1025
    QLineEdit *m_editPrinterName = nullptr; // 1077
    QLabel *m_lblPortName = nullptr;        // 1026
    QLineEdit *m_editPortName = nullptr;    // 1076

    // The port is print to file: no printer to check.
    bool m_bToFile = false;

public slots:
    void OnUpload();
    void OnErase();
    void OnItemChanged(int row);
    void OnColumnClick(int column);

private:
    // The printer name and port; the file port shows the file's name once it
    // has been opened.
    void ShowPrinterDetails();

    bool m_bInitDone = false;
};

// The question before Erase.
extern const char *const kEraseQuestion;
// The time the Upload and Erase buttons rest after an erase.
constexpr int kEraseRestMs = 1500;
