#pragma once

#include "logo/jobs/LogoList.h"
#include "logo/ui/LogoPage.h"

class CListCtrlS;
class CLogoCountFields;
class QLabel;
class QPushButton;

// First wizard page, "Select Bitmap": the image list with a centre check box
// per image, and the buttons that add files, remove the selected ones and go
// back to the list stored in the profile.
class CPage1Selection : public CLogoPage {
    Q_OBJECT

public:
    // Sets the wizard's defaults for the connected model (widest image,
    // threshold 128).
    explicit CPage1Selection(QWidget *parent = nullptr);

    void OnSetActive() override;
    bool OnKillActive() override;

    // Runs once, before the page is first shown (OnSetActive calls it).
    void OnInitDialog();

    QLabel *m_lblList = nullptr;        // 1000
    CListCtrlS *m_ListCtrl = nullptr;   // 1001
    QPushButton *m_btnOpen = nullptr;   // 1016
    QPushButton *m_btnRemove = nullptr; // 1015
    QPushButton *m_btnReset = nullptr;  // 1014
    CLogoCountFields *m_fields = nullptr;

    // The page's list editor.
    CProcess m_Process{g_strLogoFiles};

public slots:
    void OnOpenFile();
    void OnRemove();
    void OnReset();
    void OnItemChanged(int row);
    void OnColumnClick(int column);

private:
    // Entry i's check box from its centre flag.
    static std::vector<bool> CenterFlags();
    void SelectRemembered();

    bool m_bInitDone = false;
};

// Installs the real file-open dialog for CProcess::OpenFiles (multiple
// selection, the logo image filter), parented to that widget.
void InstallLogoFileDialog(QWidget *parent);

// The Qt form of a filter in the dialog framework's "text|patterns|...||"
// syntax: "Image (*.bmp *.jpg ...);;All Files (*)". A pattern without its
// dot ("*png") is read as the extension it was meant to be.
QString QtFileFilter(const QString &frameworkFilter);
