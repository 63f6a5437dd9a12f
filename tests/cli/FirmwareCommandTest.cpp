// prtool-cli's firmware commands on the command line: the forms accepted, the
// ones refused before anything is sent, and their help.

#include "cli/CliOptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Splits on spaces and drops empty pieces, so "a  b" gives two words; there is no quoting, so no
// argument in these lines may contain a space.
QStringList Words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(FirmwareCommandLine, AcceptedForms)
{
    struct Case {
        const char *line;
        CliCommand command;
        const char *file;
        const char *area;
        bool confirmed;
        int model; // 0: not given
    };
    // Together these show options placed before or after the subcommand, --area given as a
    // separate word or with =, and --yes anywhere on the line.
    const Case cases[] = {
        {"firmware check fw.T25", CliCommand::FirmwareCheck, "fw.T25", "", false, 0},
        {"firmware download fw.T25 --area program", CliCommand::FirmwareDownload, "fw.T25",
         "program", false, 0},
        {"--model 2 firmware download fw.bin --area=boot --yes", CliCommand::FirmwareDownload,
         "fw.bin", "boot", true, 2},
        {"firmware download --yes --area ext-font f.T25 --model 7", CliCommand::FirmwareDownload,
         "f.T25", "ext-font", true, 7},
    };
    for (const Case &c : cases) {
        const CliParse parse = ParseCliArguments(Words(c.line));
        ASSERT_TRUE(parse.Ok()) << c.line << ": " << parse.error.toStdString();
        const CliRequest &r = parse.request;
        EXPECT_EQ(r.command, c.command) << c.line;
        EXPECT_EQ(r.firmwareFile, QString::fromLatin1(c.file)) << c.line;
        EXPECT_EQ(r.firmwareArea, QString::fromLatin1(c.area)) << c.line;
        EXPECT_EQ(r.confirmed, c.confirmed) << c.line;
        // value_or(0) turns an absent --model into 0, matching the table's marker for "not given".
        EXPECT_EQ(r.connection.model.value_or(0), c.model) << c.line;
    }
}

TEST(FirmwareCommandLine, RefusedForms)
{
    // Covers a missing or extra file, an unknown subcommand or option, options check does not
    // take, download without --yes or without an area value, any repeated --area, and model values
    // 0, 8 and non-numeric text.
    const char *const refused[] = {
        "firmware",
        "firmware flash fw.T25",
        "firmware check",
        "firmware check a b",
        "firmware check fw.T25 --yes",
        "firmware check fw.T25 --area boot",
        "firmware download fw.T25",
        "firmware download --area program",
        "firmware download fw.T25 --area",
        "firmware download fw.T25 --area boot --force",
        // Which area is written never depends on the order of the words.
        "firmware download fw.T25 --area program --area boot --yes",
        "firmware download fw.T25 --area=boot --area program",
        "firmware download fw.T25 --area program --area program",
        "--model 0 firmware check fw.T25",
        "--model 8 firmware check fw.T25",
        "--model two firmware check fw.T25",
    };
    // Only rejection is checked here; the wording of the error is not.
    for (const char *line : refused)
        EXPECT_FALSE(ParseCliArguments(Words(line)).Ok()) << line;
}

TEST(FirmwareCommandLine, Help)
{
    for (const char *topic : {"firmware", "firmware check", "firmware download"}) {
        // Appending --help to each topic must give the Help command with the topic words kept as
        // helpTopic.
        const CliParse parse = ParseCliArguments(Words((std::string(topic) + " --help").c_str()));
        ASSERT_TRUE(parse.Ok());
        EXPECT_EQ(parse.request.command, CliCommand::Help);
        EXPECT_EQ(parse.request.helpTopic, QString::fromLatin1(topic));
        EXPECT_TRUE(CliHelp(parse.request.helpTopic).contains(QString::fromLatin1(topic)));
    }
    // An empty topic yields the general help, which has to mention firmware download.
    EXPECT_TRUE(CliHelp(QString()).contains(QStringLiteral("firmware download")));
    EXPECT_TRUE(CliHelp(QStringLiteral("firmware download")).contains(QStringLiteral("--yes")));
}

} // namespace
