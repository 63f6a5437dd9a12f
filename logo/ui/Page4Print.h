#pragma once

#include "logo/ui/LogoPage.h"

#include <QString>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
struct LogoValues;

// Fourth wizard page, "Print & Setup": prints logos stored in the printer
// (all numbers or a typed selection, in one of four sizes, with or without a
// header line, through CPrint), tells the printer which logos to print at the
// top and bottom of every receipt, and prints a sample receipt.
class CPage4Print : public CLogoPage {
    Q_OBJECT

public:
    explicit CPage4Print(QWidget *parent = nullptr);

    void OnSetActive() override;

    // Runs once, before the page is first shown (OnSetActive calls it).
    void OnInitDialog();
    // Controls to members (true) or members to controls (false).
    void UpdateData(bool save);
    // The logo values the controls describe.
    LogoValues CurrentLogoValues();

    // Members, with the controls' meaning.
    int m_nRange = 0;   // 0 all, 1 the selection
    QString m_strRange; // 1034
    int m_nQuality = 0; // print size 0..3
    int m_nHeader = 0;  // 1: a header line before each logo
    QString m_strPrinterName;
    QString m_strPortName;
    int m_nTopLogo = 1; // 0 = on
    unsigned m_nTopLogoNo = 1;
    int m_nPowerOnLogo = 1; // 0 = on
    int m_nBottomLogo = 1;  // 0 = on
    unsigned m_nBottomLogoNo = 2;
    int m_nPrintCount = 0;
    bool m_bRangeError = false;

    QGroupBox *m_grpRange = nullptr;
    QRadioButton *m_radAll = nullptr;       // 1032
    QRadioButton *m_radSelection = nullptr; // 1033
    QLineEdit *m_editRange = nullptr;       // 1034
    QGroupBox *m_grpSize = nullptr;         // 1018
    QRadioButton *m_radQuality[4] = {};     // 1019..1022
    QGroupBox *m_grpHeader = nullptr;       // 1031
    QRadioButton *m_radNoHeader = nullptr;  // 1039
    QRadioButton *m_radAddHeader = nullptr; // 1040
    QGroupBox *m_grpPrinter = nullptr;      // 1024
    QLabel *m_lblPrinterName = nullptr;     // 1025
    QLineEdit *m_editPrinterName = nullptr; // 1072
    QLabel *m_lblPortName = nullptr;        // 1026
    QLineEdit *m_editPortName = nullptr;    // 1073
    QPushButton *m_btnPrint = nullptr;      // 1029

    QGroupBox *m_grpLogo = nullptr;
    QRadioButton *m_radTopOn = nullptr;      // 1115
    QRadioButton *m_radTopOff = nullptr;     // 1116
    QSpinBox *m_editTopNo = nullptr;         // 1118
    QComboBox *m_comboTopAlign = nullptr;    // 1126
    QRadioButton *m_radPowerOn = nullptr;    // 1120
    QRadioButton *m_radPowerOff = nullptr;   // 1121
    QRadioButton *m_radBottomOn = nullptr;   // 1123
    QRadioButton *m_radBottomOff = nullptr;  // 1124
    QSpinBox *m_editBottomNo = nullptr;      // 1125
    QComboBox *m_comboBottomAlign = nullptr; // 1127
    QPushButton *m_btnSetLogo = nullptr;     // 1036
    QPushButton *m_btnTest = nullptr;        // 1038

public slots:
    void OnPrint();
    void OnSetLogo();
    void OnTest();
    void OnRangeAll();
    void OnRangeSelection();
    void OnRangeChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QButtonGroup *m_rangeGroup = nullptr;
    QButtonGroup *m_qualityGroup = nullptr;
    QButtonGroup *m_headerGroup = nullptr;
    QButtonGroup *m_topGroup = nullptr;
    QButtonGroup *m_powerGroup = nullptr;
    QButtonGroup *m_bottomGroup = nullptr;
    bool m_bInitDone = false;
};
