/*
 * Runs the logo wizard as a modal tabbed dialog and decides every page change. QTabWidget's
 * currentChanged reaches OnCurrentChanged, which asks the old page through OnKillActive. On a
 * refusal it puts the old tab back; otherwise it calls OnSetActive on the new page. m_nActive
 * stays -1 until showEvent activates the first current page. RunLogoWizard prepares the shared
 * list before the dialog exists, and resets the port job and the list after exec returns.
 */
#include "logo/ui/LogoWizard.h"

#include "logo/jobs/LogoList.h"
#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "logo/ui/Page1Selection.h"
#include "logo/ui/Page2Preview.h"
#include "logo/ui/Page3Upload.h"
#include "logo/ui/Page4Print.h"
#include "ports/Ports.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A page's caption is its tab's text ("&&" stands for one "&").
QString TabTitle(const QWidget *page, const char *fallback)
{
    return page->windowTitle().isEmpty() ? QString::fromUtf8(fallback) : page->windowTitle();
}

} // namespace

CMyProperty::CMyProperty(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(kTitleLogo));

    m_page1 = new CPage1Selection(this);
    m_page2 = new CPage2Preview(this);
    m_page3 = new CPage3Upload(this);
    m_page4 = new CPage4Print(this);
    // Kept in tab order, so a tab index from currentChanged is also an index into m_pages.
    m_pages = {m_page1, m_page2, m_page3, m_page4};

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(m_page1, TabTitle(m_page1, "Select Bitmap"));
    m_tabs->addTab(m_page2, TabTitle(m_page2, "Preview Bitmap"));
    m_tabs->addTab(m_page3, TabTitle(m_page3, "Upload Bitmap"));
    m_tabs->addTab(m_page4, TabTitle(m_page4, "Print && Setup"));
    m_tabs->setUsesScrollButtons(true);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Not auto-default, so Enter pressed in a page's field does not press Close.
    m_buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    m_buttons->button(QDialogButtonBox::Close)->setText(tr("Close"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_buttons);

    connect(m_tabs, &QTabWidget::currentChanged, this, &CMyProperty::OnCurrentChanged);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CMyProperty::OnClose);
}

CLogoPage *CMyProperty::Page(int index) const
{
    if (index < 0 || index >= PageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

bool CMyProperty::SetActivePage(int index)
{
    if (!Page(index))
        return false;
    m_tabs->setCurrentIndex(index);
    // setCurrentIndex emits currentChanged at once, so m_nActive already tells whether the switch
    // happened: a refused leave keeps it on the old index. Before the sheet is shown m_nActive is
    // -1, so the result is then false.
    return m_nActive == index;
}

void CMyProperty::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing activates a page; a sheet shown again keeps its current page without
    // a second OnSetActive.
    if (m_nActive < 0) {
        m_nActive = m_tabs->currentIndex();
        if (CLogoPage *page = Page(m_nActive))
            page->OnSetActive();
    }
}

void CMyProperty::OnCurrentChanged(int index)
{
    // m_bSwitching drops the signal raised below by putting the old tab back.
    if (m_bSwitching || index == m_nActive)
        return;
    if (m_nActive < 0) {
        // Not shown yet: the page is activated when the sheet appears.
        return;
    }
    CLogoPage *old = Page(m_nActive);
    if (old && !old->OnKillActive()) {
        m_bSwitching = true;
        m_tabs->setCurrentIndex(m_nActive);
        m_bSwitching = false;
        return;
    }
    m_nActive = index;
    if (CLogoPage *page = Page(index))
        page->OnSetActive();
}

void CMyProperty::OnClose()
{
    CLogoPage *page = Page(m_nActive);
    if (page && !page->OnKillActive())
        return;
    accept();
}

void RunLogoWizard(QWidget *parent)
{
    // The sizes of the saved images are estimated for this model's widest
    // image, so the defaults are in place before the list is loaded.
    SetLogoDefaults(g_nModel);
    {
        // The editor lives only for the load and is gone before the sheet, whose pages hold their
        // own.
        CProcess process;
        LoadLogoListFromProfile(process);
    }
    CMyProperty sheet(parent);
    InstallLogoFileDialog(&sheet);
    sheet.exec();
    SetLogoFileDialog(nullptr);
    g_Port.m_byJob = kJobLogo;
    g_Port.m_bReceiveThread = false;
    g_strLogoFiles.ClearEntries();
}
