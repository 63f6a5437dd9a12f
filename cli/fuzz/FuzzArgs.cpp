// Fuzzes prtool-cli's command line: the input is the argument vector, its
// words separated by NUL bytes. Parsing opens nothing (the device trees point
// at an empty folder), gives the same answer twice, refuses with a reason and
// at most a catalogue message that exists, accepts only values in their
// ranges, and the connection options mean the same wherever they stand.

#include "cli/CliOptions.h"
#include "cli/NetCommand.h"
#include "core/MsgCatalog.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir *g_empty = nullptr;

void CheckAccepted(const CliRequest &r)
{
    const CliConnection &c = r.connection;
    FUZZ_CHECK(c.parity >= 0 && c.parity <= 2);
    FUZZ_CHECK(c.dataBits == 7 || c.dataBits == 8);
    FUZZ_CHECK(c.flow >= 1 && c.flow <= 3);
    FUZZ_CHECK(c.stopBits == 0 || c.stopBits == 2);
    FUZZ_CHECK(c.baud == 115200 || c.baud == 57600 || c.baud == 38400 || c.baud == 19200 ||
               c.baud == 9600);
    FUZZ_CHECK(c.tcpPort == 515 || (c.tcpPort >= 1024 && c.tcpPort <= 65534));
    FUZZ_CHECK(!c.model || (*c.model >= 1 && *c.model <= 7));
    FUZZ_CHECK(!r.threshold || (*r.threshold >= 0 && *r.threshold <= 255));
    FUZZ_CHECK(!r.maxWidth || (*r.maxWidth >= 1 && *r.maxWidth <= 512));
    FUZZ_CHECK(r.size <= 3);
    if (r.command == CliCommand::Help)
        FUZZ_CHECK(!CliHelp(r.helpTopic).isEmpty());
    if (r.command == CliCommand::LogoPrint && !r.printAll)
        FUZZ_CHECK(!r.selection.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_empty = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/cli-fuzz-XXXXXX"));
    // No device of this machine is looked at.
    setenv("PRTOOL_SYSFS_ROOT", g_empty->path().toLocal8Bit().constData(), 1);
    setenv("PRTOOL_DEV_ROOT", g_empty->path().toLocal8Bit().constData(), 1);
    setenv("PRTOOL_SERIAL_PORTS", "", 1);
    return g_empty->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = FuzzInput(data, size).Rest();
    QStringList args;
    if (!input.isEmpty()) {
        for (const QByteArray &word : input.split('\0'))
            args << QString::fromUtf8(word);
    }

    const CliParse parse = ParseCliArguments(args);
    const CliParse again = ParseCliArguments(args);
    FUZZ_CHECK(parse.error == again.error && parse.message == again.message &&
               parse.request.command == again.request.command);

    if (parse.Ok()) {
        FUZZ_CHECK(parse.message == -1);
        CheckAccepted(parse.request);
    } else {
        FUZZ_CHECK(parse.message == -1 || !MsgText(parse.message).isEmpty());
    }

    // A connection option in front changes nothing else.
    if (!IsNetCommand(args)) {
        const CliParse prefixed =
            ParseCliArguments(QStringList{QStringLiteral("--parity=even")} + args);
        FUZZ_CHECK(prefixed.error == parse.error && prefixed.message == parse.message &&
                   prefixed.request.command == parse.request.command);
        if (prefixed.Ok() && parse.Ok())
            FUZZ_CHECK(prefixed.request.helpTopic == parse.request.helpTopic);
    }
    return 0;
}
