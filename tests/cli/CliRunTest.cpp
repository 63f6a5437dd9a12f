// prtool-cli's commands run in the test process against print-to-file, fake
// device trees and a loopback network printer: the bytes each command sends,
// the profile it writes, and how it reports failures.

#include "cli/CliOptions.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/ports/PortTestSupport.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/LargeImages.h"
#include "tests/usersetup/FakeSetupPrinter.h"
#include "logo/jobs/LogoCommands.h"
#include "logo/jobs/LogoList.h"
#include "logo/protocol/Bmp2NV.h"
#include "core/MsgCatalog.h"
#include "ports/Delivery.h"
#include "ports/Ports.h"
#include "cli/RasterPicture.h"
#include "core/AppProfile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Bytes the runs are compared against; kErase is exactly what logo erase writes to a file port, as
// the case table below checks.
const QByteArray kInit = Hex("1B 40");
const QByteArray kCheckInit = Hex("1D 49 01 1B 40");
const QByteArray kErase = Hex("1C 71 01 00 00 00 00");

// Each test gets a fresh CliHarness: Run gives status, out and err, while m_messages collects the
// message boxes and m_clock the recorded pauses.
class CliRunTest : public ::testing::Test {
protected:
    CliHarness cli;

    // The image block convert writes for one image, with the same options.
    QByteArray BlockOf(const QString &image, QStringList options = {})
    {
        // A new name on each call (block-1.bin, block-2.bin, ...) keeps earlier blocks from being
        // overwritten within one test.
        const QString out = cli.File(QStringLiteral("block-%1.bin").arg(++m_blocks));
        // The line becomes convert IMAGE OPTIONS --block FILE, so the block is made with the same
        // options an upload would get.
        options.prepend(image);
        options.prepend(QStringLiteral("convert"));
        options << QStringLiteral("--block") << out;
        const auto result = cli.Run(options);
        EXPECT_EQ(result.status, kExitOk) << result.err.toStdString();
        return ReadFileBytes(out);
    }

    int m_blocks = 0;
};

TEST_F(CliRunTest, UploadNumbersTheImagesInTheOrderGivenAndWritesTheProfile)
{
    const QString tall = cli.Image(QStringLiteral("tall.png"), 8, 16, 4);
    const QString wide = cli.Image(QStringLiteral("wide.png"), 16, 8);
    // An earlier, longer list in the profile.
    for (int k = 1; k <= 3; ++k)
        AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile%1").arg(k),
                                        QStringLiteral("/old/%1.png").arg(k));
    const QByteArray tallBlock = BlockOf(tall);
    const QByteArray wideBlock = BlockOf(wide);
    // The block header gives width and height in units of 8 dots, low byte first: 8 x 16 dots give
    // 01 00 02 00, followed by 1 x 16 = 16 raster bytes.
    ASSERT_EQ(tallBlock, Hex("01 00 02 00") + Hex("F0 F0").repeated(8));
    // The pauses from the two convert runs are cleared, so only the upload's are compared.
    cli.m_clock.ClearRecords();

    // A relative and an absolute image name are mixed to check how each is stored in the profile.
    const auto result = cli.Run({"--port", "FILE:out.prn", "logo", "upload", "tall.png", wide});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    // Print to file: no printer check; the define, the blocks in order, ESC @.
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")),
              Hex("1C 71 02") + tallBlock + wideBlock + kInit);
    // The upload's pacing as recorded by the clock: one pause of 500 ms, then five of 10 ms.
    EXPECT_EQ(cli.m_clock.Pauses(), (std::vector<int>{500, 10, 10, 10, 10, 10}));
    // The wizard's list: keys 1..n, absolute paths, the old key 3 gone.
    EXPECT_EQ(cli.Profile(1), QFileInfo(tall).absoluteFilePath());
    EXPECT_EQ(cli.Profile(2), wide);
    // Writing the new list removes keys beyond its count, here the old Logofile3.
    EXPECT_FALSE(ReadFileBytes(AppProfile().ProfilePath()).contains("Logofile3"));
    // Standard output lists each number, right-aligned to three columns, with the path as given.
    EXPECT_EQ(result.out, QStringLiteral("  1 %1\n  2 %2\n").arg(tall, wide));
    // The job ends with one message box, message 21.
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{MsgText(21)});
}

TEST_F(CliRunTest, UploadOptionsApplyToEveryImage)
{
    const QString a = cli.Image(QStringLiteral("a.png"), 104, 8, 2);
    const QString b = cli.Image(QStringLiteral("b.png"), 16, 8, 3);
    const QStringList options{"--threshold", "40", "--center"};
    // The expected blocks come from convert with --center, while the upload is given --center-all;
    // the two must match byte for byte.
    const QByteArray expected = Hex("1C 71 02") + BlockOf(a, options) + BlockOf(b, options) + kInit;
    // Centred within 512: a 104-dot image gets 208 white columns (x = 39).
    EXPECT_EQ(expected.mid(3, 4), Hex("27 00 01 00"));

    const auto result = cli.Run(
        {"--port", "FILE:out.prn", "logo", "upload", "--center-all", "--threshold", "40", a, b});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")), expected);
}

TEST_F(CliRunTest, UploadRefusalsSendNothingAndKeepTheProfile)
{
    // The profile is pinned to a file in the work folder so its bytes can be compared before and
    // after each refusal.
    AppProfile().SetProfilePath(cli.File(QStringLiteral("prtool.INI")));
    AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile1"),
                                    QStringLiteral("/kept.png"));
    const QByteArray profile = ReadFileBytes(AppProfile().ProfilePath());
    // A file with a .png name but no picture in it.
    WriteFileBytes(cli.File(QStringLiteral("broken.png")), "not a picture");
    // Two images of 512 x 1100 need 2 x 70,656 bytes: more than the
    // PALDO-100's 128 KB, within the list's 384 KB.
    const QString big1 = cli.Image(QStringLiteral("big1.png"), 512, 1100, 5);
    const QString big2 = cli.Image(QStringLiteral("big2.png"), 512, 1100, 7);
    const QString small = cli.Image(QStringLiteral("small.png"), 8, 8);

    struct Case {
        QStringList args;
        int status;
        QString message; // shown by the command, or empty
    };
    const QString broken = cli.File(QStringLiteral("broken.png"));
    // A missing file is named on standard error; a broken one gets message 45 with its path in
    // brackets; the two big images get the memory-size message.
    const Case cases[] = {
        {{"logo", "upload", small, "missing.png"}, kExitFailed, QString()},
        {{"logo", "upload", small, "broken.png"},
         kExitFailed,
         MsgText(45) + QStringLiteral("\r\n(") + broken + QLatin1Char(')')},
        {{"logo", "upload", big1, big2},
         kExitFailed,
         QStringLiteral("PALDO-100 NV graphic memory size is 128Kbytes.")},
    };
    for (const Case &c : cases) {
        cli.m_messages.Clear();
        QStringList args{"--port", "FILE:out.prn"};
        args += c.args;
        const auto result = cli.Run(args);
        EXPECT_EQ(result.status, c.status) << c.args.join(' ').toStdString();
        if (c.message.isEmpty())
            EXPECT_TRUE(result.err.contains(QStringLiteral("missing.png")));
        else
            EXPECT_EQ(cli.m_messages.Texts(), QStringList{c.message});
        // Each refusal comes before anything is sent: no output file exists, and the profile bytes
        // are unchanged.
        EXPECT_FALSE(QFileInfo::exists(cli.File(QStringLiteral("out.prn"))));
        EXPECT_EQ(ReadFileBytes(AppProfile().ProfilePath()), profile);
    }
    // A model without the 128 KB limit takes the same list.
    const auto result =
        cli.Run({"--device", "Val-S", "--port", "FILE:out.prn", "logo", "upload", big1, big2});
    // The memory limit depends on the model: the same two images upload when --device names the
    // other model.
    EXPECT_EQ(result.status, kExitOk) << result.err.toStdString();
}

TEST_F(CliRunTest, StopBetweenImagesEndsTheDefineAndKeepsTheProfile)
{
    const QString a = cli.Image(QStringLiteral("a.png"), 8, 8);
    const QString b = cli.Image(QStringLiteral("b.png"), 8, 8);
    const QString c = cli.Image(QStringLiteral("c.png"), 8, 8);
    AppProfile().SetProfilePath(cli.File(QStringLiteral("prtool.INI")));
    AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile1"),
                                    QStringLiteral("/kept.png"));
    const QByteArray profile = ReadFileBytes(AppProfile().ProfilePath());

    int asked = 0;
    // The stop callback is asked during the job and answers yes on its second call, which falls
    // after the first image.
    const auto result = cli.Run({"--port", "FILE:out.prn", "logo", "upload", a, b, c},
                                [&asked] { return ++asked == 2; });
    // A stop ends with the interrupted status, not the failed one.
    EXPECT_EQ(result.status, kExitInterrupted);
    // The first image went out whole; zero blocks stand for the other two.
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")),
              Hex("1C 71 03") + BlockOf(a) + Hex("00 00 00 00 00 00 00 00") + kInit);
    // The stopped upload leaves the profile as it was.
    EXPECT_EQ(ReadFileBytes(AppProfile().ProfilePath()), profile);
}

TEST_F(CliRunTest, PrintSelectionSizeAndHeaders)
{
    cli.m_clock.ClearRecords();
    // 12,7-6 prints 12 and then the range 7-6 in ascending order, 6 then 7; with --header each
    // logo is preceded by its header text, and its command ends in 2, the double-height size.
    const auto result = cli.Run({"--port", "FILE:out.prn", "logo", "print", "12,7-6", "--size",
                                 "double-height", "--header"});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")),
              kCheckInit + LogoHeaderText(12) + Hex("1C 70 0C 02") + LogoHeaderText(6) +
                  Hex("1C 70 06 02") + LogoHeaderText(7) + Hex("1C 70 07 02"));
    EXPECT_EQ(LogoHeaderText(12), QByteArray("--- Logo 12 ---\n"));
    // The recorded pacing for three logos: four pauses of 300 ms, then one of 1000 ms.
    EXPECT_EQ(cli.m_clock.Pauses(), (std::vector<int>{300, 300, 300, 300, 1000}));
}

TEST_F(CliRunTest, PrintAllSendsEveryNumber)
{
    const auto result = cli.Run({"--port", "FILE:out.prn", "logo", "print", "all"});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    // all means numbers 1 to 255, each sent with size 0 after kCheckInit.
    QByteArray expected = kCheckInit;
    for (int n = 1; n <= 255; ++n)
        expected += Hex("1C 70") + char(n) + char(0);
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")), expected);
}

TEST_F(CliRunTest, RefusedSelectionTouchesNoPrinter)
{
    // Doubled separators, 0, 256, a range past 255, letters and a lone comma.
    for (const char *selection : {"1,,2", "1--2", "0", "256", "1-300", "a", ","}) {
        cli.m_messages.Clear();
        const auto result = cli.Run({"--port", "FILE:out.prn", "logo", "print", selection});
        // Each is a usage error with message 25, and no output file is created.
        EXPECT_EQ(result.status, kExitUsage) << selection;
        EXPECT_EQ(cli.m_messages.Texts(), QStringList{MsgText(25)}) << selection;
        EXPECT_FALSE(QFileInfo::exists(cli.File(QStringLiteral("out.prn")))) << selection;
    }
}

TEST_F(CliRunTest, LogoValuesTestReceiptAndErase)
{
    struct Case {
        QStringList args;
        QByteArray bytes;
    };
    // The three logo set cases differ only in the value bytes between the same leading and
    // trailing bytes; logo test writes kInit and a sample receipt stamped with the harness clock's
    // local time.
    const Case cases[] = {
        {{"logo", "set", "--top", "3", "--top-align", "right", "--power-on", "on", "--bottom",
          "off"},
         kCheckInit + Hex("1C 01 30 01 03 06 00 02 01 1C 02 30")},
        {{"logo", "set"}, kCheckInit + Hex("1C 01 30 00 01 01 00 02 01 1C 02 30")},
        {{"logo", "set", "--bottom", "9", "--bottom-align", "left"},
         kCheckInit + Hex("1C 01 30 00 01 01 01 09 00 1C 02 30")},
        {{"logo", "test"}, kInit + SampleReceipt(cli.m_clock.LocalNow())},
        {{"logo", "erase"}, kErase},
    };
    for (const Case &c : cases) {
        QStringList args{"--port", "FILE:out.prn"};
        args += c.args;
        const auto result = cli.Run(args);
        EXPECT_EQ(result.status, kExitOk) << c.args.join(' ').toStdString();
        EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")), c.bytes) << c.args.join(' ').toStdString();
    }
    // After the loop out.prn holds only the erase's 7 bytes, so each run replaced the file rather
    // than appending to it.
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")).size(), 7);
}

TEST_F(CliRunTest, PlainFilePortWritesTempPrn)
{
    // The bare port name file writes to temp.prn in the working folder.
    const auto result = cli.Run({"--port", "file", "logo", "erase"});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    EXPECT_EQ(cli.Bytes(QStringLiteral("temp.prn")), kErase);
}

TEST_F(CliRunTest, DeviceNameChoosesModelAndPort)
{
    // The fake clock's periods of 1 ms leave the printer no time to answer
    // the check; half the nominal wait does.
    ShortenedClock answerTime(2);
    // The fake tree holds a USB printer bound to usblp whose lp0 entry leads to a pty, with
    // FakeSetupPrinter answering on the pty's master side, plus one serial tty.
    FakeDeviceTree tree;
    PtyPair usb;
    tree.BindDriver(tree.AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3a0e"),
                    QStringLiteral("usblp"));
    tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), usb.SlavePath());
    FakeSetupPrinter printer(usb.Master(), {});
    tree.AddTty(QStringLiteral("ttyS0"), QStringLiteral("serial8250"));

    // The default device, a USB printer: the erase goes to it, and the check
    // after it is answered.
    auto result = cli.Run({"logo", "erase"});
    EXPECT_EQ(result.status, kExitOk) << result.err.toStdString();
    // On a real printer the erase is framed: kCheckInit before it and PrinterCheckCommand after
    // it.
    const QByteArray erase = kCheckInit + kErase + PrinterCheckCommand();
    // PumpUntil waits until the fake printer has read every byte.
    EXPECT_TRUE(PumpUntil([&] { return printer.Received() == erase; }))
        << printer.Received().toHex(' ').toStdString();
    // The run leaves its choices in the globals: g_nModel 7 and job 1 on g_Port.
    EXPECT_EQ(g_nModel, 7);
    EXPECT_EQ(g_Port.m_byJob, 1);

    // A serial device takes the first serial port and the line settings.
    result = cli.Run({"--device", "PALDO-100 S", "--baud", "38400", "--parity", "odd", "--flow",
                      "none", "--stop-bits", "2", "--data-bits", "7", "logo", "erase"});
    // The first serial tty of the tree is taken; as checked below, odd parity is stored as 1 and
    // flow none as 3.
    EXPECT_EQ(g_strPort, tree.Dev() + QStringLiteral("/ttyS0"));
    EXPECT_EQ(g_Port.m_dwBaudRate, 38400u);
    EXPECT_EQ(g_Port.m_nParity, 1);
    EXPECT_EQ(g_Port.m_nFlowCtrl, 3);
    EXPECT_EQ(g_Port.m_nStopBits, 2);
    EXPECT_EQ(g_Port.m_nDataBits, 7);

    // The main dialog's refusals, with its messages.
    struct Case {
        QStringList args;
        int status;
        QString message;
    };
    // Devices the main dialog refuses fail with messages 12 and 13; unknown device names are usage
    // errors with message 9 and the name in brackets; a network device with TCP port 80 gets
    // message 55.
    const Case cases[] = {
        {{"--device", "PALDO-100 P", "logo", "erase"}, kExitFailed, MsgText(12)},
        {{"--device", "PALDO-100 -I", "logo", "erase"}, kExitFailed, MsgText(13)},
        {{"--device", "LX-300 S", "logo", "erase"},
         kExitUsage,
         MsgText(9) + QStringLiteral(" (LX-300 S)")},
        {{"--device", "PALDO-100", "logo", "erase"},
         kExitUsage,
         MsgText(9) + QStringLiteral(" (PALDO-100)")},
        {{"--device", "PALDO-100 E-II", "--tcp-port", "80", "logo", "erase"},
         kExitUsage,
         MsgText(55)},
    };
    for (const Case &c : cases) {
        cli.m_messages.Clear();
        result = cli.Run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(cli.m_messages.Texts(), QStringList{c.message}) << c.args.join(' ').toStdString();
    }
}

// An empty tree gives message 10 and two matching USB printers give message 11; both runs fail.
TEST_F(CliRunTest, UsbPrinterMustBeThereAndAlone)
{
    FakeDeviceTree tree;
    auto result = cli.Run({"logo", "erase"});
    EXPECT_EQ(result.status, kExitFailed);
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{MsgText(10)});

    tree.AddUsbPrinter(0, QStringLiteral("4F9C"), QStringLiteral("3A0E"));
    tree.AddUsbPrinter(1, QStringLiteral("4F9C"), QStringLiteral("3A0E"));
    cli.m_messages.Clear();
    result = cli.Run({"logo", "erase"});
    EXPECT_EQ(result.status, kExitFailed);
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{MsgText(11)});
}

TEST_F(CliRunTest, NetworkDeviceReachesItsAddressAndPort)
{
    ShortenedClock answerTime(2);
    // One connection is taken; nobody listens after it.
    FakeSetupServer server({}, {}, 1);
    const QString port = QString::number(server.Port());
    // The explicit --ip and --tcp-port reach the loopback server, and the port goes by the name
    // ETHERNET_II.
    const auto result = cli.Run({"--device", "PALDO-100 W", "--ip", "127.0.0.1", "--tcp-port", port,
                                 "logo", "set", "--top", "4"});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    EXPECT_EQ(g_strPort, QStringLiteral("ETHERNET_II"));
    // Unlike the file port, nothing comes before the value command here; the printer check follows
    // it.
    const QByteArray sent = Hex("1C 01 30 01 04 01 00 02 01 1C 02 30") + PrinterCheckCommand();
    EXPECT_TRUE(PumpUntil([&] { return server.Received() == sent; }))
        << server.Received().toHex(' ').toStdString();
    // The job used the server's only connection.
    EXPECT_EQ(server.Connections(), 1);

    // Nobody listening: the connection message, and a failure.
    cli.m_messages.Clear();
    // The server's one connection is used up, so this run cannot connect and fails with message
    // 18.
    const auto refused = cli.Run({"--port", "ETHERNET_II", "--tcp-port", port, "logo", "test"});
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{MsgText(18)});
}

TEST_F(CliRunTest, ConvertWritesTheRasterAsBlockAndPicture)
{
    const QString image = cli.Image(QStringLiteral("i.png"), 100, 10, 3);
    const auto result = cli.Run({"convert", image, "--png", "o.png", "--block", "o.bin"});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    // 100 x 10 dots are padded to 104 x 16, whole bytes wide and whole 8-row bands high: 13 x 16 =
    // 208 raster bytes, header width 13 (0D) and height 2.
    EXPECT_EQ(result.out, image + QStringLiteral(": 104 x 16 dots, 208 raster bytes\n"));
    const QByteArray block = cli.Bytes(QStringLiteral("o.bin"));
    ASSERT_EQ(block.size(), 4 + 208);
    EXPECT_EQ(block.left(4), Hex("0D 00 02 00"));

    const QImage picture(cli.File(QStringLiteral("o.png")));
    ASSERT_EQ(picture.size(), QSize(104, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 104; ++x) {
            // Black stripes of three rows; the padding is white.
            const bool black = x < 100 && y < 10 && (y / 3) % 2 == 0;
            ASSERT_EQ(qGray(picture.pixel(x, y)) < 128, black) << x << "," << y;
        }

    struct Case {
        QStringList options;
        const char *header;
    };
    const QString wide = cli.Image(QStringLiteral("wide.png"), 1000, 20, 4);
    // Scaling keeps the aspect ratio, rounding the height down. At the default 512 width, 1000 x
    // 20 becomes 512 x 10, padded to 16 rows, giving 40 00 02 00. At 256 it becomes 256 x 5,
    // giving 20 00 01 00, which is already the full width. At 200 the width is 25 bytes (19), and
    // --center adds no margin.
    const Case cases[] = {
        {{"--max-width", "100"}, "0D 00 01 00"}, // 1000 x 20 -> 100 x 2 (padded 104 x 8)
        {{}, "40 00 02 00"},                     // -> 512 x 10
        {{"--device", "Val-S"}, "40 00 02 00"},
        {{"--max-width", "256", "--center"}, "20 00 01 00"}, // already the full width
        {{"--max-width", "200", "--center"}, "19 00 01 00"}, // 200 wide: no margin
    };
    for (const Case &c : cases) {
        QStringList args{"convert", wide, "--block", "w.bin"};
        args += c.options;
        const auto r = cli.Run(args);
        ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
        EXPECT_EQ(cli.Bytes(QStringLiteral("w.bin")).left(4), Hex(c.header))
            << c.options.join(' ').toStdString();
    }
}

// A gray ramp from black at the left to white at the right, saved as PNG.
QString SaveGradient(CliHarness &cli, const QString &name, int width, int height)
{
    // Column x gets gray x * 255 / (width - 1), so column 0 is black and the last is 255; the
    // division needs a width of at least 2.
    QImage ramp(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        const int v = x * 255 / (width - 1);
        for (int y = 0; y < height; ++y)
            ramp.setPixel(x, y, qRgb(v, v, v));
    }
    QString path = cli.File(name);
    EXPECT_TRUE(ramp.save(path, "PNG"));
    return path;
}

TEST_F(CliRunTest, ConvertNoDitherThresholdsEveryDotOfAGradient)
{
    const QString ramp = SaveGradient(cli, QStringLiteral("ramp.png"), 200, 12);
    for (const char *threshold : {"128", "90", "200"}) {
        SCOPED_TRACE(threshold);
        const int t = QByteArray(threshold).toInt();
        auto r = cli.Run({"convert", ramp, "--threshold", threshold, "--png", "dither.png"});
        ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
        r = cli.Run(
            {"convert", ramp, "--threshold", threshold, "--no-dither", "--png", "plain.png"});
        ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
        const QImage dithered(cli.File(QStringLiteral("dither.png")));
        const QImage plain(cli.File(QStringLiteral("plain.png")));
        // 12 rows are padded to 16.
        ASSERT_EQ(plain.size(), QSize(200, 16));
        ASSERT_EQ(dithered.size(), plain.size());
        // Dithering must change the picture, or the checks below could not tell the two
        // conversions apart.
        EXPECT_NE(dithered.convertToFormat(QImage::Format_RGB32),
                  plain.convertToFormat(QImage::Format_RGB32));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 200; ++x) {
                // The same gray as SaveGradient's column x; without dithering a dot is black
                // exactly when ToneLevel of its RasterGray at threshold t is below 127, whatever
                // its neighbours are.
                const auto v = static_cast<std::uint8_t>(x * 255 / 199);
                // The padding rows below the picture are white.
                const bool black = y < 12 && ToneLevel(RasterGray(v, v, v), t) < 127;
                ASSERT_EQ(qGray(plain.pixel(x, y)) < 128, black) << x << "," << y;
            }
    }
}

TEST_F(CliRunTest, UploadNoDitherSendsWhatConvertNoDitherMakes)
{
    const QString ramp = SaveGradient(cli, QStringLiteral("ramp.png"), 120, 16);
    const QString stripes = cli.Image(QStringLiteral("s.png"), 40, 8, 2);
    const QStringList options{"--threshold", "150", "--no-dither"};
    const QByteArray plainRamp = BlockOf(ramp, options);
    // The no-dither block must differ from the dithered one, or the test could not tell which of
    // them the upload sent.
    ASSERT_NE(plainRamp, BlockOf(ramp, {"--threshold", "150"}));
    // The upload is given its options before the images, yet each block is expected with the
    // options convert got.
    const QByteArray expected = Hex("1C 71 02") + plainRamp + BlockOf(stripes, options) + kInit;

    const auto result = cli.Run({"--port", "FILE:out.prn", "logo", "upload", "--no-dither",
                                 "--threshold", "150", ramp, stripes});
    ASSERT_EQ(result.status, kExitOk) << result.err.toStdString();
    EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")), expected);
}

TEST_F(CliRunTest, ConvertThresholdBrightensAndDarkens)
{
    // A mid gray: a low threshold brightens it, a high one darkens it.
    QImage gray(64, 64, QImage::Format_RGB32);
    gray.fill(qRgb(110, 110, 110));
    const QString path = cli.File(QStringLiteral("gray.png"));
    gray.save(path);
    // Counts the dots darker than 128 in the picture converted at the given threshold.
    auto blackDots = [&](const char *threshold) {
        const auto r = cli.Run({"convert", path, "--threshold", threshold, "--png", "g.png"});
        EXPECT_EQ(r.status, kExitOk);
        const QImage out(cli.File(QStringLiteral("g.png")));
        int count = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                count += qGray(out.pixel(x, y)) < 128;
        return count;
    };
    const int light = blackDots("20");
    const int normal = blackDots("128");
    const int dark = blackDots("230");
    EXPECT_LT(light, normal);
    EXPECT_LT(normal, dark);
    EXPECT_EQ(dark, 64 * 64); // 110 * 230 / 128 - 204 < 0: every dot black
}

TEST_F(CliRunTest, ConvertFailures)
{
    // A text file named .png fails with a single message that starts with message 45.
    WriteFileBytes(cli.File(QStringLiteral("text.png")), "hello");
    auto r = cli.Run({"convert", "text.png", "--png", "o.png"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(cli.m_messages.Texts().size(), 1);
    EXPECT_TRUE(cli.m_messages.Texts().value(0).startsWith(MsgText(45)));

    // A missing file is reported on standard error, not as a message box.
    r = cli.Run({"convert", "none.png", "--png", "o.png"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot read none.png")));

    // So flat that no row is left at the width: no picture, but a block of
    // 104 x 0 dots is what an upload would send.
    const QString flat = cli.Image(QStringLiteral("flat.png"), 1100, 3);
    // 3 rows scaled by 100/1100 leave 0.27, so no row: the PNG fails, while the block is 0D 00 00
    // 00, 13 bytes wide and 0 bands high.
    r = cli.Run({"convert", flat, "--max-width", "100", "--png", "f.png"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no dot row left at 100 dots wide")));
    EXPECT_FALSE(QFileInfo::exists(cli.File(QStringLiteral("f.png"))));
    r = cli.Run({"convert", flat, "--max-width", "100", "--block", "f.bin"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(cli.Bytes(QStringLiteral("f.bin")), Hex("0D 00 00 00"));

    const QString image = cli.Image(QStringLiteral("i.png"), 8, 8);
    // Writing into a folder that does not exist fails and names the path, and no o.png appears in
    // the work folder instead.
    r = cli.Run({"convert", image, "--png", "/nonexistent-folder/o.png"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write /nonexistent-folder/o.png")));
    EXPECT_FALSE(QFileInfo::exists(cli.File(QStringLiteral("o.png"))));
}

TEST_F(CliRunTest, ConvertTakesPicturesOfTensOfMegapixels)
{
    // An A4 page scanned at 600 dpi, black in its upper half.
    const QString scan = SaveMonoPng(cli.File(QStringLiteral("scan.png")), 7000, 5000, 2500);
    ASSERT_FALSE(scan.isEmpty());
    // At 512 dots wide, 5000 rows become 365 (5000 x 512 / 7000 = 365.7, rounded down).
    const auto r = cli.Run({"convert", scan, "--block", "scan.bin"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    // 512 x 365 dots, padded to 368 rows: x = 64, y = 46.
    EXPECT_EQ(r.out, scan + QStringLiteral(": 512 x 368 dots, 23552 raster bytes\n"));
    const QByteArray block = cli.Bytes(QStringLiteral("scan.bin"));
    // 64 bytes per row x 368 rows = 23552.
    ASSERT_EQ(block.size(), 4 + 23552);
    EXPECT_EQ(block.left(4), Hex("40 00 2E 00"));
    EXPECT_TRUE(cli.m_messages.Texts().isEmpty());
}

TEST_F(CliRunTest, PicturesTooLargeToConvertAreNamedAndNothingIsSent)
{
    const QString huge = cli.File(QStringLiteral("huge.png"));
    // A file holding only a PNG header for 60000 x 60000 pixels, so its size is known without any
    // pixel data.
    WriteFileBytes(huge, PngHeaderOnly(60000, 60000, 8, 2));
    // The message expected both from convert and from upload.
    const QString tooLarge = ImageTooLargeText(huge, QSize(60000, 60000));
    EXPECT_TRUE(tooLarge.contains(QStringLiteral("60000 x 60000 pixels")));

    auto r = cli.Run({"convert", huge, "--png", "o.png"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{tooLarge});
    EXPECT_FALSE(QFileInfo::exists(cli.File(QStringLiteral("o.png"))));

    // The images after it are not tried; nothing goes to the printer.
    cli.m_messages.Clear();
    const QString small = cli.Image(QStringLiteral("small.png"), 8, 8);
    // missing.png comes after the huge image; its error would appear on standard error, so its
    // absence shows the list stopped there.
    r = cli.Run({"--port", "FILE:out.prn", "logo", "upload", small, huge, "missing.png"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{tooLarge});
    EXPECT_FALSE(r.err.contains(QStringLiteral("missing.png")));
    EXPECT_FALSE(QFileInfo::exists(cli.File(QStringLiteral("out.prn"))));
    // Profile key 1 stays empty even though small.png came first.
    EXPECT_TRUE(cli.Profile(1).isEmpty());

    // On standard error, as every message of prtool-cli.
    QString err;
    const MessageHandler handler = CliMessageHandler([&err](const QString &t) { err += t; });
    handler({tooLarge, QString(), MsgButtons::Ok, MsgIcon::Warning});
    EXPECT_EQ(err, tooLarge + QLatin1Char('\n'));
}

TEST_F(CliRunTest, SelectionsMayStartWithADash)
{
    struct Case {
        const char *selection;
        std::vector<int> logos;
    };
    // -2 means 1 to 2, -5,9 means 1 to 5 and 9, and 254- means 254 to the last number, 255.
    const Case cases[] = {{"-2", {1, 2}}, {"-5,9", {1, 2, 3, 4, 5, 9}}, {"254-", {254, 255}}};
    for (const Case &c : cases) {
        const auto r = cli.Run({"--port", "FILE:out.prn", "logo", "print", c.selection});
        ASSERT_EQ(r.status, kExitOk) << c.selection << ": " << r.err.toStdString();
        QByteArray expected = kCheckInit;
        for (const int n : c.logos)
            expected += Hex("1C 70") + char(n) + char(0);
        EXPECT_EQ(cli.Bytes(QStringLiteral("out.prn")), expected) << c.selection;
    }
}

TEST_F(CliRunTest, WrongCommandLinesAreRefusedBeforeAnyPrinterIsLookedFor)
{
    // No printer and no port at all: looking for one would say so instead.
    FakeDeviceTree tree;
    const QString missing = QStringLiteral("missing.png");
    struct Case {
        QStringList args;
        int status;
        QString message; // the box shown, or empty for a usage text
        QString err;     // what standard error says besides
    };
    // Bad selections and TCP ports give their numbered message, bad option values give a usage
    // text naming the option, and an unreadable image fails with its file named. All of this
    // happens while the tree has no printer and no port.
    const Case cases[] = {
        {{"logo", "print", "0-3"}, kExitUsage, MsgText(25), {}},
        {{"logo", "print", "-0"}, kExitUsage, MsgText(25), {}},
        {{"logo", "print", "5-3x"}, kExitUsage, MsgText(25), {}},
        {{"--device", "PALDO-100 P", "logo", "print", "1,,2"}, kExitUsage, MsgText(25), {}},
        {{"--device", "PALDO-100 S", "logo", "print", "-300"}, kExitUsage, MsgText(25), {}},
        {{"--tcp-port", "0", "logo", "erase"}, kExitUsage, MsgText(55), {}},
        {{"--tcp-port", "1023", "logo", "test"}, kExitUsage, MsgText(55), {}},
        {{"--tcp-port", "65535", "ports"}, kExitUsage, MsgText(55), {}},
        {{"--device", "PALDO-100 S", "--tcp-port", "80", "logo", "set"},
         kExitUsage,
         MsgText(55),
         {}},
        {{"--device", "PALDO-100 -I", "logo", "upload", "--tcp-port", "-1", missing},
         kExitUsage,
         MsgText(55),
         {}},
        {{"--baud", "4800", "logo", "erase"}, kExitUsage, {}, QStringLiteral("--baud")},
        {{"--device", "PALDO-100 P", "--parity", "mark", "logo", "test"},
         kExitUsage,
         {},
         QStringLiteral("--parity")},
        {{"logo", "print", "-2", "--size", "huge"}, kExitUsage, {}, QStringLiteral("--size")},
        {{"logo", "set", "--top", "0"}, kExitUsage, {}, QStringLiteral("--top")},
        {{"--port", "PRN", "logo", "upload", missing}, kExitUsage, {}, QStringLiteral("'PRN'")},
        {{"--port", "FILE:", "logo", "erase"}, kExitUsage, {}, QStringLiteral("FILE:PATH")},
        // Not the command line but a file: still told before the printer.
        {{"logo", "upload", missing}, kExitFailed, {}, QStringLiteral("cannot read missing.png")},
        {{"--device", "PALDO-100 S", "logo", "upload", missing},
         kExitFailed,
         {},
         QStringLiteral("cannot read missing.png")},
    };
    for (const Case &c : cases) {
        const std::string line = c.args.join(' ').toStdString();
        cli.m_messages.Clear();
        const auto r = cli.Run(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(cli.m_messages.Texts(),
                  c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << line;
        // Only the given text is looked for; standard error may say more around it.
        if (!c.err.isEmpty()) {
            EXPECT_TRUE(r.err.contains(c.err)) << line << ": " << r.err.toStdString();
        }
        EXPECT_TRUE(r.out.isEmpty()) << line;
    }
    // No .prn file appeared in the work folder.
    EXPECT_TRUE(QDir(cli.m_work.Path()).entryList({QStringLiteral("*.prn")}).isEmpty());
}

TEST_F(CliRunTest, PortsListsWhatTheSystemHas)
{
    FakeDeviceTree tree;
    tree.AddTty(QStringLiteral("ttyS0"), QStringLiteral("serial8250"));
    tree.AddTty(QStringLiteral("ttyS1"), QStringLiteral("serial8250"), 0); // no UART
    tree.AddUsbPrinter(0, QStringLiteral("4F9C"), QStringLiteral("3A10"));
    const QString acm = tree.AddUsbSerial(0, QStringLiteral("4F9C"), QStringLiteral("3A05"));
    // A printer class entry lp0 makes the parallel port appear as lp0 under the tree's dev folder.
    QDir().mkpath(tree.Sys() + QStringLiteral("/class/printer/lp0"));

    const auto result = cli.Run({"ports"});
    ASSERT_EQ(result.status, kExitOk);
    // Each line is a device path, or USB for a USB printer, then a tab and a description; USB
    // devices show their IDs in the USB\VID_xxxx&PID_xxxx form.
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(tree.Dev() + QStringLiteral("/ttyS0\tserial")));
    EXPECT_FALSE(result.out.contains(QStringLiteral("ttyS1")));
    EXPECT_TRUE(lines.contains(tree.Dev() + QStringLiteral("/lp0\tparallel")));
    EXPECT_TRUE(lines.contains(QStringLiteral("USB\tUSB printer USB\\VID_4F9C&PID_3A10")));
    EXPECT_TRUE(lines.contains(acm + QStringLiteral("\tUSB virtual serial port "
                                                    "USB\\VID_4F9C&PID_3A05")));
}

TEST_F(CliRunTest, UsageErrorsAndHelp)
{
    // A usage error writes a line starting prtool-cli: that points to --help on standard error,
    // with nothing on standard output.
    auto r = cli.Run({"logo", "print"});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("prtool-cli: ")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("--help")));
    EXPECT_TRUE(r.out.isEmpty());

    r = cli.Run({"--port", "PRN", "logo", "test"});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_TRUE(r.err.contains(QStringLiteral("'PRN' is no port")));
    r = cli.Run({"--port", "FILE:", "logo", "test"});
    EXPECT_EQ(r.status, kExitUsage);

    // Help asked for after the command goes to standard output with the ok status.
    r = cli.Run({"logo", "upload", "--help"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, CliHelp(QStringLiteral("logo upload")));
    EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(CliRunTest, ProgressOnATerminalEndsBeforeMessages)
{
    const QString image = cli.Image(QStringLiteral("p.png"), 64, 128, 2); // 1,024 raster bytes
    // The third argument makes the run behave as on a terminal: progress lines start with a
    // carriage return so each overwrites the one before.
    const auto result =
        cli.Run({"--port", "FILE:out.prn", "logo", "upload", image}, {}, /*progress=*/true);
    ASSERT_EQ(result.status, kExitOk);
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("\rErasing...")));
    // Progress shows the bytes sent out of the total, 512/1024 and then 1024/1024, with the
    // image's file name.
    EXPECT_TRUE(result.err.contains(QStringLiteral("\rUpdating(512/1024)...p.png")));
    EXPECT_TRUE(result.err.contains(QStringLiteral("\rUpdating(1024/1024)...p.png")));
    // The message box of the job comes on a line of its own.
    EXPECT_EQ(cli.m_messages.Texts(), QStringList{MsgText(21)});
    // Standard error ends with a newline, so the job's message starts on a line of its own after
    // the last progress line.
    EXPECT_TRUE(result.err.endsWith(QLatin1Char('\n')));

    // Without the terminal flag no progress is written.
    const auto quiet = cli.Run({"--port", "FILE:out.prn", "logo", "upload", image});
    EXPECT_TRUE(quiet.err.isEmpty());
}

TEST(CliMessages, TextOnStandardErrorAnsweredWithTheFirstButton)
{
    QString err;
    const MessageHandler handler = CliMessageHandler([&err](const QString &t) { err += t; });
    // Each \r\n becomes a single newline and each message ends with one; the answer returned is
    // the first button: IDOK for Ok and OkCancel, IDYES for YesNo.
    EXPECT_EQ(handler({QStringLiteral("a\r\nb\r\n"), QString(), MsgButtons::Ok, MsgIcon::Warning}),
              IDOK);
    EXPECT_EQ(handler({QStringLiteral("sure?"), QString(), MsgButtons::YesNo, MsgIcon::Question}),
              IDYES);
    EXPECT_EQ(handler({QStringLiteral("go"), QString(), MsgButtons::OkCancel, MsgIcon::None}),
              IDOK);
    EXPECT_EQ(err, QStringLiteral("a\nb\nsure?\ngo\n"));
}

} // namespace
