// prtool-cli --json against printer-sim: each document parses and carries
// exactly what the plain lines of the same command show, with the same exit
// status; messages stay on standard error.

#include "tests/e2e/E2eSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace e2e;

namespace {

QStringList Lines(const QString &out)
{
    // Empty lines are dropped, so a trailing newline does not count as a row.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The one document on standard output; a failure names what was there.
QJsonObject Document(const CliResult &r)
{
    // EXPECT rather than ASSERT, so a bad document fails the test but still returns an empty
    // object, and the caller's checks go on.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << ": " << r.out.toStdString();
    EXPECT_TRUE(doc.isObject()) << r.out.toStdString();
    return doc.object();
}

// A net search row as the plain output writes it.
QString PlainRow(const QJsonObject &row)
{
    QStringList columns{
        row.value("ip").toString() + (row.value("dhcp").toBool() ? " (DHCP)" : ""),
        QString::number(row.value("port").toInt()),
        row.value("subnet").toString(),
        row.value("gateway").toString(),
        row.value("mac").toString(),
        row.value("family").toString(),
    };
    if (row.value("shared_mac").toBool())
        columns << QStringLiteral("same MAC as another printer");
    return columns.join(QLatin1Char('\t'));
}

class JsonEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        m_cli = std::make_unique<Cli>(Work());
        m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }

    // The plain and the --json form of one command (--json last).
    std::pair<CliResult, CliResult> Both(const QStringList &args, int timeoutMs = 30000)
    {
        // The plain run comes first, so a command that changes the printer would show its changed
        // state in the --json run.
        CliResult plain = m_cli->Run(args, timeoutMs);
        CliResult json = m_cli->Run(args + QStringList{"--json"}, timeoutMs);
        EXPECT_TRUE(plain.finished && json.finished);
        // The two exit statuses must match whatever the outcome; callers check success themselves.
        EXPECT_EQ(plain.status, json.status) << json.err.toStdString();
        return {plain, json};
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

TEST_F(JsonEndToEnd, SetupGetCarriesEveryValueTheLinesShow)
{
    Simulator sim(Path("state"), Path("tty"));
    ASSERT_TRUE(sim.WaitReady());
    // A value of its own, so that the document is not the factory's alone.
    CliResult set =
        m_cli->Run({"--device", "PALDO-100 E-II", "--tcp-port", QString::number(sim.Port()),
                    "setup", "set", "code-page=16", "left-margin=8"});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();

    const auto [plain, json] = Both(
        {"--device", "PALDO-100 E-II", "--tcp-port", QString::number(sim.Port()), "setup", "get"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject doc = Document(json);
    // The E-II device is model 7 in the document.
    EXPECT_EQ(doc.value("model").toInt(), 7);
    const QJsonObject settings = doc.value("settings").toObject();
    const QStringList lines = Lines(plain.out);
    ASSERT_FALSE(lines.isEmpty());
    // One key per plain line, so the document carries no setting that the lines leave out, and the
    // loop below checks each value.
    EXPECT_EQ(settings.size(), lines.size());
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        EXPECT_EQ(settings.value(line.left(eq)).toString(), line.mid(eq + 1)) << line.toStdString();
    }
    EXPECT_EQ(settings.value("code-page").toString(), QStringLiteral("16"));
    EXPECT_EQ(settings.value("left-margin").toString(), QStringLiteral("8"));

    // A printer that does not answer: the same failure, nothing on stdout.
    sim.Stop(false);
    const auto [gonePlain, goneJson] = Both(
        {"--device", "PALDO-100 E-II", "--tcp-port", QString::number(sim.Port()), "setup", "get"});
    // The stopped simulator's port no longer answers: status 1 on both forms, with only the error
    // message.
    EXPECT_EQ(goneJson.status, 1);
    EXPECT_TRUE(goneJson.out.isEmpty()) << goneJson.out.toStdString();
    EXPECT_FALSE(goneJson.err.isEmpty());
}

TEST_F(JsonEndToEnd, NetSearchRowsOverUdpAndUsbAreThePlainRows)
{
    const quint16 udpPort = FreeUdpPort();
    Simulator udp(Path("udp"), QString(), {"--udp", QStringLiteral("127.0.0.2:%1").arg(udpPort)},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(udp.WaitReady());
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(udpPort));

    const auto expectSame = [](const CliResult &plain, const CliResult &json, const char *via) {
        ASSERT_EQ(json.status, 0) << json.err.toStdString();
        const QJsonObject doc = Document(json);
        EXPECT_EQ(doc.value("via").toString(), QLatin1String(via));
        const QJsonArray rows = doc.value("printers").toArray();
        const QStringList lines = Lines(plain.out);
        // Rows and lines must have the same count and order, not only the same contents.
        ASSERT_EQ(rows.size(), lines.size()) << json.out.toStdString();
        ASSERT_FALSE(lines.isEmpty());
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_EQ(PlainRow(rows[i].toObject()), lines[i]);
        // The message of the end of the search stays where it was.
        EXPECT_TRUE(json.err.contains("The printer has finished searching."));
        EXPECT_FALSE(json.out.contains("finished searching"));
    };
    {
        const auto [plain, json] = Both({"--via", "udp", "net", "search"});
        expectSame(plain, json, "udp");
    }
    // A printer on DHCP: its address and the flag apart in the document.
    const QString mac = Lines(m_cli->Run({"--via", "udp", "net", "search"}).out)
                            .value(0)
                            .split(QLatin1Char('\t'))
                            .value(4);
    // The set changes the address and turns DHCP on, so the next search shows the document keeping
    // ip and dhcp as separate fields while the plain row joins them.
    CliResult set = m_cli->Run({"--via", "udp", "net", "set", "--mac", mac, "--ip", "127.0.0.9",
                                "--subnet", "255.255.0.0", "--gateway", "127.0.0.1", "--port",
                                "9100", "--dhcp", "on", "--yes"});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    {
        const auto [plain, json] = Both({"--via", "udp", "net", "search"});
        expectSame(plain, json, "udp");
        const QJsonObject row = Document(json).value("printers").toArray().at(0).toObject();
        EXPECT_EQ(row.value("ip").toString(), QStringLiteral("127.0.0.9"));
        EXPECT_TRUE(row.value("dhcp").toBool());
        EXPECT_EQ(row.value("port").toInt(), 9100);
        EXPECT_EQ(row.value("mac").toString(), mac);
    }
    // The UDP simulator is stopped so that the USB search below finds only the USB printer.
    udp.Stop(false);

    // The printer on the USB cable.
    Simulator usb(Path("usb-state"), QString(), {"--usb-tree", Path("usb")},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(usb.WaitReady());
    // The USB simulator's export lines point the CLI at its device tree.
    m_cli->TakeExports(usb.Lines());
    // A longer timeout than the 30 s default.
    const auto [plain, json] = Both({"--via", "usb", "net", "search"}, 60000);
    expectSame(plain, json, "usb");
}

TEST_F(JsonEndToEnd, PortsListTheSameEntriesAndAnEmptyMachineIsAnEmptyList)
{
    Simulator usb(Path("usb-state"), QString(), {"--usb-tree", Path("usb")},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(usb.WaitReady());
    Simulator serial(Path("serial-state"), Path("tty"));
    ASSERT_TRUE(serial.WaitReady());
    m_cli->TakeExports(usb.Lines());
    // The tree has no serial lines of its own; the simulator's line is named.
    ASSERT_TRUE(QDir().mkpath(Path("usb/sys/class/tty")));
    m_cli->SetEnv(QStringLiteral("PRTOOL_SERIAL_PORTS"), Path("tty"));

    const auto [plain, json] = Both({"ports"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonArray ports = Document(json).value("ports").toArray();
    const QStringList lines = Lines(plain.out);
    ASSERT_EQ(ports.size(), lines.size()) << plain.out.toStdString();
    QStringList kinds;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject p = ports[i].toObject();
        // A plain line is the port and its description, separated by a tab; kind and count appear
        // only in the document.
        EXPECT_EQ(p.value("port").toString() + "\t" + p.value("description").toString(), lines[i]);
        kinds << p.value("kind").toString();
    }
    EXPECT_TRUE(kinds.contains("serial")) << plain.out.toStdString();
    EXPECT_TRUE(kinds.contains("usb-printer")) << plain.out.toStdString();
    EXPECT_EQ(
        ports[static_cast<int>(kinds.indexOf("usb-printer"))].toObject().value("count").toInt(), 1);

    // Nothing to list is no failure: an empty list, and the message on stderr.
    ASSERT_TRUE(QDir().mkpath(Path("empty/sys")) && QDir().mkpath(Path("empty/dev")));
    // Empty sysfs and device roots and no serial list, so nothing can be found.
    m_cli->SetEnv(QStringLiteral("PRTOOL_SYSFS_ROOT"), Path("empty/sys"));
    m_cli->SetEnv(QStringLiteral("PRTOOL_DEV_ROOT"), Path("empty/dev"));
    m_cli->UnsetEnv(QStringLiteral("PRTOOL_SERIAL_PORTS"));
    const auto [nonePlain, noneJson] = Both({"ports"});
    EXPECT_EQ(noneJson.status, 0);
    EXPECT_TRUE(nonePlain.out.isEmpty());
    EXPECT_EQ(Document(noneJson).value("ports").toArray().size(), 0);
    EXPECT_TRUE(noneJson.err.contains("no serial or parallel port")) << noneJson.err.toStdString();
}

TEST_F(JsonEndToEnd, FirmwareCheckCarriesSizeMarkAndEveryArea)
{
    QByteArray image(0x200000, '\0');
    std::mt19937 gen(33);
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    image.replace(0x1FFFFC, 3, "100");
    WriteFileBytes(Path("good.bin"), image);
    QByteArray unmarked = image;
    unmarked.replace(0x1FFFFC, 3, "101");
    WriteFileBytes(Path("unmarked.bin"), unmarked);
    WriteFileBytes(Path("short.bin"), image.left(1000));

    struct Case {
        const char *file;
        int status;
        bool sizeOk;
        // QJsonValue() is null, and a missing key reads as undefined, which does not compare equal
        // to it, so the short file's document must carry mark_ok as an explicit null.
        QJsonValue markOk;
        bool areas;
    };
    const Case cases[] = {
        {"good.bin", 0, true, true, true},
        {"unmarked.bin", 1, true, false, false},
        {"short.bin", 1, false, QJsonValue(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto [plain, json] = Both({"firmware", "check", Path(c.file)});
        EXPECT_EQ(json.status, c.status);
        const QJsonObject doc = Document(json);
        EXPECT_EQ(doc.value("file").toString(), Path(c.file));
        // The size is the file's real size even when it is wrong, here 1000 bytes for the short
        // file.
        EXPECT_EQ(doc.value("size").toInteger(), QFileInfo(Path(c.file)).size());
        EXPECT_EQ(doc.value("size_ok").toBool(), c.sizeOk);
        EXPECT_EQ(doc.value("mark_ok"), c.markOk);
        const QStringList lines = Lines(plain.out);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith(
            QStringLiteral("%1: %2 bytes").arg(Path(c.file)).arg(doc.value("size").toInteger())));
        const QJsonArray areas = doc.value("areas").toArray();
        // The first plain line is the file summary; each further line is one area, and a refused
        // file lists none.
        ASSERT_EQ(areas.size(), lines.size() - 1);
        EXPECT_EQ(!areas.isEmpty(), c.areas);
        for (int i = 0; i < areas.size(); ++i) {
            const QJsonObject a = areas[i].toObject();
            const int offset = a.value("offset").toInt();
            const int length = a.value("length").toInt();
            // The area name is padded to ten columns, and the length appears both in hexadecimal
            // and in decimal.
            EXPECT_EQ(QString::asprintf("%-10s offset 0x%06X length 0x%06X (%d) checksum %04X",
                                        a.value("area").toString().toLatin1().constData(), offset,
                                        length, length, a.value("checksum").toInt()),
                      lines[i + 1]);
        }
    }
    // A file that is not there: the same failure and nothing to show.
    const auto [plain, json] = Both({"firmware", "check", Path("missing.bin")});
    EXPECT_EQ(json.status, 1);
    // A missing file gives no document at all, not a document that reports the failure.
    EXPECT_TRUE(json.out.isEmpty());
}

// Commands that show nothing refuse it before anything is looked for.
TEST_F(JsonEndToEnd, CommandsThatShowNothingRefuseIt)
{
    const QStringList refused[] = {
        {"--device", "PALDO-100 E-II", "--tcp-port", "1024", "logo", "erase", "--json"},
        {"--device", "PALDO-100 E-II", "--tcp-port", "1024", "setup", "set", "code-page=16",
         "--json"},
        {"--json", "firmware", "download", Path("fw.bin"), "--area", "program"},
        {"--via", "udp", "net", "set", "--mac", "00:1D:9A:01:02:03", "--ip", "127.0.0.9",
         "--subnet", "255.0.0.0", "--gateway", "127.0.0.1", "--yes", "--json"},
    };
    for (const QStringList &args : refused) {
        const CliResult r = m_cli->Run(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains("--json is for")) << r.err.toStdString();
    }
}

} // namespace
