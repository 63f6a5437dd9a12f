#pragma once

#include <QDialog>

// The main connection dialog: the first and last window of the program.
class CTamroToolDlg : public QDialog {
    Q_OBJECT

public:
    explicit CTamroToolDlg(QWidget *parent = nullptr);

protected:
    void OnInitDialog();
};
