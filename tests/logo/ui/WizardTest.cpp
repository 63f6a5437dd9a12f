/*
 * Drives the logo wizard through its real Qt widgets. Each test seeds the profile's logo keys and
 * the globals, opens the sheet from the menu button or RunLogoWizard, and checks state from inside
 * the open modal sheet. The sheet runs its own event loop, so WhileOpen queues a zero-delay timer
 * that finds the visible sheet, runs the test's checks and then clicks Close, which lets the
 * blocking call return. The checks read the shared g_strLogoFiles and g_Port, which the wizard
 * fills while it is open and partly empties on close.
 */
#include "logo/ui/ListCtrlS.h"
#include "logo/jobs/LogoList.h"
#include "logo/ui/LogoWizard.h"
#include "logo/ui/Page1Selection.h"
#include "logo/ui/Page2Preview.h"
#include "ports/Ports.h"
#include "app/Select.h"
#include "core/AppProfile.h"
#include "tests/logo/ui/WizardFixtures.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

class Wizard : public WizardTest {
protected:
    // Runs `inside` while the wizard's sheet is open, then presses Close.
    void WhileOpen(std::function<void(CMyProperty &)> inside)
    {
        // Reset on each call so that a second WhileOpen in one test cannot pass on the flag left
        // by the first opening.
        m_sawSheet = false;
        // A zero timer fires only once an event loop runs, which is the sheet's modal loop started
        // by the open call; WhileOpen must therefore be called before the call that opens the
        // sheet.
        QTimer::singleShot(0, [this, inside] {
            CMyProperty *sheet = nullptr;
            // Hidden CMyProperty windows from earlier openings are skipped; only a visible one is
            // taken.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *s = qobject_cast<CMyProperty *>(w); s && s->isVisible())
                    sheet = s;
            // A failed ASSERT returns from this lambda only, before m_sawSheet is set and without
            // clicking Close.
            ASSERT_NE(sheet, nullptr);
            m_sawSheet = true;
            inside(*sheet);
            // Closing the sheet ends its modal loop, so the open call returns to the test body.
            sheet->m_buttons->button(QDialogButtonBox::Close)->click();
        });
    }

    // Set only after a visible sheet was found; tests check it after the open call to prove that
    // their checks ran.
    bool m_sawSheet = false;
};

TEST_F(Wizard, MenuLoadsTheProfileUntilAGapAndEmptiesTheListOnClose)
{
    StoreProfileKey(1, Image(100, 10, "one.png"));
    StoreProfileKey(3, Image(100, 10, "three.png"));
    // Values set before opening that the wizard overrides; while it is open, max width and
    // threshold are expected to be 384 and 128.
    g_nModel = 2;
    g_nMaxWidth = 512;
    g_nThreshold = 77;
    g_Port.m_byJob = 2; // the job run before
    CSelect menu;

    // While the sheet is open, the job byte is still the previous 2, and only key 1 was loaded
    // because the missing key 2 ends the scan before key 3. The number column is right-aligned to
    // three characters.
    WhileOpen([](CMyProperty &sheet) {
        EXPECT_EQ(sheet.windowTitle(), "PALDO Tool : Velto Image Logo Setup");
        EXPECT_TRUE(sheet.isModal());
        EXPECT_EQ(g_Port.m_byJob, 2);
        EXPECT_EQ(g_strLogoFiles.m_arrName, QStringList({"one.png"}));
        EXPECT_EQ(g_strLogoFiles.m_arrNo, QStringList({"  1"}));
        EXPECT_EQ(g_strLogoFiles.m_nStored, 1);
        EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 1);
        EXPECT_TRUE(AppProfile().m_bLogoInit);
        EXPECT_EQ(g_nMaxWidth, 384);
        EXPECT_EQ(g_nThreshold, 128);
        EXPECT_EQ(sheet.m_tabs->currentIndex(), 0);
        EXPECT_EQ(sheet.m_page1->m_ListCtrl->RowCount(), 1);
    });
    menu.m_btnLogo->click();
    EXPECT_TRUE(m_sawSheet);
    // Closing sets the job to 1 and empties the number, name, size and path lists, but keeps the
    // count text and byte total.
    EXPECT_EQ(g_Port.m_byJob, 1);
    EXPECT_TRUE(g_strLogoFiles.m_arrNo.isEmpty());
    EXPECT_TRUE(g_strLogoFiles.m_arrName.isEmpty());
    EXPECT_TRUE(g_strLogoFiles.m_arrSize.isEmpty());
    EXPECT_TRUE(g_strLogoFiles.m_arrPath.isEmpty());
    // The texts and totals stay for the next opening.
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  1 / 255");
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 208);
}

TEST_F(Wizard, ProfileWithoutKeyOneLoadsNothing)
{
    // Key 2 without key 1 ends the scan at once, so the list and the count text show zero files.
    StoreProfileKey(2, Image(8, 8, "two.png"));
    AppProfile().m_bLogoInit = true;
    WhileOpen([](CMyProperty &sheet) {
        EXPECT_FALSE(g_strLogoFiles.m_nStored == 2);
        EXPECT_EQ(sheet.m_page1->m_ListCtrl->RowCount(), 0);
        EXPECT_EQ(g_strLogoFiles.m_strCount, "  0 / 255");
    });
    RunLogoWizard(nullptr);
    EXPECT_TRUE(m_sawSheet);
    // The first page initialised the texts.
    EXPECT_TRUE(AppProfile().m_bLogoInit);
}

TEST_F(Wizard, CentreFlagsSurviveTheNextOpening)
{
    StoreProfileKey(1, Image(8, 8, "one.png"));
    StoreProfileKey(2, Image(8, 8, "two.png"));
    WhileOpen([](CMyProperty &sheet) {
        CListCtrlS *list = sheet.m_page1->m_ListCtrl;
        ASSERT_EQ(list->RowCount(), 2);
        // Clicks the check box of row 1, the second file; the test then finds that file's centre
        // flag at index 2.
        Click(list->viewport(), list->CheckBoxRect(1).center());
    });
    RunLogoWizard(nullptr);
    EXPECT_EQ(g_strLogoFiles.m_nCenter[2], 1);
    // The second opening reloads both rows from the profile and shows only the second one checked,
    // so the flag outlived the lists that were emptied on close.
    WhileOpen([](CMyProperty &sheet) {
        EXPECT_EQ(sheet.m_page1->m_ListCtrl->CheckedEntries(), std::vector<bool>({false, true}));
    });
    RunLogoWizard(nullptr);
}

TEST_F(Wizard, TabsActivateTheirPages)
{
    CMyProperty sheet;
    ASSERT_EQ(sheet.PageCount(), 4);
    QStringList titles;
    for (int i = 0; i < sheet.m_tabs->count(); ++i)
        titles << sheet.m_tabs->tabText(i);
    EXPECT_EQ(titles,
              QStringList({"Select Bitmap", "Preview Bitmap", "Upload Bitmap", "Print && Setup"}));
    EXPECT_EQ(sheet.Page(0), sheet.m_page1);
    EXPECT_EQ(sheet.Page(1), sheet.m_page2);
    // Before show, no page is active, neither on the sheet nor in the shared m_nActivePage.
    EXPECT_EQ(sheet.ActiveIndex(), -1);
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, -1);
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(sheet.ActiveIndex(), 0);
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 0);

    // A tab change activates its page at once, with no event processing; the first activation
    // needed show and processEvents.
    sheet.m_tabs->setCurrentIndex(1);
    EXPECT_EQ(sheet.ActiveIndex(), 1);
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 1);
    sheet.m_tabs->setCurrentIndex(3);
    EXPECT_EQ(sheet.ActiveIndex(), 3);
    sheet.m_tabs->setCurrentIndex(0);
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 0);

    // Only Close: no Apply, no Help.
    EXPECT_EQ(sheet.m_buttons->buttons().size(), 1);
    sheet.m_buttons->button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(sheet.isVisible());
    // Close accepts the dialog rather than rejecting it.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

} // namespace
