/*
 * Runs prtool-cli inside the test process and gathers what it prints. The constructor and
 * destructor both close the global port and empty the global logo file list, so a harness neither
 * inherits nor leaves behind a connection or loaded logos; the destructor also closes the message
 * log. Run hands the command line to RunPrtoolCli with a console whose callbacks append to the
 * returned Result. Image and Hex build test inputs: PNG pictures in the work directory and byte
 * arrays from hex text.
 */
#include "tests/cli/CliTestSupport.h"

#include "logo/jobs/LogoList.h"
#include "core/MsgLog.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"

CliHarness::CliHarness()
{
    g_Port.Close();
    g_strLogoFiles = CLogoFiles();
}

CliHarness::~CliHarness()
{
    g_Port.Close();
    g_MsgLog.Close();
    g_strLogoFiles = CLogoFiles();
}

CliHarness::Result CliHarness::Run(const QStringList &args, const std::function<bool()> &stop,
                                   bool progress)
{
    Result result;
    CliConsole console;
    // The callbacks capture result by reference, which is sound because console is destroyed
    // before Run returns; text is appended in the order the command writes it.
    console.out = [&result](const QString &text) { result.out += text; };
    console.err = [&result](const QString &text) { result.err += text; };
    console.progress = progress;
    console.stop = stop;
    result.status = RunPrtoolCli(args, console);
    return result;
}

QString CliHarness::Profile(int key) const
{
    // Reads key Logofile<key> in the LOGO section, so Profile(3) returns the value of Logofile3.
    return AppProfile().GetProfileString(QStringLiteral("LOGO"),
                                         QStringLiteral("Logofile%1").arg(key));
}

QString CliHarness::Image(const QString &name, int width, int height, int stripe, bool dark)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // With stripe 2, rows 0 and 1 are black, rows 2 and 3 white, and so on; with stripe 0
        // every row takes one colour, chosen by dark.
        const bool black = stripe > 0 ? (y / stripe) % 2 == 0 : dark;
        const QRgb colour = black ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour);
    }
    const QString path = File(name);
    image.save(path, "PNG");
    return path;
}

QByteArray Hex(const char *text)
{
    // Spaces are removed before decoding, so "0A 1B" becomes the two bytes 0x0A and 0x1B.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
