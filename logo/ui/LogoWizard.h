#pragma once

#include <QDialog>

#include <vector>

class CLogoPage;
class CPage1Selection;
class CPage2Preview;
class CPage3Upload;
class CPage4Print;
class QDialogButtonBox;
class QTabWidget;

// The logo wizard's sheet: the pages selection, preview, upload and printing
// as tabs, and a Close button. Leaving a tab asks its page (OnKillActive; a
// refusal keeps the tab), and the new tab's page is activated (OnSetActive),
// the first page when the sheet is shown.
//
// Close ends the sheet once the current page agrees to be left; Escape and the
// window's close box end it without asking, as a property sheet's Cancel does.
class CMyProperty : public QDialog {
    Q_OBJECT

public:
    // Constructs the four pages; the selection page sets the wizard's defaults.
    explicit CMyProperty(QWidget *parent = nullptr);

    QTabWidget *m_tabs = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    CPage1Selection *m_page1 = nullptr;
    CPage2Preview *m_page2 = nullptr;
    CPage3Upload *m_page3 = nullptr;
    CPage4Print *m_page4 = nullptr;

    CLogoPage *Page(int index) const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    int ActiveIndex() const { return m_nActive; }
    // Makes another page current, as a click on its tab does; false when the
    // current page refused to be left.
    bool SetActivePage(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnCurrentChanged(int index);
    void OnClose();

    std::vector<CLogoPage *> m_pages;
    int m_nActive = -1;
    bool m_bSwitching = false;
};

// The menu's Logo Download: loads the logo list saved in the profile, runs
// the wizard's sheet modally, then sets the job code to 1 and empties the
// list's arrays.
void RunLogoWizard(QWidget *parent);
