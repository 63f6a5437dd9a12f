// The command line of prtool-cli: what each form asks for, and what is refused.

#include "cli/CliOptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Splits a command line at single spaces and drops empty parts, so tests can write argv as one
// string; an argument that contains a space needs an explicit list instead.
QStringList Words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Parses args and records a failure naming the line and the parse error when it is refused; the
// request is returned either way so the caller's checks still run.
CliRequest Accepted(const QStringList &args)
{
    const CliParse parse = ParseCliArguments(args);
    EXPECT_TRUE(parse.Ok()) << args.join(' ').toStdString() << ": " << parse.error.toStdString();
    return parse.request;
}

// With no connection option the request carries the defaults checked here, and the port stays
// empty.
TEST(CliOptions, ConnectionDefaultsAreTheMainDialogsFirstEntries)
{
    const CliRequest r = Accepted(Words("logo test"));
    EXPECT_EQ(r.command, CliCommand::LogoTest);
    const CliConnection &c = r.connection;
    EXPECT_EQ(c.device, QStringLiteral("PALDO-100 U-II"));
    EXPECT_TRUE(c.port.isEmpty());
    EXPECT_EQ(c.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.tcpPort, 6001);
    EXPECT_EQ(c.baud, 115200u);
    EXPECT_EQ(c.parity, 0);
    EXPECT_EQ(c.dataBits, 8);
    EXPECT_EQ(c.flow, 1);
    EXPECT_EQ(c.stopBits, 0);
}

// Connection options are taken before the command, between its words and after the selection, in
// both the --name value and --name=value forms; as checked below, EVEN becomes parity 2, sw
// becomes flow 2 and --stop-bits 2 becomes 2.
TEST(CliOptions, ConnectionOptionsAnywhereBeforeTheEndOfOptions)
{
    const CliRequest r = Accepted({"--device", "PALDO-100 S", "logo",       "--port=/dev/ttyUSB0",
                                   "print",    "--baud",      "9600",       "--parity",
                                   "EVEN",     "--data-bits", "7",          "--flow",
                                   "sw",       "--stop-bits", "2",          "1-3",
                                   "--ip",     "127.0.0.7",   "--tcp-port", "9100"});
    EXPECT_EQ(r.command, CliCommand::LogoPrint);
    EXPECT_EQ(r.selection, QStringLiteral("1-3"));
    const CliConnection &c = r.connection;
    EXPECT_EQ(c.device, QStringLiteral("PALDO-100 S"));
    EXPECT_EQ(c.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(c.baud, 9600u);
    EXPECT_EQ(c.parity, 2);
    EXPECT_EQ(c.dataBits, 7);
    EXPECT_EQ(c.flow, 2);
    EXPECT_EQ(c.stopBits, 2);
    EXPECT_EQ(c.ip, QStringLiteral("127.0.0.7"));
    EXPECT_EQ(c.tcpPort, 9100);
}

TEST(CliOptions, CommandsAndTheirOptions)
{
    // --png and --block name the two outputs; without --no-dither, noDither stays false.
    CliRequest r = Accepted(Words("convert a.png --threshold 90 --max-width 384 --center --png "
                                  "o.png --block o.bin"));
    EXPECT_EQ(r.command, CliCommand::Convert);
    EXPECT_EQ(r.image, QStringLiteral("a.png"));
    EXPECT_EQ(r.threshold, 90);
    EXPECT_EQ(r.maxWidth, 384);
    EXPECT_TRUE(r.center);
    EXPECT_EQ(r.pngOut, QStringLiteral("o.png"));
    EXPECT_EQ(r.blockOut, QStringLiteral("o.bin"));
    EXPECT_FALSE(r.noDither);
    EXPECT_TRUE(Accepted(Words("convert a.png --no-dither --png o.png")).noDither);

    // Options may sit between image names, and after -- every word is an image even if it starts
    // with dashes, so the list keeps the order given: b.png, a.png, --odd.png.
    r = Accepted(Words("logo upload --center-all b.png --threshold=200 a.png -- --odd.png"));
    EXPECT_EQ(r.command, CliCommand::LogoUpload);
    EXPECT_EQ(r.images, (QStringList{"b.png", "a.png", "--odd.png"}));
    EXPECT_EQ(r.threshold, 200);
    EXPECT_TRUE(r.centerAll);
    EXPECT_FALSE(r.noDither);
    r = Accepted(Words("logo upload a.png --no-dither"));
    EXPECT_TRUE(r.noDither);
    EXPECT_EQ(r.images, QStringList{"a.png"});

    // ALL in capitals still means every logo, and --size quadruple is stored as 3.
    r = Accepted(Words("logo print ALL --size quadruple --header"));
    EXPECT_TRUE(r.printAll);
    EXPECT_EQ(r.size, 3);
    EXPECT_TRUE(r.header);
    // A selection may start with '-': it is no option.
    for (const char *line : {"logo print -2", "logo print -5,9 --header",
                             "logo print --size "
                             "normal -2",
                             "logo print -- -2"}) {
        // In every form the leading dash begins a selection, not an option: -2 after --size
        // normal, and also after --.
        r = Accepted(Words(line));
        EXPECT_EQ(r.command, CliCommand::LogoPrint) << line;
        EXPECT_FALSE(r.printAll) << line;
        // Only the line naming 5,9 expects -5,9; all the others expect -2.
        EXPECT_EQ(r.selection, QString::fromUtf8(line).contains(QLatin1String("5,9"))
                                   ? QStringLiteral("-5,9")
                                   : QStringLiteral("-2"))
            << line;
    }
    // double-height is stored as 2, and header stays off unless --header is given.
    r = Accepted(Words("logo print 3,5-7,-2 --size double-height"));
    EXPECT_FALSE(r.printAll);
    EXPECT_EQ(r.selection, QStringLiteral("3,5-7,-2"));
    EXPECT_EQ(r.size, 2);
    EXPECT_FALSE(r.header);

    EXPECT_EQ(Accepted(Words("logo erase")).command, CliCommand::LogoErase);
    EXPECT_EQ(Accepted(Words("ports")).command, CliCommand::Ports);
}

// With no options, logo set carries its initial values: both logos off, top number 1, bottom
// number 2, both centred.
TEST(CliOptions, LogoSetStartsFromThePrintPagesInitialValues)
{
    const LogoValues initial = Accepted(Words("logo set")).values;
    EXPECT_FALSE(initial.topLogo);
    EXPECT_EQ(initial.topLogoNo, 1);
    EXPECT_EQ(initial.topAlign, kLogoAlignCenter);
    EXPECT_FALSE(initial.powerOnLogo);
    EXPECT_FALSE(initial.bottomLogo);
    EXPECT_EQ(initial.bottomLogoNo, 2);
    EXPECT_EQ(initial.bottomAlign, kLogoAlignCenter);

    // A number switches a logo on, on and off set it directly, and values not given keep their
    // initial ones, as bottomLogoNo 2 shows after --bottom off.
    const LogoValues v = Accepted(Words("logo set --top 3 --top-align right --power-on on "
                                        "--bottom off --bottom-align left"))
                             .values;
    EXPECT_TRUE(v.topLogo);
    EXPECT_EQ(v.topLogoNo, 3);
    EXPECT_EQ(v.topAlign, kLogoAlignRight);
    EXPECT_TRUE(v.powerOnLogo);
    EXPECT_FALSE(v.bottomLogo);
    EXPECT_EQ(v.bottomLogoNo, 2);
    EXPECT_EQ(v.bottomAlign, kLogoAlignLeft);
}

TEST(CliOptions, RefusedCommandLines)
{
    const char *const refused[] = {
        "frobnicate",
        "logo",
        "logo dance",
        "convert",
        "convert a.png",
        "convert a.png b.png --png o.png",
        "convert a.png --png",
        "convert a.png --png o.png --threshold 256",
        "convert a.png --png o.png --threshold -1",
        "convert a.png --png o.png --max-width 0",
        "convert a.png --png o.png --max-width 513",
        "convert a.png --png o.png --center=yes",
        "convert a.png --png o.png --no-dither=yes",
        "logo upload --no-dither=no a.png",
        "logo print all --no-dither",
        "logo upload",
        "logo upload --threshold x a.png",
        "logo upload --bogus a.png",
        "logo print",
        "logo print 1 2",
        "logo print all --size huge",
        "logo set --top 0",
        "logo set --top 256",
        "logo set --bottom two",
        "logo set --top-align middle",
        "logo set --power-on maybe",
        "logo set 3",
        "logo erase now",
        "ports all",
        "--baud 4800 ports",
        "--parity mark ports",
        "--data-bits 6 ports",
        "--flow rts ports",
        "--stop-bits 3 ports",
        "--ip printer.local ports",
        "--tcp-port many ports",
        "--port= ports",
        "ports --device",
    };
    // The list covers unknown words, missing or extra arguments, numbers out of range such as
    // threshold 256 or max width 513, values given to plain switches, and connection values
    // outside their lists.
    for (const char *line : refused) {
        const CliParse parse = ParseCliArguments(Words(line));
        EXPECT_FALSE(parse.Ok()) << line;
        // Each of these is a plain usage refusal: message stays -1, the same value an accepted
        // line has, so no numbered message goes with it.
        EXPECT_EQ(parse.message, -1) << line;
    }
}

TEST(CliOptions, ValuesTheDialogsRefuseCarryTheirMessages)
{
    struct Case {
        const char *line;
        int message; // -1: accepted
    };
    // A bad selection gives message 25: 0, 256, doubled commas and a trailing double dash are
    // refused, while 255 passes. A TCP port outside 515 or 1024 to 65534 gives message 55: 0, 514,
    // 516, 1023, 65535 and a negative value are refused.
    const Case cases[] = {
        {"logo print 0-3", 25},
        {"logo print 1-256", 25},
        {"logo print -2,,3", 25},
        {"logo print 7--", 25},
        {"logo print 1-3", -1},
        {"logo print 255", -1},
        {"--tcp-port 0 logo test", 55},
        {"--tcp-port 514 ports", 55},
        {"--tcp-port 516 logo erase", 55},
        {"--tcp-port 1023 convert a.png --png o.png", 55},
        {"--tcp-port 65535 logo test", 55},
        {"--tcp-port -6001 logo test", 55},
        {"--tcp-port 515 logo test", -1},
        {"--tcp-port 1024 logo test", -1},
        {"--tcp-port 65534 logo test", -1},
    };
    for (const Case &c : cases) {
        const CliParse parse = ParseCliArguments(Words(c.line));
        // Ok must agree with the message: a line is accepted exactly when its message is -1.
        EXPECT_EQ(parse.Ok(), c.message < 0) << c.line;
        EXPECT_EQ(parse.message, c.message) << c.line;
    }
    // Port names that name no port are refused by their form.
    for (const char *line : {"--port PRN logo test", "--port FILE: logo test",
                             "--port relative/path ports", "--port COM0 ports"}) {
        // PRN, an empty name after FILE:, a relative path and COM0 are refused as plain usage with
        // message -1.
        const CliParse parse = ParseCliArguments(Words(line));
        EXPECT_FALSE(parse.Ok()) << line;
        EXPECT_EQ(parse.message, -1) << line;
    }
    // A second --port is still accepted when both values have a valid form, including a lower-case
    // com3.
    EXPECT_TRUE(ParseCliArguments(Words("--port FILE:x.prn --port com3 logo test")).Ok());
}

TEST(CliOptions, HelpForEachCommand)
{
    struct Case {
        const char *line;
        const char *topic;
    };
    // Help is asked for by an empty line, --help, -h or the word help, placed before or after the
    // command words; the topic is those command words. Other options do not matter, even an
    // invalid --top 300.
    const Case cases[] = {
        {"", ""},
        {"--help", ""},
        {"help", ""},
        {"-h ports", "ports"},
        {"convert --help", "convert"},
        {"logo --help", "logo"},
        {"logo upload a.png --help", "logo upload"},
        {"help logo print", "logo print"},
        {"--device X logo set --top 300 --help", "logo set"},
        {"logo test -h", "logo test"},
        {"logo erase --help", "logo erase"},
    };
    for (const Case &c : cases) {
        const CliRequest r = Accepted(Words(c.line));
        EXPECT_EQ(r.command, CliCommand::Help) << c.line;
        EXPECT_EQ(r.helpTopic, QString::fromLatin1(c.topic)) << c.line;
        // Each help text starts with the usage line and contains its topic; the empty topic is
        // contained in any text.
        const QString text = CliHelp(r.helpTopic);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Usage: prtool-cli"))) << c.line;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.topic))) << c.line;
    }
}

} // namespace

namespace {

// net search takes no settings at all, --dhcp included; net set wants whole
// dotted addresses.
TEST(CliOptions, NetCommandWords)
{
    struct Case {
        const char *line;
        bool accepted;
    };
    // net search refuses every setting, while net set is refused without --mac or --gateway, or
    // with an --ip of only three parts; --dhcp and --yes are accepted there.
    const Case cases[] = {
        {"net search", true},
        {"--via udp net search", true},
        {"--via usb net search", true},
        {"net search --dhcp on", false},
        {"net search --dhcp=off", false},
        {"net search --port 9100", false},
        {"net search --mac 00:1D:9A:00:00:01", false},
        {"net search --yes", false},
        {"--via udp net set --mac 00:1D:9A:00:00:01 --ip 127.0.0.9 --subnet 255.0.0.0 "
         "--gateway 127.0.0.1 --dhcp on --yes",
         true},
        {"--via udp net set --mac 00:1D:9A:00:00:01 --ip 127.0.0 --subnet 255.0.0.0 "
         "--gateway 127.0.0.1 --yes",
         false},
        {"--via udp net set --mac 00:1D:9A:00:00:01 --ip 127.0.0.9 --subnet 255.0.0.0 --yes",
         false},
        {"--via udp net set --ip 127.0.0.9 --subnet 255.0.0.0 --gateway 127.0.0.1 --yes", false},
    };
    for (const Case &c : cases) {
        const CliParse parse = ParseCliArguments(Words(c.line));
        // The parse error is streamed for any line whose outcome differs.
        EXPECT_EQ(parse.Ok(), c.accepted) << c.line << ": " << parse.error.toStdString();
    }
}

} // namespace
