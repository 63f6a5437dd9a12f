// A printer of the other family than the device named gets nothing: a USB
// printer is told by its product id before the first byte, a network printer
// by the record it answers the search with that provisioning makes first.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>

using namespace e2e;

namespace {

// Returns the PNG names in the state's nv folder, sorted by name; an empty list means no logo is
// stored.
QStringList NvFiles(const QString &state)
{
    return QDir(QDir(state).filePath(QStringLiteral("nv")))
        .entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

// This fixture starts no simulator; each test starts its own with the model and options it needs.
class OtherFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        m_cli = std::make_unique<Cli>(Work());
    }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }
    QString Work() const { return Path(QStringLiteral("work")); }
    QString WorkFile(const QString &name) const { return QDir(Work()).filePath(name); }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

TEST_F(OtherFamily, UsbPrinterOfTheOtherFamilyIsRefusedBeforeAnyByte)
{
    const QString state = Path(QStringLiteral("state"));
    // A tamro10 simulator that lays out a USB tree; with PtyInArgs its pty appears at lp0 inside
    // that tree.
    Simulator sim(state, Path(QStringLiteral("usb/dev/usb/lp0")),
                  {"--model", "tamro10", "--usb-tree", Path(QStringLiteral("usb"))},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(sim.WaitReady());
    // The export lines the simulator printed point prtool-cli at the simulated USB tree.
    m_cli->TakeExports(sim.Lines());
    // The pause before a USB printer is opened again.
    m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.2"));
    // 2 MiB (0x200000) of pseudo-random bytes from the fixed seed 7, so the file is the same on
    // every run; the three bytes from 0x1FFFFC are then overwritten with "100".
    QByteArray image(0x200000, '\0');
    std::mt19937 gen(7);
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    image.replace(0x1FFFFC, 3, "100");
    WriteFileBytes(WorkFile(QStringLiteral("fw.T25")), image);

    // Four commands across logo, setup and firmware; the loop expects each one to be refused in
    // the same way.
    const QStringList commands[] = {
        {"logo", "upload", QStringLiteral(PRTOOL_SAMPLES "/shop-logo.png"),
         QStringLiteral(PRTOOL_SAMPLES "/thank-you.bmp")},
        {"logo", "test"},
        {"setup", "set", "left-margin=8"},
        {"firmware", "download", WorkFile(QStringLiteral("fw.T25")), "--area", "program"},
    };
    for (const QStringList &command : commands) {
        // The device named is a PALDO-100 model while the simulator plays a tamro10; the limit is
        // 60 seconds.
        const CliResult r = m_cli->Run(QStringList{"--device", "PALDO-100 U-II"} + command, 60000);
        ASSERT_TRUE(r.finished && !r.crashed) << command.join(' ').toStdString();
        EXPECT_EQ(r.status, 1) << command.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("The USB printer plugged in is a TAMRO printer (USB id 4F9C:0101), the "
                           "device is a PALDO-100 printer: nothing was sent.")))
            << command.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // Not one byte reached the printer.
    EXPECT_FALSE(sim.LogHas(QStringLiteral("pty: job begins"))) << sim.Log().toStdString();
    // No NV picture, no flash.bin and no Logofile entry in the profile: neither the printer's
    // state nor the profile changed.
    EXPECT_TRUE(NvFiles(state).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(state).filePath(QStringLiteral("flash.bin"))));
    EXPECT_FALSE(ReadFileBytes(WorkFile(QStringLiteral("prtool.INI"))).contains("Logofile"));
}

// One provisioning case: the simulator model, whether it answers the UDP search, and the family
// expected in the report.
struct NetworkCase {
    const char *name;
    const char *model;
    bool answersSearches;
    const char *family; // in the report; nullptr: null
};

// gtest prints a parameter through PrintTo, so failures show the case name instead of the struct's
// bytes.
void PrintTo(const NetworkCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetworkFamily : public OtherFamily, public ::testing::WithParamInterface<NetworkCase> {};

// A plan's network printer at 127.0.0.1 (the device "PALDO-100 E-II"), the
// simulator's record naming that address.
TEST_P(NetworkFamily, ProvisioningWritesOnlyToItsOwnFamily)
{
    const NetworkCase c = GetParam();
    const QString state = Path(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    // The record's address is the plan's: the search's answers are matched
    // to the plan's printers by it.
    WriteFileBytes(QDir(state).filePath(QStringLiteral("network.txt")), "ip=127.0.0.1\n");
    // The UDP port is passed to the simulator only when it answers searches, and prtool-cli
    // searches on it in every case.
    const quint16 udp = FreeUdpPort();
    QStringList extra{"--model", QString::fromLatin1(c.model)};
    if (c.answersSearches)
        extra << "--udp" << QStringLiteral("127.0.0.2:%1").arg(udp);
    Simulator sim(state, QString(), extra, Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(sim.WaitReady());
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(udp));

    WritePicture(WorkFile(QStringLiteral("top.png")), 200, 60, 1);
    const QString plan = WorkFile(QStringLiteral("plan.toml"));
    // A plan with one printer, which is the simulator at its TCP port (%1), one logo and top logo
    // 1.
    WriteFileBytes(plan, QStringLiteral("[[printer]]\n"
                                        "name = \"counter\"\n"
                                        "device = \"PALDO-100 E-II\"\n"
                                        "ip = \"127.0.0.1\"\n"
                                        "tcp-port = %1\n"
                                        "logos = [\"top.png\"]\n"
                                        "top-logo = 1\n")
                             .arg(sim.Port())
                             .toUtf8());
    const CliResult r =
        m_cli->Run({"provision", plan, "--report", WorkFile(QStringLiteral("r.json"))}, 120000);
    ASSERT_TRUE(r.finished && !r.crashed);

    const QJsonArray rows = QJsonDocument::fromJson(ReadFileBytes(WorkFile("r.json")))
                                .object()
                                .value("printers")
                                .toArray();
    // One printer in the plan gives exactly one report row; a failure prints prtool-cli's output
    // to explain why.
    ASSERT_EQ(rows.size(), 1) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject row = rows[0].toObject();
    ASSERT_TRUE(row.contains("family"));
    // A null family is expected in the case where the simulator never answers the search.
    if (c.family)
        EXPECT_EQ(row.value("family").toString(), QString::fromLatin1(c.family));
    else
        EXPECT_TRUE(row.value("family").isNull()) << row.value("family").toString().toStdString();
    // One search, which this printer answered when it listens at all.
    EXPECT_EQ(sim.LogLines(QStringLiteral("search, answered")).size(), c.answersSearches ? 1 : 0)
        << sim.Log().toStdString();
    const QJsonArray steps = row.value("steps").toArray();
    // Each row has two steps in every case; the failing branch below checks that the first is
    // named logos.
    ASSERT_EQ(steps.size(), 2);

    // tamro10 is refused; paldo-100 is provisioned whether or not it answers the search.
    if (std::string(c.model) == "tamro10") {
        EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(row.value("result").toString(), "failed");
        const QJsonObject first = steps[0].toObject();
        EXPECT_EQ(first.value("step").toString(), "logos");
        EXPECT_EQ(first.value("result").toString(), "failed");
        EXPECT_TRUE(first.value("message").toString().contains(
            QStringLiteral("is a TAMRO printer by its network record, the plan's device "
                           "PALDO-100 E-II is a PALDO-100: nothing was written to it")))
            << first.value("message").toString().toStdString();
        // After the first step fails, the second is skipped rather than tried.
        EXPECT_EQ(steps[1].toObject().value("result").toString(), "skipped");
        // Refused before its first step: not even connected to.
        EXPECT_FALSE(sim.LogHas(QStringLiteral("tcp: connection from"))) << sim.Log().toStdString();
        EXPECT_TRUE(NvFiles(state).isEmpty());
    } else {
        EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(row.value("result").toString(), "ok");
        for (const QJsonValue &s : steps)
            EXPECT_EQ(s.toObject().value("result").toString(), "ok")
                << s.toObject().value("message").toString().toStdString();
        // The single logo in the plan is stored as NV 001.png, and the logo values turn top logo 1
        // on.
        EXPECT_EQ(NvFiles(state), QStringList{QStringLiteral("001.png")});
        EXPECT_TRUE(ReadFileBytes(QDir(state).filePath(QStringLiteral("logo-values.txt")))
                        .contains("top=on 1 "));
    }
}

// Three cases, each named by its name field in the test names.
INSTANTIATE_TEST_SUITE_P(
    Records, NetworkFamily,
    ::testing::Values(NetworkCase{"OtherFamilyIsRefused", "tamro10", true, "TAMRO"},
                      NetworkCase{"OwnFamilyIsProvisioned", "paldo-100", true, "PALDO-100"},
                      NetworkCase{"NoRecordGoesOnUnconfirmed", "paldo-100", false, nullptr}),
    [](const ::testing::TestParamInfo<NetworkCase> &info) { return std::string(info.param.name); });

} // namespace
