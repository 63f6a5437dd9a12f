/*
 * Tests the Ethernet-II network setting dialog in English and Korean, the exported call that shows
 * it modally over the active window, and the IP address field it uses. A parameterized fixture
 * writes a locale file into a scratch directory and points the system locale at it for the test's
 * lifetime, so the dialog's button texts follow the chosen language. The exported-call tests catch
 * the modal with ModalWatcher, inspect or change it in the callback, and check Handled()
 * afterwards. A QPointer shows whether a dialog that was shown has since been destroyed. The
 * address tests check what IpAddressEdit gives back and how its validator rates partial texts.
 */
#include "tests/netcfg/DialogChecks.h"
#include "netcfg/ui/Eth2SetUpDlg.h"
#include "widgets/IpAddressEdit.h"
#include "tests/support/TestSupport.h"
#include "netcfg/netcfg.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QValidator>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// One language case: the locale file contents to install, and the three button texts, in UTF-8,
// that the dialog must show under it.
struct Language {
    const char *name;
    const char *localeFile; // contents of the system locale file
    const char *search;
    const char *change;
    const char *exit;
};

// Lets gtest print a parameter as just its name in failure messages, instead of the raw bytes of
// the struct.
void PrintTo(const Language &language, std::ostream *os)
{
    *os << language.name;
}

const Language kEnglish{"English", "LANG=en_US.UTF-8\n", "1.Search Printer", "2.Change Setting",
                        "EXIT"};
const Language kKorean{"Korean", "LANG=ko_KR.UTF-8\n", "1.프린터 검색", "2.설정 변경", "닫기"};

class NetworkSettingDialog : public ::testing::TestWithParam<Language> {
protected:
    // m_locale is built from m_dir, which works only because m_dir is declared first and so is
    // constructed first. Swapping the two declarations would hand LocaleFile an unbuilt directory.
    NetworkSettingDialog() : m_locale(LocaleFile(m_dir, GetParam().localeFile)) {}

    // Writes contents to a file named locale in dir and returns its path for ScopedSystemLocale.
    static QString LocaleFile(const ScopedWorkDir &dir, const char *contents)
    {
        WriteFileBytes(dir.File("locale"), contents);
        return dir.File("locale");
    }

    ScopedWorkDir m_dir;
    ScopedSystemLocale m_locale;
};

TEST_P(NetworkSettingDialog, StartsWithEmptyListAndChangeDisabled)
{
    CEth2_SetUp dlg;
    dlg.show();

    EXPECT_EQ(dlg.windowTitle(), "Ethernet-II Network Setting");
    EXPECT_EQ(dlg.m_btnSearch->text(), QString::fromUtf8(GetParam().search));
    EXPECT_EQ(dlg.m_btnChange->text(), QString::fromUtf8(GetParam().change));
    EXPECT_EQ(dlg.m_btnExit->text(), QString::fromUtf8(GetParam().exit));
    EXPECT_TRUE(dlg.m_btnSearch->isEnabled());
    EXPECT_FALSE(dlg.m_btnChange->isEnabled());
    // Exit is the default button, so Enter in the dialog presses Exit, not Search.
    EXPECT_TRUE(dlg.m_btnExit->isDefault());
    // The two USB buttons exist with placeholder texts but stay hidden.
    EXPECT_FALSE(dlg.m_btnUsbRead->isVisible());
    EXPECT_FALSE(dlg.m_btnUsbWrite->isVisible());
    EXPECT_EQ(dlg.m_btnUsbRead->text(), "Button1");
    EXPECT_EQ(dlg.m_btnUsbWrite->text(), "Button2");

    // Members and fields.
    EXPECT_EQ(dlg.m_nPort, 6001);
    EXPECT_EQ(dlg.m_editPort->text(), "6001");
    EXPECT_TRUE(dlg.m_strMac.isEmpty());
    EXPECT_TRUE(dlg.m_ctrlIP->text().isEmpty());
    EXPECT_TRUE(dlg.m_ctrlSubnet->text().isEmpty());
    EXPECT_TRUE(dlg.m_ctrlGateway->text().isEmpty());
    EXPECT_EQ(dlg.m_chkDhcp->text(), "DHCP");
    EXPECT_FALSE(dlg.m_chkDhcp->isChecked());
    QStringList labels;
    for (QLabel *label : dlg.findChildren<QLabel *>())
        labels << label->text();
    // The comparison is ordered, so the four labels must also be found in this order.
    EXPECT_EQ(labels, (QStringList{"IP", "Subnet", "Gateway", "PORT"}));

    // The list: six left-aligned columns sized from its width, whole rows
    // selected, grid lines, no rows.
    QTableWidget *list = dlg.m_ctrlList;
    EXPECT_EQ(list->rowCount(), 0);
    const QStringList titles{"IP", "PORT", "Subnet", "Gateway", "Mac Address", "ID"};
    // Each column width is the viewport width divided by its divisor, in integer division. At a
    // width of 600, IP gets 100, PORT 75 and Mac Address 120.
    const int divisors[] = {6, 8, 6, 6, 5, 6};
    ASSERT_EQ(list->columnCount(), titles.size());
    const int width = list->viewport()->width();
    // Makes sure the widths compared below come from a laid-out viewport, wide enough that every
    // divisor gives a nonzero column.
    EXPECT_GT(width, 400);
    for (int i = 0; i < list->columnCount(); ++i) {
        EXPECT_EQ(list->horizontalHeaderItem(i)->text(), titles[i]);
        EXPECT_EQ(list->horizontalHeaderItem(i)->textAlignment(),
                  int(Qt::AlignLeft | Qt::AlignVCenter));
        EXPECT_EQ(list->columnWidth(i), width / divisors[i]) << titles[i].toStdString();
    }
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Checks that no text is cut off in either language, and saves a screenshot named after the
    // language, such as netcfg-Korean.
    ExpectTextsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("netcfg-%1").arg(GetParam().name));
}

TEST_P(NetworkSettingDialog, ExportShowsAFreshDialogOverTheActiveWindowEachTime)
{
    // The owner is shown and made the active window because the exported call parents its dialog
    // on the active window, which the check inside the watcher requires.
    QWidget owner;
    owner.show();
    owner.activateWindow();
    QApplication::setActiveWindow(&owner);

    QPointer<QDialog> first;
    {
        // Runs while the modal is up. It keeps the dialog in a QPointer so that its later
        // destruction can be seen, checks the title, parent and search text, and then types 9100
        // into the port field.
        ModalWatcher watcher([&](QWidget *modal) {
            first = qobject_cast<QDialog *>(modal);
            ASSERT_TRUE(first);
            EXPECT_EQ(modal->windowTitle(), "Ethernet-II Network Setting");
            EXPECT_EQ(modal->parentWidget(), &owner);
            auto *search = modal->findChild<QPushButton *>("search");
            ASSERT_TRUE(search);
            EXPECT_EQ(search->text(), QString::fromUtf8(GetParam().search));
            // Leave something behind that a fresh dialog must not show.
            modal->findChild<QLineEdit *>("port")->setText("9100");
        });
        DLLfunc_Eth2_Setting();
        EXPECT_TRUE(watcher.Handled());
    }
    // The dialog outlives its showing until the next call.
    EXPECT_FALSE(first.isNull());

    {
        // The second showing must be a new dialog. The first must already be gone, and the port,
        // the list and the Change button must be back at their starting state despite the 9100
        // typed before.
        ModalWatcher watcher([&](QWidget *modal) {
            EXPECT_TRUE(first.isNull()) << "the earlier dialog is destroyed first";
            EXPECT_EQ(modal->findChild<QLineEdit *>("port")->text(), "6001");
            EXPECT_EQ(modal->findChild<QTableWidget *>("list")->rowCount(), 0);
            EXPECT_FALSE(modal->findChild<QPushButton *>("change")->isEnabled());
        });
        DLLfunc_Eth2_Setting();
        EXPECT_TRUE(watcher.Handled());
    }
}

// The name generator makes the instances appear as English and Korean in test names.
INSTANTIATE_TEST_SUITE_P(Languages, NetworkSettingDialog, ::testing::Values(kEnglish, kKorean),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NetworkSettingExport, OwnerClosingFirstLeavesNothingDangling)
{
    // Allocated on the heap so the test can delete it while the dialog it parents still exists.
    auto *owner = new QWidget;
    owner->show();
    QApplication::setActiveWindow(owner);
    QPointer<QWidget> shown;
    {
        ModalWatcher watcher([&](QWidget *modal) { shown = modal; });
        DLLfunc_Eth2_Setting();
    }
    ASSERT_FALSE(shown.isNull());
    delete owner; // takes its child dialog with it
    EXPECT_TRUE(shown.isNull());
    // The next call must not touch the deleted dialog.
    ModalWatcher watcher([](QWidget *) {});
    DLLfunc_Eth2_Setting();
    EXPECT_TRUE(watcher.Handled());
}

// Whatever program loads the library, its dialog speaks the system's
// language: the library installs its own copy of the Korean texts for the
// call and takes it away again when the call returns.
TEST(NetworkSettingExport, BringsItsOwnKoreanTexts)
{
    ScopedWorkDir dir;
    WriteFileBytes(dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    // A host that has installed no translation: the system turns Korean
    // behind its back.
    ScopedSystemLocale english(QStringLiteral("/nonexistent"));
    // The environment variable names the Korean file as the system locale file, while
    // ScopedSystemLocale points at a file that does not exist.
    ScopedEnv korean("PRTOOL_SYSTEM_LOCALE_FILE", dir.File("locale"));
    // Looks up the search text through the application-wide translators, as the host would. It
    // must read English both before and after the call, so any translator the library installs has
    // to be gone when the call returns.
    const auto hostText = [] {
        return QCoreApplication::translate("CEth2_SetUp", "1.Search Printer");
    };
    ASSERT_EQ(hostText(), "1.Search Printer");

    QStringList shown;
    ModalWatcher watcher([&](QWidget *modal) {
        for (const char *name : {"search", "change", "exit"})
            shown << modal->findChild<QPushButton *>(name)->text();
    });
    DLLfunc_Eth2_Setting();
    EXPECT_TRUE(watcher.Handled());
    // The dialog itself must show the Korean texts of kKorean.
    EXPECT_EQ(shown, (QStringList{kKorean.search, kKorean.change, kKorean.exit}));
    EXPECT_EQ(hostText(), "1.Search Printer");
}

// One field case: the text set, what Address() must give back, and whether the field counts that
// text as acceptable input.
struct AddressCase {
    const char *typed;
    const char *address; // what the field gives back
    bool complete;
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << '"' << c.typed << '"';
}

class AddressField : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressField, GivesAddressWithoutLeadingZeros)
{
    IpAddressEdit edit;
    edit.SetAddress(QString::fromLatin1(GetParam().typed));
    EXPECT_EQ(edit.Address(), QString::fromLatin1(GetParam().address));
    EXPECT_EQ(edit.hasAcceptableInput(), GetParam().complete);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressField,
                         ::testing::Values(AddressCase{"192.168.0.254", "192.168.0.254", true},
                                           AddressCase{"010.000.001.009", "10.0.1.9", true},
                                           AddressCase{"255.255.255.0", "255.255.255.0", true},
                                           AddressCase{"192.168.0.", "192.168.0.", false},
                                           AddressCase{"", "", false}));

TEST(AddressField, TypingPassesOnlyThroughTextsThatCanBecomeAnAddress)
{
    IpAddressEdit edit;
    const QValidator *validator = edit.validator();
    ASSERT_TRUE(validator);
    // Acceptable is a full four-part address. Intermediate is a prefix that more typing can
    // complete, including the empty text. Invalid is anything that cannot be completed: a part
    // above 255, letters, an empty part or a fifth part.
    const struct {
        const char *text;
        QValidator::State state;
    } cases[] = {
        {"10.0.0.5", QValidator::Acceptable}, {"192.168.", QValidator::Intermediate},
        {"", QValidator::Intermediate},       {"192.168.300", QValidator::Invalid},
        {"1a", QValidator::Invalid},          {"1..2", QValidator::Invalid},
        {"1.2.3.4.5", QValidator::Invalid},   {"printer", QValidator::Invalid},
    };
    for (const auto &c : cases) {
        QString text = QString::fromLatin1(c.text);
        // The cursor is placed after the last character, as if the whole text had just been typed.
        int pos = static_cast<int>(text.size());
        EXPECT_EQ(validator->validate(text, pos), c.state) << c.text;
    }
}

} // namespace
