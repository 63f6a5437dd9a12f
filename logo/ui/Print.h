#pragma once

#include "widgets/ProgressDialog.h"

class PrintJob;

// "Printing": runs one print job, one logo every 300 ms. The tick after the
// last logo waits a second and ends the dialog with OK; a failed write ends
// it with OK too (the job has told the user), Cancel with Cancel.
class CPrint : public CProgressDialog {
    Q_OBJECT

public:
    explicit CPrint(PrintJob &job, QWidget *parent = nullptr);
    ~CPrint() override;

protected:
    void OnStart() override;
    void OnTick() override;
    void OnCancel() override;

private:
    PrintJob &m_job;
};
