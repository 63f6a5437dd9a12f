/*
 * Drives the upload and print wizard pages through their buttons and checks what reaches the
 * printer. The upload page writes to the print-to-file output, while the print page talks to a
 * fake USB printer whose thread reads a pseudo-terminal. Each fixture builds a JobEnvironment
 * first, then an English locale, and creates its page on first use, so a test can change port,
 * model or language before OnSetActive runs. A WriteLog's recording links can fail or cut a
 * numbered write, or click Cancel when a chosen write goes out. The fake clock's recorded periods
 * and pauses show the timing each job asked for.
 */
#include "tests/logo/jobs/FakePrinter.h"
#include "tests/logo/jobs/JobTestSupport.h"
#include "logo/ui/ListCtrlS.h"
#include "logo/ui/LogoFields.h"
#include "logo/jobs/LogoJobs.h"
#include "core/MsgCatalog.h"
#include "logo/protocol/NvCommands.h"
#include "logo/ui/Page3Upload.h"
#include "logo/ui/Page4Print.h"
#include "ports/Delivery.h"
#include "ports/Ports.h"
#include "logo/ui/Print.h"
#include "logo/ui/Prograss.h"
#include "tests/logo/jobs/StreamCheck.h"
#include "core/AppProfile.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <memory>

namespace {

// kPreface is the check followed by kInit. Every print-page stream starts with it, and a print
// ends with kCheck alone.
const QByteArray kInit = Hex("1B 40");
const QByteArray kPreface = Hex("1D 49 01 1B 40");
const QByteArray kCheck = Hex("1D 49 01");
const QByteArray kErase = Hex("1C 71 01 00 00 00 00");

// Clicks a button of the modal dialog on the screen once the event loop
// runs again, as a user's click arrives between two timer ticks.
void ClickInDialogLater(const QString &button)
{
    // Queued, so the lambda runs only when the modal dialog's own event loop next handles events,
    // after the dialog is shown. A failed ASSERT inside the lambda returns from the lambda only,
    // and the test then fails on what the missing click leaves behind.
    QMetaObject::invokeMethod(
        qApp,
        [button] {
            QWidget *dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto *target = dialog->findChild<QPushButton *>(button);
            ASSERT_NE(target, nullptr);
            target->click();
        },
        Qt::QueuedConnection);
}

// The locale file written here always names Korean. The non-Korean case instead points at a path
// that does not exist, so no Korean setting is read.
std::unique_ptr<ScopedSystemLocale> SystemLanguage(JobEnvironment &env, bool korean)
{
    const QString file = env.File(QStringLiteral("locale"));
    WriteFileBytes(file, "LANG=ko_KR.UTF-8\n");
    return std::make_unique<ScopedSystemLocale>(korean ? file : QStringLiteral("/nonexistent"));
}

std::vector<int> PrintedNumbers(const QByteArray &stream)
{
    std::vector<int> numbers;
    // The third byte of each 1C 70 command is read unsigned, so 255 stays 255. The search restarts
    // 4 bytes on, past that command; for example "1C 70 0C 02" gives {12}.
    for (qsizetype i = stream.indexOf("\x1C\x70"); i >= 0; i = stream.indexOf("\x1C\x70", i + 4))
        numbers.push_back(static_cast<std::uint8_t>(stream[i + 2]));
    return numbers;
}

class UploadPageTest : public ::testing::Test {
protected:
    UploadPageTest()
    {
        // A 16 by 8 image and an 8 by 16 image both hold 128 dots, so each gives 16 raster bytes.
        black = WriteImage(env.File(QStringLiteral("black.png")), 16, 8, Qt::black);
        white = WriteImage(env.File(QStringLiteral("white.png")), 8, 16, Qt::white);
        // The list's texts are set up, as the first page does when the wizard
        // opens; without this a page would start from the zero texts.
        AppProfile().m_bLogoInit = true;
    }
    void AddBoth()
    {
        // The numbers are given out of order. After an upload, white is stored under key 1 and
        // black under key 2, as the first test checks through Profile.
        env.AddImage(3, black);
        env.AddImage(1, white);
    }
    CPage3Upload &Page()
    {
        // The page is built on first use, so a test can set the port, model or language first.
        // OnSetActive is then called once to fill its fields.
        if (!page) {
            page = std::make_unique<CPage3Upload>();
            page->OnSetActive();
        }
        return *page;
    }

    JobEnvironment env;
    std::unique_ptr<ScopedSystemLocale> english = SystemLanguage(env, false);
    QString black;
    QString white;
    std::unique_ptr<CPage3Upload> page;
};

TEST_F(UploadPageTest, UploadRunsTheProgressDialogAndReportsCompletion)
{
    AddBoth();
    CPage3Upload &p = Page();
    EXPECT_EQ(p.m_ListCtrl->RowCount(), 2);
    EXPECT_FALSE(p.m_ListCtrl->HasCheckBoxes());
    EXPECT_EQ(p.m_editPrinterName->text(), QStringLiteral("To File"));
    EXPECT_EQ(p.m_editPortName->text(), QStringLiteral("To File"));
    EXPECT_TRUE(p.m_bToFile);
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 2);

    // Yes answers the upload question. The records are cleared so that only the upload's periods
    // and pauses are compared.
    env.m_messages.Answer({IDYES});
    env.m_clock.ClearRecords();
    p.m_btnUpload->click();

    // The define header comes first, then white's raster as 16 bytes of 00, black's block header,
    // black's raster as 16 bytes of FF, and kInit last.
    EXPECT_EQ(env.OutputBytes(), Hex("1C 71 02 01 00 02 00") + QByteArray(16, '\x00') +
                                     Hex("02 00 01 00") + QByteArray(16, '\xFF') + kInit);
    const auto messages = env.m_messages.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, MsgText(17));
    EXPECT_EQ(messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(messages[1].text, MsgText(21));
    EXPECT_EQ(messages[1].icon, MsgIcon::Warning);
    // A 10 ms tick before each image and one to finish; the pause after the
    // define header and after each chunk.
    EXPECT_EQ(env.m_clock.Periods(), (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(env.m_clock.Pauses(), (std::vector<int>{500, 10, 10}));
    EXPECT_EQ(env.Profile(1), white);
    EXPECT_EQ(env.Profile(2), black);
    // The file port now goes by the file's name.
    EXPECT_EQ(p.m_editPortName->text(), env.Output());
    // The upload leaves the global port closed.
    EXPECT_FALSE(g_Port.m_bConnected);
}

TEST_F(UploadPageTest, NoToTheQuestionSendsNothing)
{
    AddBoth();
    env.m_messages.Answer({IDNO});
    Page().m_btnUpload->click();
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(17)});
    EXPECT_FALSE(QFile::exists(env.Output()));
}

TEST_F(UploadPageTest, CancelBetweenImagesEndsTheDefineWithZeroBlocks)
{
    AddBoth();
    env.AddImage(5, WriteImage(env.File(QStringLiteral("third.png")), 8, 8, Qt::black));
    AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile1"),
                                    QStringLiteral("old"));
    const QByteArray profile = ReadFileBytes(AppProfile().ProfilePath());
    WriteLog log;
    // The cancel lands before the second image. The define still counts three images, but eight
    // zero bytes take the place of the rest, followed by kInit.
    log.onWrite = [](int index, const QByteArray &) {
        if (index == 3) // the first image's raster
            ClickInDialogLater(QStringLiteral("cancel"));
    };
    ScopedRecordingLinks links(log);
    env.m_messages.Answer({IDYES});
    Page().m_btnUpload->click();

    EXPECT_EQ(env.OutputBytes(), Hex("1C 71 03 01 00 02 00") + QByteArray(16, '\x00') +
                                     Hex("00 00 00 00 00 00 00 00") + kInit);
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(17)});
    // The profile is unchanged byte for byte, so a cancelled upload keeps the old Logofile1 entry.
    EXPECT_EQ(ReadFileBytes(AppProfile().ProfilePath()), profile);
}

TEST_F(UploadPageTest, AFailedWriteIsToldAndNotReportedComplete)
{
    AddBoth();
    const QByteArray profile = ReadFileBytes(AppProfile().ProfilePath());
    WriteLog log;
    log.failAt = 4; // the second block header
    ScopedRecordingLinks links(log);
    env.m_messages.Answer({IDYES});
    Page().m_btnUpload->click();

    // The failure adds one message after the question, and there is no completion message.
    EXPECT_EQ(env.m_messages.Texts(), (QStringList{MsgText(17), MsgText(42)}));
    const QByteArray logText = env.LogText();
    EXPECT_TRUE(logText.contains("CPrograss writeInstruction[0]"));
    EXPECT_TRUE(logText.contains("CPrograss WriteInstruction [02-00-01-00]"));
    // Zeros in place of the header, whatever part of it went, and its raster
    // as white.
    EXPECT_EQ(env.OutputBytes(), Hex("1C 71 02 01 00 02 00") + QByteArray(16, '\x00') +
                                     Hex("00 00 00 00") + QByteArray(16, '\x00') + kInit);
    // A failed upload writes nothing to the profile.
    EXPECT_EQ(ReadFileBytes(AppProfile().ProfilePath()), profile);
    // No modal dialog is left open once the failure has been reported.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(UploadPageTest, ABlockHeaderCutOffIsEndedThroughTheDialog)
{
    AddBoth();
    WriteLog log;
    // 3 of the 4 header bytes get through, and the job then finishes the header itself rather than
    // leaving it cut short.
    log.cutAt = 4; // the second block header, 3 of its 4 bytes through
    log.cutKeep = 3;
    ScopedRecordingLinks links(log);
    env.m_messages.Answer({IDYES});
    Page().m_btnUpload->click();

    EXPECT_EQ(env.m_messages.Texts(), (QStringList{MsgText(17), MsgText(42)}));
    // Its last byte, then its raster as white.
    EXPECT_EQ(env.OutputBytes(), Hex("1C 71 02 01 00 02 00") + QByteArray(16, '\x00') +
                                     Hex("02 00 01 00") + QByteArray(16, '\x00') + kInit);
    // Decoding the output shows the stream is not left inside a command: a define of 2 images
    // closes and the reset follows.
    const DecodedStream d = DecodeStream(env.OutputBytes());
    EXPECT_FALSE(d.inCommand) << d.Dump().toStdString();
    EXPECT_EQ(d.events, (QStringList{"define 2", "reset"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// With no images, Upload asks a different question and, on Yes, writes only the erase command.
TEST_F(UploadPageTest, EmptyListAsksAndErases)
{
    env.m_messages.Answer({IDYES});
    Page().m_btnUpload->click();
    const auto messages = env.m_messages.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, MsgText(23));
    EXPECT_EQ(messages[0].icon, MsgIcon::None);
    EXPECT_EQ(messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(env.OutputBytes(), kErase);
}

TEST_F(UploadPageTest, EraseAsksErasesAndRestsTheButtons)
{
    AddBoth();
    CPage3Upload &p = Page();
    env.m_messages.Answer({IDNO});
    p.m_btnErase->click();
    // No writes nothing, and the Erase button stays enabled.
    EXPECT_FALSE(QFile::exists(env.Output()));
    EXPECT_TRUE(p.m_btnErase->isEnabled());

    env.m_messages.Answer({IDYES});
    env.m_clock.ClearRecords();
    p.m_btnErase->click();
    EXPECT_EQ(env.m_messages.Texts(), (QStringList{QString::fromLatin1(kEraseQuestion),
                                                   QString::fromLatin1(kEraseQuestion)}));
    // A plain Yes/No question: no icon (the upload's own question has one).
    for (const MessageRequest &box : env.m_messages.Messages()) {
        EXPECT_EQ(box.buttons, MsgButtons::YesNo);
        EXPECT_EQ(box.icon, MsgIcon::None);
    }
    EXPECT_EQ(env.OutputBytes(), kErase);
    // Both buttons stay disabled for kEraseRestMs, the only period recorded. PumpUntil then waits
    // for them to be enabled again.
    EXPECT_FALSE(p.m_btnUpload->isEnabled());
    EXPECT_FALSE(p.m_btnErase->isEnabled());
    EXPECT_EQ(env.m_clock.Periods(), std::vector<int>{kEraseRestMs});
    EXPECT_TRUE(PumpUntil([&] { return p.m_btnUpload->isEnabled() && p.m_btnErase->isEnabled(); }));
}

TEST_F(UploadPageTest, PaldoMemoryNoticeStopsTheUpload)
{
    AddBoth();
    g_strLogoFiles.m_strKByte = QStringLiteral("129 / 384 KByte");
    g_nModel = 7;
    // With this memory text and model 7, the upload stops at a notice, with no question and no
    // output file.
    Page().m_btnUpload->click();
    const auto messages = env.m_messages.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromLatin1(kNvNoticeText));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Notice"));
    EXPECT_FALSE(QFile::exists(env.Output()));

    // Another model has room for it.
    env.m_messages.Clear();
    g_nModel = 6;
    env.m_messages.Answer({IDNO});
    // With model 6, the same list gets as far as the upload question, and No then ends it.
    page->m_btnUpload->click();
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(17)});
}

TEST_F(UploadPageTest, PrinterDetailsNameTheModelAndPort)
{
    g_strPort = QStringLiteral("USB");
    g_nModel = 2;
    CPage3Upload &p = Page();
    EXPECT_EQ(p.m_editPrinterName->text(), QStringLiteral("TAMRO10"));
    EXPECT_EQ(p.m_editPortName->text(), QStringLiteral("USB"));
    EXPECT_FALSE(p.m_bToFile);
    g_nModel = 5;
    // A new model only shows on the page after OnSetActive runs again.
    p.OnSetActive();
    EXPECT_EQ(p.m_editPrinterName->text(), QStringLiteral("PALDO-100"));
}

TEST_F(UploadPageTest, KoreanSystemGetsKoreanTexts)
{
    // This locale object is made after the fixture's English one, and before Page(), so the page
    // reads Korean texts when it is created.
    auto korean = SystemLanguage(env, true);
    CPage3Upload &p = Page();
    EXPECT_EQ(p.m_lblList->text(), QString::fromUtf8("이미지 목록"));
    EXPECT_EQ(p.m_btnUpload->text(), QString::fromUtf8("전송"));
    EXPECT_EQ(p.m_btnErase->text(), QString::fromUtf8("메모리 초기화"));
    EXPECT_EQ(p.m_grpPrinter->title(), QString::fromUtf8("프린터 정보"));
    EXPECT_EQ(p.m_lblPrinterName->text(), QString::fromUtf8("프린터 이름"));
    EXPECT_EQ(p.m_lblPortName->text(), QString::fromUtf8("프린터 포트"));
    EXPECT_EQ(p.m_fields->m_lblCount->text(), QString::fromUtf8("이미지 파일 갯수"));
}

TEST_F(UploadPageTest, ProgressDialogShowsWhatGoesOut)
{
    AddBoth();
    g_strLogoFiles.m_nJobCount = 2;
    LogoConnection connection(LogoOperation::Upload, g_Port);
    ASSERT_TRUE(connection.Open());
    // Runs the upload job in its dialog directly, with no page and no question. exec returns
    // Accepted once the job has finished.
    UploadJob job(connection.Link(), g_strLogoFiles);
    CPrograss dialog(job);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Uploading"));
    EXPECT_EQ(dialog.m_strStatus->text(), QStringLiteral("Erasing..."));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strStatus->text(), QStringLiteral("Updating(32/32)...black.png"));
    EXPECT_EQ(dialog.m_Progress->value(), dialog.m_Progress->maximum());
    EXPECT_FALSE(dialog.Cancelled());
    EXPECT_FALSE(dialog.Failed());
    EXPECT_TRUE(job.Succeeded());
}

class PrintPageTest : public ::testing::Test {
protected:
    // The port is set to USB before the page exists, so the page shows USB and enables Print.
    PrintPageTest() { g_strPort = QStringLiteral("USB"); }
    CPage4Print &Page()
    {
        if (!page) {
            page = std::make_unique<CPage4Print>();
            page->OnSetActive();
        }
        return *page;
    }
    // Received waits until the printer's thread has read all that was written, so each comparison
    // sees the whole job.
    QByteArray Printed() { return printer.Received(); }

    JobEnvironment env;
    std::unique_ptr<ScopedSystemLocale> english = SystemLanguage(env, false);
    FakeDeviceTree tree;
    // printer is declared after tree, so it is built after the device tree it registers its device
    // in, and destroyed before it.
    UsbTestPrinter printer{tree};
    std::unique_ptr<CPage4Print> page;
};

TEST_F(PrintPageTest, StartsWithTheDefaults)
{
    CPage4Print &p = Page();
    EXPECT_TRUE(p.m_radAll->isChecked());
    EXPECT_TRUE(p.m_radQuality[0]->isChecked());
    EXPECT_TRUE(p.m_radNoHeader->isChecked());
    EXPECT_TRUE(p.m_radTopOff->isChecked());
    EXPECT_TRUE(p.m_radPowerOff->isChecked());
    EXPECT_TRUE(p.m_radBottomOff->isChecked());
    EXPECT_EQ(p.m_editTopNo->value(), 1);
    EXPECT_EQ(p.m_editBottomNo->value(), 2);
    EXPECT_EQ(p.m_comboTopAlign->currentText(), QStringLiteral("CENTER"));
    EXPECT_EQ(p.m_comboBottomAlign->count(), 3);
    EXPECT_EQ(p.m_comboBottomAlign->currentText(), QStringLiteral("CENTER"));
    EXPECT_EQ(p.m_editPrinterName->text(), QStringLiteral("PALDO"));
    EXPECT_EQ(p.m_editPortName->text(), QStringLiteral("USB"));
    // Logo numbers stay within 1..255.
    p.m_editTopNo->setValue(300);
    EXPECT_EQ(p.m_editTopNo->value(), 255);
    p.m_editTopNo->setValue(0);
    EXPECT_EQ(p.m_editTopNo->value(), 1);
}

TEST_F(PrintPageTest, PrintIsForPrinterPortsOnly)
{
    struct Case {
        const char *port;
        bool enabled;
    };
    // Printer ports enable Print, while the file port and a file name disable it. The port field
    // shows the name either way.
    const Case cases[] = {{"USB", true},         {"LPT1", true},  {"COM1", true},
                          {"ETHERNET_II", true}, {"FILE", false}, {"temp.prn", false}};
    for (const Case &c : cases) {
        g_strPort = QString::fromLatin1(c.port);
        Page().OnSetActive();
        EXPECT_EQ(page->m_btnPrint->isEnabled(), c.enabled) << c.port;
        EXPECT_EQ(page->m_editPortName->text(), g_strPort);
    }
    g_nModel = 2;
    page->OnSetActive();
    EXPECT_EQ(page->m_editPrinterName->text(), QStringLiteral("TAMRO10"));
}

TEST_F(PrintPageTest, AllPrintsEveryNumberOneATick)
{
    env.m_clock.ClearRecords();
    Page().m_btnPrint->click();
    const QByteArray stream = Printed();
    EXPECT_TRUE(stream.startsWith(kPreface));
    EXPECT_TRUE(stream.endsWith(kCheck));
    // 5 preface bytes, plus 255 print commands of 4 bytes each, plus 3 check bytes, make 1028
    // bytes.
    EXPECT_EQ(stream.size(), kPreface.size() + 255 * 4 + kCheck.size());
    std::vector<int> all(255);
    for (int i = 0; i < 255; ++i)
        all[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(PrintedNumbers(stream), all);
    // The ticks, then the wait for the printer's answer to the check.
    std::vector<int> periods(256, 300);
    periods.push_back(kDeliveryAnswerMs);
    EXPECT_EQ(env.m_clock.Periods(), periods);
    EXPECT_EQ(env.m_clock.Pauses(), std::vector<int>{1000});
    EXPECT_TRUE(env.m_messages.Texts().isEmpty());
    EXPECT_FALSE(g_Port.m_bConnected);
}

TEST_F(PrintPageTest, SelectionSizeAndHeaderComeFromTheControls)
{
    CPage4Print &p = Page();
    p.m_radSelection->click();
    EXPECT_EQ(p.m_nRange, 1);
    // "3,5-7,-2" expands in order to 3, then 5, 6 and 7, then -2 as 1 and 2: six logos in all, as
    // m_nPrintCount confirms.
    p.m_editRange->setText(QStringLiteral("3,5-7,-2"));
    p.m_btnPrint->click();
    EXPECT_EQ(PrintedNumbers(Printed()), (std::vector<int>{3, 5, 6, 7, 1, 2}));
    EXPECT_EQ(p.m_nPrintCount, 6);

    // Clear drops what the first print sent, so the second comparison starts from nothing.
    printer.Clear();
    p.m_editRange->setText(QStringLiteral("12"));
    p.m_radQuality[kNvPrintDoubleHeight]->click();
    p.m_radAddHeader->click();
    p.m_btnPrint->click();
    // The stream is the preface, the header text, a single print command for logo 12 whose last
    // byte is the chosen size, and the check.
    EXPECT_EQ(Printed(), kPreface + QByteArray("--- Logo 12 ---\n") + Hex("1C 70 0C 02") + kCheck);

    // Back to all, by the radio.
    p.m_radAll->click();
    EXPECT_EQ(p.m_nRange, 0);
}

TEST_F(PrintPageTest, TheRangeEditChoosesSelection)
{
    CPage4Print &p = Page();
    ASSERT_TRUE(p.m_radAll->isChecked());
    // A focus-in on the range edit alone switches to Selection, without any click on the radio.
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(p.m_editRange, &focus);
    EXPECT_TRUE(p.m_radSelection->isChecked());
    EXPECT_EQ(p.m_nRange, 1);
}

TEST_F(PrintPageTest, RefusedSelectionIsToldAndNothingPrints)
{
    CPage4Print &p = Page();
    p.m_radSelection->click();
    p.m_editRange->setText(QStringLiteral("1-300"));
    p.m_btnPrint->click();
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(25)});
    // A refused range sends only the preface, and the page flags a range error.
    EXPECT_EQ(Printed(), kPreface);
    EXPECT_TRUE(p.m_bRangeError);
}

TEST_F(PrintPageTest, CancelInTheDialogStopsPrinting)
{
    WriteLog log;
    log.onWrite = [](int index, const QByteArray &) {
        if (index == 2 + 3) // preface, then the third print command
            ClickInDialogLater(QStringLiteral("cancel"));
    };
    ScopedRecordingLinks links(log);
    Page().m_btnPrint->click();
    // The cancel queued at the fifth write arrives right after the third print command, so exactly
    // logos 1, 2 and 3 print, with no message.
    EXPECT_EQ(PrintedNumbers(Printed()), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(env.m_messages.Texts().isEmpty());
    EXPECT_FALSE(g_Port.m_bConnected);
}

TEST_F(PrintPageTest, AFailedWriteEndsThePrinting)
{
    WriteLog log;
    log.failAt = 2 + 5;
    ScopedRecordingLinks links(log);
    Page().m_btnPrint->click();
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(42)});
    // The two preface writes and five print commands are recorded, counting the failed one;
    // nothing is written after the failure.
    EXPECT_EQ(log.writes.size(), 7);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PrintPageTest, SetLogoValuesSendsTheControlsChoices)
{
    // The FILE port lets the bytes be read back from the output file. The expected command matches
    // the first case of the LogoValues test.
    g_strPort = QStringLiteral("FILE");
    CPage4Print &p = Page();
    p.m_radTopOn->click();
    p.m_editTopNo->setValue(3);
    p.m_comboTopAlign->setCurrentIndex(2);
    p.m_radPowerOn->click();
    p.m_radBottomOff->click();
    p.m_editBottomNo->setValue(2);
    p.m_comboBottomAlign->setCurrentText(QStringLiteral("CENTER"));
    p.m_btnSetLogo->click();
    EXPECT_EQ(env.OutputBytes(), kPreface + Hex("1C 01 30 01 03 06 00 02 01 1C 02 30"));
    EXPECT_TRUE(env.m_messages.Texts().isEmpty());
}

TEST_F(PrintPageTest, TestPrintsTheSampleReceipt)
{
    g_strPort = QStringLiteral("FILE");
    Page().m_btnTest->click();
    const QByteArray out = env.OutputBytes();
    // The receipt is built from the fake clock's local time, so the test can rebuild the same
    // bytes: 2 bytes of kInit plus 1031.
    EXPECT_EQ(out, kInit + SampleReceipt(env.m_clock.LocalNow()));
    EXPECT_EQ(out.size(), 2 + 1031);
}

TEST_F(PrintPageTest, PrintDialogCountsTheLogos)
{
    g_strLogoFiles.m_nJobCount = 3;
    g_strLogoFiles.m_arrPrintRange = QStringList{"4", "6"};
    LogoConnection connection(LogoOperation::Print, g_Port);
    ASSERT_TRUE(connection.Open());
    // Only two entries are in the range, yet the bar's maximum follows the job count of 3, and the
    // status ends at 3/255.
    PrintJob job(connection.Link(), g_strLogoFiles, PrintJob::Range::Selection, 0, false);
    CPrint dialog(job);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Printing"));
    EXPECT_EQ(dialog.m_strStatus->text(), QStringLiteral("Printing..."));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strStatus->text(), QStringLiteral("Printing... 3/255"));
    EXPECT_EQ(dialog.m_Progress->maximum(), 3);
    EXPECT_EQ(dialog.m_Progress->value(), 3);
}

TEST_F(PrintPageTest, KoreanSystemGetsKoreanTexts)
{
    auto korean = SystemLanguage(env, true);
    CPage4Print &p = Page();
    EXPECT_EQ(p.m_radAll->text(), QString::fromUtf8("전체"));
    EXPECT_EQ(p.m_radSelection->text(), QString::fromUtf8("선택"));
    EXPECT_EQ(p.m_grpSize->title(), QString::fromUtf8("크기"));
    EXPECT_EQ(p.m_radQuality[0]->text(), QString::fromUtf8("일반"));
    EXPECT_EQ(p.m_radQuality[1]->text(), QString::fromUtf8("가로 2배"));
    EXPECT_EQ(p.m_radQuality[2]->text(), QString::fromUtf8("세로 2배"));
    EXPECT_EQ(p.m_radQuality[3]->text(), QString::fromUtf8("가로2배 / 세로2배"));
    EXPECT_EQ(p.m_grpHeader->title(), QString::fromUtf8("제목"));
    EXPECT_EQ(p.m_radNoHeader->text(), QString::fromUtf8("제목 없음"));
    EXPECT_EQ(p.m_radAddHeader->text(), QString::fromUtf8("제목 인쇄"));
    EXPECT_EQ(p.m_btnPrint->text(), QString::fromUtf8("인쇄"));
    EXPECT_EQ(p.m_grpPrinter->title(), QString::fromUtf8("프린터 정보"));
    EXPECT_EQ(p.m_lblPrinterName->text(), QString::fromUtf8("프린터 이름"));
    EXPECT_EQ(p.m_lblPortName->text(), QString::fromUtf8("프린터 포트"));
}

} // namespace
