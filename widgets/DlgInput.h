#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// "Print to File": asks for the name of the file that print-to-file output
// goes to.
class DlgInput : public QDialog {
    Q_OBJECT

public:
    explicit DlgInput(QWidget *parent = nullptr);

    // The name typed, once the dialog has ended with OK.
    QString m_strFileName;

protected:
    void OnInitDialog();
    void OnOK();

private:
    QLineEdit *m_editFileName = nullptr;
    QPushButton *m_btnOK = nullptr;
};
