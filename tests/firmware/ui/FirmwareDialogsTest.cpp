#include "firmware/ui/DownLoadDlg.h"
#include "firmware/ui/FirmwareFilePrompt.h"
#include "firmware/ui/PcDownLoad.h"

#include "app/Select.h"
#include "core/AppProfile.h"
#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "ethlink/ethlink.h"
#include "firmware/jobs/BlockDownload.h"
#include "firmware/jobs/FirmwareFile.h"
#include "firmware/protocol/FirmwareImage.h"
#include "ports/Ports.h"
#include "tests/firmware/FirmwareTestSupport.h"
#include "tests/ports/PortTestSupport.h"
#include "tests/support/FakeDevices.h"
#include "widgets/UiLanguage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <chrono>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

class FirmwareDialogTest : public PortTest {
protected:
    FirmwareDialogTest()
    {
        AppProfile().SetProfilePath(m_workDir.File(QStringLiteral("prtool.INI")));
        m_imagePath = m_workDir.File(QStringLiteral("fw.T25"));
        m_image = WriteFirmwareFile(m_imagePath, 31);
        SetFirmwareFilePrompt([this](QWidget *, const QString &filter, QString &path) {
            m_filters << filter;
            path = m_imagePath;
            return true;
        });
        m_out = m_workDir.File(QStringLiteral("out.prn"));
        SetFileNamePrompt([this](QString &name) {
            name = m_out;
            return true;
        });
        g_Port = CPorts();
    }
    ~FirmwareDialogTest() override
    {
        SetFirmwareFilePrompt(nullptr);
        CPcDownLoad::SetCtrlHeldQuery(nullptr);
        g_Port.Close();
        g_Port = CPorts();
    }

    void SerialPort(const PtyPair &pty)
    {
        g_strPort = pty.SlavePath();
        SetLine(g_Port, 115200, 8, 0, 0, 1);
        g_Port.m_byJob = kJobFirmware;
        g_Port.m_bReceiveThread = JobReadsReplies(kJobFirmware, g_nModel);
    }

    QString Profile(const char *section, const char *key) const
    {
        return AppProfile().GetProfileString(QString::fromLatin1(section),
                                             QString::fromLatin1(key));
    }

    QString m_imagePath;
    QByteArray m_image;
    QString m_out;
    QStringList m_filters;
};

// --- CPcDownLoad ------------------------------------------------------------

TEST_F(FirmwareDialogTest, UpdateDialogSendsTheFrameOnAWorkerAndShowsItsProgress)
{
    g_strPort = QStringLiteral("FILE");
    CPcDownLoad dlg(QStringLiteral("PALDO-100 - FILE"));
    EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(kTitleFw20));
    EXPECT_EQ(dlg.m_strPortInfo->text(), QStringLiteral("PALDO-100 - FILE"));
    EXPECT_FALSE(dlg.m_btnDownload->isEnabled());
    EXPECT_EQ(dlg.m_editByteCount->text(), QStringLiteral("0"));
    EXPECT_TRUE(dlg.m_rdoProgram->isChecked());
    EXPECT_FALSE(dlg.m_rdoUnused->isVisibleTo(&dlg));

    dlg.m_btnFileOpen->click();
    EXPECT_EQ(m_filters, QStringList{"Firmware file(*.T25)|*.T25|ALL FILE(*.*)|*.*|"});
    EXPECT_EQ(dlg.m_editPath->text(), m_imagePath);
    ASSERT_TRUE(dlg.m_btnDownload->isEnabled());

    QStringList titles;
    QObject::connect(&dlg, &QWidget::windowTitleChanged, [&](const QString &t) { titles << t; });
    dlg.m_btnDownload->click();
    EXPECT_FALSE(dlg.m_btnDownload->isEnabled());
    EXPECT_FALSE(dlg.m_btnFileOpen->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_btnDownload->isEnabled(); }, 20000));
    EXPECT_TRUE(dlg.m_btnFileOpen->isEnabled());

    const QByteArray frame = BuildDownloadFrame(m_image, *FirmwareAreaByValue(0));
    EXPECT_EQ(ReadFileBytes(m_out), frame);
    EXPECT_EQ(dlg.m_editChecksum->text(), QString::asprintf("%X", FrameChecksum(frame)));
    EXPECT_EQ(dlg.m_editByteCount->text(), QStringLiteral("614410"));
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgUpdateComplete)});
    EXPECT_EQ(Profile("FWDN20", "FOLDER"), m_imagePath);
    EXPECT_EQ(Profile("FWDN20", "FILE"), QStringLiteral("fw.T25"));
    EXPECT_EQ(dlg.m_Progress->maximum(), 614410 + 20480);
    EXPECT_EQ(dlg.m_Progress->value(), 0);
    // Every percent from 0 to 99 in turn, first (the animation ends 20,480 -
    // 19,201 short of the range), then the title alone: a finished update
    // shows no percentage.
    QStringList expected;
    for (int p = 0; p <= 99; ++p)
        expected << QStringLiteral("%1 % - ").arg(p) + QString::fromLatin1(kTitleFw20);
    expected << QString::fromLatin1(kTitleFw20);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(g_Port.m_bConnected, 0);

    // Opened again: the last file is shown, but sent only once chosen again.
    CPcDownLoad again(QString{});
    EXPECT_EQ(again.m_editPath->text(), m_imagePath);
    EXPECT_FALSE(again.m_btnDownload->isEnabled());
    again.m_btnFileOpen->click();
    EXPECT_TRUE(again.m_btnDownload->isEnabled());
}

TEST_F(FirmwareDialogTest, UpdateDialogAsksBeforeEveryAreaButProgram)
{
    struct Case {
        QRadioButton *CPcDownLoad::*button;
        int message;
        int length;
    };
    const Case cases[] = {
        {&CPcDownLoad::m_rdoExtFont, kMsgConfirmExtFontArea, 0x100000},
        {&CPcDownLoad::m_rdoLoader, kMsgConfirmDownloaderArea, 0x14000},
        {&CPcDownLoad::m_rdoBoot, kMsgConfirmBootArea, 0xC000},
    };
    g_strPort = QStringLiteral("FILE");
    for (const Case &c : cases) {
        for (const int answer : {IDNO, IDYES}) {
            QFile::remove(m_out);
            m_messages.Clear();
            m_messages.Answer({answer});
            // A print-to-file port takes its output's name when it opens.
            g_strPort = QStringLiteral("FILE");
            CPcDownLoad dlg(QString{});
            dlg.m_btnFileOpen->click();
            (dlg.*c.button)->click();
            dlg.m_btnDownload->click();
            ASSERT_FALSE(m_messages.Messages().empty());
            EXPECT_EQ(m_messages.Messages()[0].text, MsgText(c.message));
            EXPECT_EQ(m_messages.Messages()[0].buttons, MsgButtons::YesNo);
            // Enter answers No where a wrong Yes leaves a printer that
            // cannot be updated again.
            EXPECT_EQ(m_messages.Messages()[0].defaultNo, c.message != kMsgConfirmExtFontArea);
            if (answer == IDNO) {
                EXPECT_FALSE(QFile::exists(m_out));
                EXPECT_FALSE(dlg.m_btnDownload->isEnabled());
                continue;
            }
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_btnDownload->isEnabled(); }, 20000));
            EXPECT_EQ(ReadFileBytes(m_out).size(), c.length + 10);
        }
    }
}

TEST_F(FirmwareDialogTest, UpdateDialogRefusesFilesItCannotSend)
{
    g_strPort = QStringLiteral("FILE");
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
        QString caption;
        bool downloadEnabled;
    };
    QByteArray wrongMark = m_image;
    wrongMark.replace(kFirmwareMarkOffset, 3, "101");
    const Case cases[] = {
        {"short", m_image.left(2097151), QStringLiteral("FileSize (2097151 bytes) Error!"),
         QStringLiteral("Error"), false},
        {"wrong mark", wrongMark, QStringLiteral("Wrong File!"), QStringLiteral("Error"), true},
    };
    for (const Case &c : cases) {
        m_messages.Clear();
        WriteFileBytes(m_imagePath, c.bytes);
        CPcDownLoad dlg(QString{});
        dlg.m_btnFileOpen->click();
        dlg.m_btnDownload->click();
        ASSERT_EQ(m_messages.Messages().size(), 1u) << c.name;
        EXPECT_EQ(m_messages.Messages()[0].text, c.text) << c.name;
        EXPECT_EQ(m_messages.Messages()[0].caption, c.caption) << c.name;
        EXPECT_EQ(dlg.m_btnDownload->isEnabled(), c.downloadEnabled) << c.name;
        EXPECT_TRUE(dlg.m_btnFileOpen->isEnabled());
        EXPECT_EQ(g_Port.m_bConnected, 0);
    }
    m_messages.Clear();
    QFile::remove(m_imagePath);
    CPcDownLoad dlg(QString{});
    dlg.m_btnFileOpen->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("ERROR : File Open")});
    dlg.m_btnDownload->click();
    EXPECT_EQ(m_messages.Texts().last(), QStringLiteral("ERROR : File Open"));
    EXPECT_TRUE(dlg.m_btnDownload->isEnabled());
}

TEST_F(FirmwareDialogTest, CtrlAtOpeningKeepsTheBootAreaOutOfReach)
{
    for (const bool held : {true, false}) {
        CPcDownLoad::SetCtrlHeldQuery([held] { return held; });
        CPcDownLoad dlg(QString{});
        EXPECT_EQ(dlg.m_rdoBoot->isEnabled(), !held);
        EXPECT_TRUE(dlg.m_rdoExtFont->isEnabled());
    }
}

TEST_F(FirmwareDialogTest, KoreanCaptions)
{
    WriteFileBytes(m_workDir.File(QStringLiteral("locale")), "LANG=ko_KR.UTF-8\n");
    {
        ScopedEnv korean("PRTOOL_SYSTEM_LOCALE_FILE", m_workDir.File(QStringLiteral("locale")));
        InstallUiLanguage();
        CPcDownLoad update(QString{});
        EXPECT_EQ(update.m_rdoProgram->text(), QString::fromUtf8("프로그램 영역"));
        EXPECT_EQ(update.m_rdoBoot->text(), QString::fromUtf8("부트 영역"));
        EXPECT_EQ(update.m_rdoLoader->text(), QString::fromUtf8("다운로드 영역"));
        EXPECT_EQ(update.m_rdoExtFont->text(), QString::fromUtf8("확장 폰트 영역"));
        EXPECT_EQ(update.m_btnDownload->text(), QString::fromUtf8("다운로드"));
        CDownLoadDlg older(QString{});
        EXPECT_EQ(older.m_rdoProgram->text(), QString::fromUtf8("&1.프로그램"));
        EXPECT_EQ(BlockStallQuestion(BlockStall::Silent).left(9),
                  QString::fromUtf8("프린터가 10초 "));
    }
    ScopedEnv english("PRTOOL_SYSTEM_LOCALE_FILE", QStringLiteral("/nonexistent"));
    InstallUiLanguage();
    CPcDownLoad update(QString{});
    EXPECT_EQ(update.m_rdoProgram->text(), QStringLiteral("Program Area"));
    CDownLoadDlg older(QString{});
    EXPECT_EQ(older.m_rdoExtFont->text(), QStringLiteral("&2.Ext Font"));
}

// The progress in the title is whole at the dialog's default size, in both
// languages: a window manager writes the title in a bold face of the system's
// font beside the window's icon and three buttons, and cuts what does not
// fit.
TEST_F(FirmwareDialogTest, ProgressTitleFitsTheDefaultSize)
{
    for (const char *locale : {"LANG=en_US.UTF-8\n", "LANG=ko_KR.UTF-8\n"}) {
        SCOPED_TRACE(locale);
        g_Port = CPorts();
        g_strPort = QStringLiteral("FILE");
        WriteFileBytes(m_workDir.File(QStringLiteral("locale")), locale);
        ScopedEnv system("PRTOOL_SYSTEM_LOCALE_FILE", m_workDir.File(QStringLiteral("locale")));
        InstallUiLanguage();
        CPcDownLoad dlg(QStringLiteral("PALDO-100 - FILE"));
        dlg.show();
        QFont bold = QApplication::font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int decorations = 4 * (metrics.height() + 8);
        const auto fits = [&](const QString &title) {
            return metrics.horizontalAdvance(title) + decorations <= dlg.width();
        };
        EXPECT_TRUE(fits(CPcDownLoad::PercentTitle(dlg.m_strTitle, 100))) << dlg.width();

        QStringList titles;
        QObject::connect(&dlg, &QWidget::windowTitleChanged,
                         [&](const QString &t) { titles << t; });
        dlg.m_btnFileOpen->click();
        dlg.m_btnDownload->click();
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Sending(); }, 20000));
        ASSERT_EQ(titles.size(), 101) << m_messages.Texts().join('|').toStdString();
        for (const QString &title : titles)
            EXPECT_TRUE(fits(title)) << title.toStdString() << " in " << dlg.width();
        EXPECT_EQ(titles[50], QStringLiteral("50 % - ") + QString::fromLatin1(kTitleFw20));
        EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(kTitleFw20));
        m_messages.Clear();
    }
    InstallUiLanguage();
}

TEST_F(FirmwareDialogTest, UpdateDialogOverTheNetworkRepaintsEveryStep)
{
    TcpSink sink;
    EthSetTarget(nullptr, "test", "127.0.0.1", sink.Port());
    g_strPort = QStringLiteral("ETHERNET_II");
    m_messages.Answer({IDYES});
    CPcDownLoad dlg(QString{});
    dlg.m_btnFileOpen->click();
    dlg.m_rdoBoot->click();
    // Every step repaints the bar: its value is seen each time.
    std::vector<int> values;
    QObject::connect(dlg.m_Progress, &QProgressBar::valueChanged,
                     [&](int v) { values.push_back(v); });
    dlg.m_btnDownload->click();
    // Sent on a worker: the click returns at once, the window goes on.
    EXPECT_TRUE(dlg.Sending());
    ASSERT_TRUE(PumpUntil([&] { return !dlg.Sending(); }, 20000));
    EXPECT_TRUE(dlg.m_btnDownload->isEnabled());
    EXPECT_EQ(sink.Wait(), BuildDownloadFrame(m_image, *FirmwareAreaByValue(4)));
    // 13 writes and the animation's steps up to the bar's end, then 0.
    ASSERT_GE(values.size(), 1u + 13u + 200u);
    EXPECT_EQ(values[0], 0); // the bar starts over
    EXPECT_EQ(values[1], 4096);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end() - 1));
    EXPECT_EQ(values.back(), 0);
    EXPECT_EQ(values[values.size() - 2], dlg.m_Progress->maximum());
    EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(kTitleFw20));
    EXPECT_EQ(dlg.m_editByteCount->text(), QStringLiteral("49162"));
    EXPECT_EQ(m_messages.Texts().last(), MsgText(kMsgUpdateComplete));
}

// EXIT (or the close box, which is the same) while a frame goes out: the
// user is asked; No goes on to the end, Yes stops and says what the printer
// holds.
TEST_F(FirmwareDialogTest, UpdateDialogAsksBeforeExitStopsADownload)
{
    enum class Phase { SerialBlocked, NetworkSending, NetworkWaiting };
    struct Case {
        const char *name;
        Phase phase;
        int answer;
        const char *told; // in the text after Yes
    };
    const Case cases[] = {
        {"serial write blocked, yes", Phase::SerialBlocked, IDYES, "bytes went out"},
        {"serial write blocked, no", Phase::SerialBlocked, IDNO, nullptr},
        // The network download runs on a worker as well: a printer that
        // holds it back is asked about in the test after the next.

    };
    RealPeriodClock clock; // the serial write's no-progress limit stays long
    for (const Case &c : cases) {
        m_messages.Clear();
        m_messages.Answer({IDYES, c.answer}); // the boot area's confirmation first
        PtyPair pty;                          // nobody reads: the line fills up and stays full
        std::unique_ptr<TcpSink> sink;
        if (c.phase == Phase::SerialBlocked) {
            SerialPort(pty);
        } else {
            sink = std::make_unique<TcpSink>();
            EthSetTarget(nullptr, "test", "127.0.0.1", sink->Port());
            g_strPort = QStringLiteral("ETHERNET_II");
        }
        CPcDownLoad dlg(QString{});
        dlg.m_btnFileOpen->click();
        dlg.m_rdoBoot->click();
        const QByteArray frame = BuildDownloadFrame(m_image, *FirmwareAreaByValue(4));
        bool clicked = false;
        const auto exitOnce = [&] {
            if (!clicked) {
                clicked = true;
                QTimer::singleShot(0, dlg.m_btnExit, &QPushButton::click);
            }
        };
        QObject::connect(dlg.m_Progress, &QProgressBar::valueChanged, [&](int v) {
            if (c.phase == Phase::NetworkSending && v > 0)
                exitOnce();
            if (c.phase == Phase::NetworkWaiting && v > frame.size())
                exitOnce();
        });
        dlg.show();
        dlg.m_btnDownload->click();
        if (c.phase != Phase::SerialBlocked)
            PumpUntil([&] { return m_messages.Messages().size() >= 2 || !dlg.Sending(); }, 20000);
        if (c.phase == Phase::SerialBlocked) {
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_Progress->value() > 0; }, 5000)) << c.name;
            // Only EXIT and the close box are left while it sends.
            EXPECT_FALSE(dlg.m_btnFileOpen->isEnabled()) << c.name;
            EXPECT_FALSE(dlg.m_rdoProgram->isEnabled()) << c.name;
            dlg.close();
        }
        const std::vector<MessageRequest> asked = m_messages.Messages();
        ASSERT_GE(asked.size(), 2u) << c.name;
        EXPECT_EQ(asked[1].text, FrameStopQuestion()) << c.name;
        EXPECT_TRUE(asked[1].defaultNo) << c.name;
        if (c.answer == IDYES) {
            EXPECT_FALSE(dlg.Sending()) << c.name;
            EXPECT_FALSE(dlg.isVisible()) << c.name;
            EXPECT_EQ(dlg.result(), QDialog::Rejected) << c.name;
            ASSERT_EQ(m_messages.Texts().size(), 3) << c.name;
            EXPECT_TRUE(m_messages.Texts()[2].contains(QLatin1String(c.told)))
                << m_messages.Texts()[2].toStdString();
            EXPECT_FALSE(m_messages.Texts().contains(MsgText(kMsgUpdateComplete))) << c.name;
            EXPECT_EQ(g_Port.m_bConnected, 0) << c.name;
            if (sink) {
                const QByteArray got = sink->Wait();
                EXPECT_EQ(got, frame.left(got.size())) << c.name;
                EXPECT_EQ(got.size() == frame.size(), c.phase == Phase::NetworkWaiting) << c.name;
            }
            continue;
        }
        // No: the download goes on to its end.
        std::thread reader;
        if (c.phase == Phase::SerialBlocked) {
            EXPECT_TRUE(dlg.Sending()) << c.name;
            EXPECT_TRUE(dlg.isVisible()) << c.name;
            reader = std::thread([&] { pty.ReadMaster(1 << 20, 1000); });
        }
        EXPECT_TRUE(PumpUntil([&] { return !dlg.Sending(); }, 20000)) << c.name;
        if (reader.joinable())
            reader.join();
        EXPECT_EQ(m_messages.Texts().last(), MsgText(kMsgUpdateComplete)) << c.name;
        EXPECT_TRUE(dlg.isVisible()) << c.name;
        if (sink) {
            EXPECT_EQ(sink->Wait(), frame) << c.name;
        }
        EXPECT_EQ(g_Port.m_bConnected, 0) << c.name;
    }
}

TEST_F(FirmwareDialogTest, UpdateDialogOffersFileOpenAfterAFailedNetworkDownload)
{
    int port = 0;
    {
        TcpSink closed; // nobody listens any more
        port = closed.Port();
    }
    EthSetTarget(nullptr, "test", "127.0.0.1", port);
    g_strPort = QStringLiteral("ETHERNET_II");
    CPcDownLoad dlg(QString{});
    dlg.m_btnFileOpen->click();
    dlg.m_btnDownload->click();
    ASSERT_TRUE(PumpUntil([&] { return !dlg.Sending(); }, 20000));
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgPrinterCheck)});
    EXPECT_TRUE(dlg.m_btnFileOpen->isEnabled());
    EXPECT_FALSE(dlg.m_btnDownload->isEnabled());
    EXPECT_TRUE(dlg.m_rdoProgram->isEnabled());
    // The way out: the file chosen again.
    dlg.m_btnFileOpen->click();
    EXPECT_TRUE(dlg.m_btnDownload->isEnabled());
}

// A network printer that stops taking bytes holds the send for seconds: the
// window keeps answering all along and EXIT is asked at once. Yes ends the
// download within a moment without a word of completion; No goes on, and
// once the printer reads again the update completes.
TEST_F(FirmwareDialogTest, UpdateDialogKeepsAnsweringWhileANetworkPrinterTakesNothing)
{
    for (const int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        m_messages.Clear();
        int port = 0;
        const int listener = ListenOnLoopback(4096, &port);
        ASSERT_GE(listener, 0);
        EthSetTarget(nullptr, "test", "127.0.0.1", port);
        g_strPort = QStringLiteral("ETHERNET_II");
        RealPeriodClock clock; // the printer's silence is measured in real time
        // The close waits for the printer as it would in the field.
        ScopedEnv closeWait("PRTOOL_ETH_CLOSE_TIMEOUT_MS", "10000");
        m_messages.Answer({answer});

        CPcDownLoad dlg(QString{});
        dlg.m_btnFileOpen->click();
        dlg.show();
        using Steady = std::chrono::steady_clock;
        auto last = Steady::now();
        Steady::duration longest{};
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Steady::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticker.start(10);
        dlg.m_btnDownload->click();
        const int printer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(printer, 0);
        // Long enough for the socket buffers to fill and the writes to block.
        PumpUntil([] { return false; }, 1500);
        ASSERT_TRUE(dlg.Sending());
        const auto exitAt = Steady::now();
        QTimer::singleShot(0, dlg.m_btnExit, &QPushButton::click);
        if (answer == IDYES) {
            ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 5000));
            EXPECT_LT(Steady::now() - exitAt, std::chrono::seconds(1));
            RecordProperty("exit_to_closed_ms",
                           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                Steady::now() - exitAt)
                                                .count()));
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !m_messages.Texts().isEmpty(); }, 1000));
            // The printer takes bytes again.
            QByteArray got;
            std::thread reader([&] {
                char chunk[65536];
                for (;;) {
                    const ssize_t n = ::recv(printer, chunk, sizeof chunk, 0);
                    if (n <= 0)
                        break;
                    got.append(chunk, static_cast<int>(n));
                }
            });
            EXPECT_TRUE(PumpUntil([&] { return !dlg.Sending(); }, 30000));
            ::shutdown(printer, SHUT_RDWR);
            reader.join();
            EXPECT_EQ(got.size(), 614410);
            EXPECT_TRUE(dlg.isVisible());
        }
        ticker.stop();
        EXPECT_LT(longest, std::chrono::milliseconds(250));
        RecordProperty(answer == IDYES ? "longest_event_loop_gap_ms"
                                       : "longest_event_loop_gap_ms_no",
                       static_cast<int>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
        ASSERT_GE(m_messages.Texts().size(), 2);
        EXPECT_EQ(m_messages.Texts()[0], FrameStopQuestion());
        if (answer == IDYES) {
            // Whether the writes or the close were waiting, the text tells how
            // far the frame got.
            EXPECT_TRUE(m_messages.Texts()[1].contains(QLatin1String("614410")))
                << m_messages.Texts()[1].toStdString();
            EXPECT_FALSE(m_messages.Texts().contains(MsgText(kMsgUpdateComplete)));
        } else {
            EXPECT_EQ(m_messages.Texts().last(), MsgText(kMsgUpdateComplete));
        }
        EXPECT_FALSE(dlg.Sending());
        ::close(printer);
        ::close(listener);
    }
}

// --- CDownLoadDlg -----------------------------------------------------------

TEST_F(FirmwareDialogTest, OlderDialogWritesTheBootAreaOnTheLoadersAnswers)
{
    RealPeriodClock clock;
    g_nModel = kModelTamro10;
    PtyPair pty;
    PtyLoader loader(pty.Master(),
                     [](int n) { return n % 4 == 3 ? BlockAnswer::Nak : BlockAnswer::Ack; });
    SerialPort(pty);
    CDownLoadDlg dlg(QStringLiteral("TAMRO10 - COM1"));
    EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(kTitleFw15));
    EXPECT_FALSE(dlg.m_rdoExtFont->isEnabled());
    EXPECT_TRUE(dlg.m_rdoProgram->isChecked());
    dlg.m_btnOpen->click();
    EXPECT_EQ(m_filters, QStringList{"BINARY(*.bin)|*.bin|ALL FILE(*.*)|*.*|"});
    EXPECT_EQ(dlg.m_editName->text(), QStringLiteral("fw.T25"));
    dlg.m_rdoBoot->click();
    QStringList titles;
    QObject::connect(&dlg, &QWidget::windowTitleChanged, [&](const QString &t) { titles << t; });
    dlg.show();
    dlg.m_btnOk->click();
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return dlg.result() == QDialog::Accepted; }, 20000));
    loader.Stop();
    EXPECT_EQ(RegionOfBlocks(loader.Blocks()), m_image.mid(0x1F0000, 0x10000));
    EXPECT_EQ(loader.BadSums(), 0);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)});
    ASSERT_GE(titles.size(), 7 + 128);
    EXPECT_EQ(titles.mid(0, 7),
              (QStringList{"Erasing...", "Erasing....", "Erasing.....", "Erasing......",
                           "Erasing.......", "Erasing........", "Erasing........."}));
    EXPECT_EQ(titles[7], QStringLiteral("Writing...(1F0200)"));
    EXPECT_EQ(titles.last(), QStringLiteral("Writing...(200000)"));
    EXPECT_EQ(Profile("FWDN15", "FOLDER"), m_imagePath);
    EXPECT_EQ(Profile("FWDN15", "FILE"), QStringLiteral("fw.T25"));
    EXPECT_EQ(g_Port.m_bConnected, 0);
}

TEST_F(FirmwareDialogTest, OlderDialogAsksWhenThePrinterFallsSilent)
{
    ShortenedClock clock(50); // a 10 s silence is 200 ms
    g_nModel = kModelTamro10;
    PtyPair pty;
    PtyLoader loader(pty.Master(),
                     [](int n) { return n >= 3 ? BlockAnswer::Silent : BlockAnswer::Ack; });
    SerialPort(pty);
    m_messages.Answer({IDYES, IDNO});
    CDownLoadDlg dlg(QString{});
    dlg.m_btnOpen->click();
    dlg.show();
    dlg.m_btnOk->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_btnOk->isEnabled(); }, 20000));
    const QString question = BlockStallQuestion(BlockStall::Silent);
    EXPECT_EQ(m_messages.Texts(), (QStringList{question, question}));
    // Block 3 went out, then once more after the first Yes.
    ASSERT_TRUE(PumpUntil([&] { return loader.Blocks().size() >= 5u; }, 2000));
    const std::vector<QByteArray> blocks = loader.Blocks();
    EXPECT_EQ(blocks[3], blocks[4]);
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Download(), nullptr);
    EXPECT_EQ(g_Port.m_bConnected, 0);
}

// The printer answers late: the dialog says COMPLETED only when the loader
// wrote every block of the area, in order.
TEST_F(FirmwareDialogTest, OlderDialogNeverLeavesAHole)
{
    struct Case {
        const char *name;
        std::function<BlockAnswer(int n)> answer; // n: blocks read, the erase block is 0
        bool lateAckDuringQuestion;
    };
    const Case cases[] = {
        {"late ack during the question, then a nak",
         [](int n) {
             return n == 5 ? BlockAnswer::Silent : n == 9 ? BlockAnswer::Nak : BlockAnswer::Ack;
         },
         true},
        {"ack of the last block during the question",
         [](int n) { return n == 128 ? BlockAnswer::Silent : BlockAnswer::Ack; }, true},
        {"a refusal now and then",
         [](int n) { return n % 7 == 6 ? BlockAnswer::Nak : BlockAnswer::Ack; }, false},
    };
    ShortenedClock clock(50); // a 10 s silence is 200 ms
    g_nModel = kModelTamro10;
    for (const Case &c : cases) {
        m_messages.Clear();
        PtyPair pty;
        PtyLoader loader(pty.Master(), c.answer);
        SerialPort(pty);
        m_messages.OnMessage([&](const MessageRequest &request) {
            if (request.text != BlockStallQuestion(BlockStall::Silent))
                return;
            // The printer's answer arrives while the question is open, and
            // the event loop hands it to the dialog at once.
            if (c.lateAckDuringQuestion) {
                pty.WriteMaster(QByteArray::fromHex("1006"));
                EXPECT_TRUE(PumpUntil([] { return !g_Port.m_QueueRead.IsEmpty(); }, 2000));
            }
        });
        m_messages.Answer({IDYES});
        CDownLoadDlg dlg(QString{});
        dlg.m_btnOpen->click();
        dlg.m_rdoBoot->click();
        dlg.show();
        dlg.m_btnOk->click();
        ASSERT_TRUE(PumpUntil([&] { return dlg.result() == QDialog::Accepted; }, 20000)) << c.name;
        loader.Stop();
        m_messages.OnMessage(nullptr);
        EXPECT_EQ(loader.Flash(0x1F0000, 0x200000), m_image.mid(0x1F0000, 0x10000)) << c.name;
        EXPECT_TRUE(WrittenInOrder(loader.Writes(), 0x1F0000, 0x200000)) << c.name;
        EXPECT_EQ(m_messages.Texts().last(), MsgText(kMsgCompleted)) << c.name;
        EXPECT_EQ(m_messages.Texts().count(MsgText(kMsgCompleted)), 1) << c.name;
        EXPECT_EQ(m_messages.Texts().contains(BlockStallQuestion(BlockStall::Silent)),
                  c.lateAckDuringQuestion)
            << c.name;
        EXPECT_EQ(g_Port.m_bConnected, 0) << c.name;
    }
}

// Printers that answer at a distance from the block they answer, or only
// babble: the dialog says COMPLETED only for the one that answers each block
// once, and says why it stopped otherwise.
TEST_F(FirmwareDialogTest, OlderDialogFarEnds)
{
    constexpr int kScale = 5; // the silence is 2 s, late replies are looked for 200 ms
    ShortenedClock clock(kScale);
    g_nModel = kModelTamro10;
    for (const FarEnd &end : FarEnds()) {
        m_messages.Clear();
        PtyPair pty;
        PtyLoader loader(pty.Master(), end.turn, end.statusEveryMs / kScale);
        SerialPort(pty);
        m_messages.Answer({IDNO}); // to the silence question
        CDownLoadDlg dlg(QString{});
        dlg.m_btnOpen->click();
        dlg.m_rdoBoot->click();
        dlg.show();
        dlg.m_btnOk->click();
        ASSERT_TRUE(PumpUntil([&] { return dlg.Download() == nullptr; }, 20000)) << end.name;
        loader.Stop();
        EXPECT_EQ(g_Port.m_bConnected, 0) << end.name;
        const QByteArray flash = loader.Flash(0x1F0000, 0x200000);
        const QStringList texts = m_messages.Texts();
        switch (end.outcome) {
        case FarEnd::Outcome::Completed:
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << end.name;
            EXPECT_EQ(flash, m_image.mid(0x1F0000, 0x10000)) << end.name;
            EXPECT_EQ(texts, QStringList{MsgText(kMsgCompleted)}) << end.name;
            continue;
        case FarEnd::Outcome::Mismatch:
            EXPECT_EQ(texts, QStringList{BlockMismatchText(*BlockAreaByValue(2))}) << end.name;
            if (end.spoilt != 0) {
                EXPECT_EQ(flash.mid(end.spoilt - 0x1F0000, 512), QByteArray(512, '\xFF'))
                    << end.name;
            }
            break;
        case FarEnd::Outcome::Silent:
            // Its status bytes came more often than the silence limit, and
            // the silence was still seen; No stopped without sending again.
            EXPECT_EQ(texts, QStringList{BlockStallQuestion(BlockStall::Silent)}) << end.name;
            EXPECT_GE(loader.StatusBytes(), 1) << end.name;
            EXPECT_EQ(loader.Count(), 1) << end.name; // the erase block only
            break;
        }
        // Still open, ready for another try.
        EXPECT_NE(dlg.result(), QDialog::Accepted) << end.name;
        EXPECT_TRUE(dlg.isVisible()) << end.name;
        EXPECT_TRUE(dlg.m_btnOk->isEnabled()) << end.name;
    }
}

// EXIT (or the close box) while the older download runs, during the erase
// wait and while the blocks go out: asked first; No goes on, Yes stops,
// sends nothing more and says what the printer holds.
TEST_F(FirmwareDialogTest, OlderDialogAsksBeforeExitStopsADownload)
{
    struct Case {
        const char *name;
        bool duringErase;
        int answer;
    };
    const Case cases[] = {
        {"erase wait, yes", true, IDYES},
        {"erase wait, no", true, IDNO},
        {"writing, yes", false, IDYES},
        {"writing, no", false, IDNO},
    };
    ShortenedClock clock(50);
    g_nModel = kModelTamro10;
    for (const Case &c : cases) {
        m_messages.Clear();
        PtyPair pty;
        PtyLoader loader(pty.Master(), [](int) { return BlockAnswer::Ack; });
        SerialPort(pty);
        m_messages.Answer({c.answer});
        CDownLoadDlg dlg(QString{});
        dlg.m_btnOpen->click();
        dlg.m_rdoBoot->click();
        dlg.show();
        if (c.duringErase)
            QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
        dlg.m_btnOk->click();
        if (!c.duringErase) {
            ASSERT_TRUE(PumpUntil([&] { return loader.Count() >= 20; }, 10000)) << c.name;
            EXPECT_FALSE(dlg.m_btnOpen->isEnabled()) << c.name;
            dlg.m_btnCancel->click();
        }
        ASSERT_FALSE(m_messages.Messages().empty()) << c.name;
        EXPECT_EQ(m_messages.Messages()[0].text, BlockStopQuestion()) << c.name;
        EXPECT_TRUE(m_messages.Messages()[0].defaultNo) << c.name;
        if (c.answer == IDNO) {
            ASSERT_TRUE(PumpUntil([&] { return dlg.result() == QDialog::Accepted; }, 20000))
                << c.name;
            loader.Stop();
            EXPECT_EQ(loader.Flash(0x1F0000, 0x200000), m_image.mid(0x1F0000, 0x10000));
            EXPECT_EQ(m_messages.Texts().last(), MsgText(kMsgCompleted)) << c.name;
            continue;
        }
        EXPECT_EQ(dlg.result(), QDialog::Rejected) << c.name;
        EXPECT_FALSE(dlg.isVisible()) << c.name;
        EXPECT_EQ(dlg.Download(), nullptr) << c.name;
        EXPECT_EQ(g_Port.m_bConnected, 0) << c.name;
        const int count = loader.Count();
        PumpUntil([] { return false; }, 300);
        loader.Stop();
        EXPECT_EQ(loader.Count(), count) << c.name; // nothing more went out
        ASSERT_EQ(m_messages.Texts().size(), 2) << c.name;
        EXPECT_TRUE(m_messages.Texts()[1].contains(QStringLiteral("boot area"))) << c.name;
        EXPECT_FALSE(m_messages.Texts().contains(MsgText(kMsgCompleted))) << c.name;
        if (c.duringErase) {
            EXPECT_LE(count, 1) << c.name; // the erase block at most
        }
    }
}

// A parallel printer that stops taking the blocks: the window keeps
// answering while a block waits to go out, and EXIT's Yes ends the wait.
TEST_F(FirmwareDialogTest, OlderDialogExitWhileAParallelPrinterTakesNothing)
{
    ShortenedClock clock(10); // the no-progress limit is 3 s
    g_nModel = kModelTamro10;
    FakeDeviceTree tree;
    PtyPair pty; // nobody reads: the line fills up and stays full
    tree.AddDevLink(QStringLiteral("lp0"), pty.SlavePath());
    g_strPort = QStringLiteral("LPT1");
    m_messages.Answer({IDYES});
    CDownLoadDlg dlg(QString{});
    dlg.m_btnOpen->click();
    dlg.m_rdoBoot->click();
    dlg.show();
    // Pressed once the line is full and a block waits: the bar has moved
    // past the erase block and then stands still.
    QTimer watch;
    int last = -1;
    int still = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int value = dlg.m_Progress->value();
        still = value == last && value > 0x1F0000 ? still + 1 : 0;
        last = value;
        if (still == 3) {
            watch.stop();
            dlg.m_btnCancel->click();
        }
    });
    watch.start(10);
    dlg.m_btnOk->click(); // the blocks go out back to back inside
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    ASSERT_EQ(m_messages.Texts().size(), 2);
    EXPECT_EQ(m_messages.Texts()[0], BlockStopQuestion());
    EXPECT_TRUE(m_messages.Texts()[1].contains(QStringLiteral("boot area")));
    EXPECT_EQ(g_Port.m_bConnected, 0);
    const QByteArray stream = pty.DrainMaster();
    EXPECT_GT(stream.size(), 10);
    EXPECT_LT(stream.size(), 10 + 128 * 522);
}

TEST_F(FirmwareDialogTest, OlderDialogPortChoice)
{
    // No answer can come over USB or the network: refused at OK.
    for (const char *port : {"USB", "ETHERNET_II"}) {
        m_messages.Clear();
        g_strPort = QString::fromLatin1(port);
        CDownLoadDlg dlg(QString{});
        dlg.m_btnOpen->click();
        dlg.m_btnOk->click();
        EXPECT_EQ(m_messages.Texts(), QStringList{NoReplyPortText()}) << port;
        EXPECT_TRUE(dlg.m_btnOk->isEnabled());
        EXPECT_EQ(g_Port.m_bConnected, 0);
    }
    // A file gets the blocks back to back.
    m_messages.Clear();
    FakeClock fake;
    g_strPort = QStringLiteral("FILE");
    CDownLoadDlg dlg(QString{});
    dlg.m_btnOpen->click();
    dlg.m_rdoFont->click();
    dlg.m_btnOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QByteArray stream = ReadFileBytes(m_out);
    EXPECT_EQ(stream.size(), 10 + 256 * 522);
    EXPECT_EQ(stream.left(10), QByteArray::fromHex("40f21c1e000000000000"));
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgCompleted)});
}

// --- The menu ---------------------------------------------------------------

TEST_F(FirmwareDialogTest, MenuOpensTheDialogTheModelCallsFor)
{
    struct Case {
        int model;
        const char *dialog;
    };
    for (const Case &c : {Case{kModelTamro10, "CDownLoadDlg"}, Case{kModelPaldo100, "CPcDownLoad"},
                          Case{1, "CPcDownLoad"}}) {
        g_nModel = c.model;
        g_strPort = QStringLiteral("FILE");
        CSelect menu;
        QString opened;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal) {
                opened = modal->objectName();
                // A port left open by the job is closed by the menu.
                g_Port.Open();
                static_cast<QDialog *>(modal)->reject();
            }
        });
        menu.m_btnFirmware->click();
        EXPECT_EQ(opened, QString::fromLatin1(c.dialog)) << c.model;
        EXPECT_EQ(g_Port.m_byJob, kJobFirmware);
        EXPECT_EQ(g_Port.m_bReceiveThread, c.model == kModelTamro10);
        EXPECT_EQ(g_Port.m_bConnected, 0);
    }
}

} // namespace
