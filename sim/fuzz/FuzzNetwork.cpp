// Fuzzes the printer's network settings: its settings file, the datagrams it
// gets over UDP (with their senders) and the set records over USB. Input: the
// settings file (a length byte and its bytes), then steps: a kind byte and a
// piece (a length byte and its bytes). An answer is the printer's 35-byte
// record; only a commit after its own set, or a USB set record, changes the
// settings; what changed is what the printer reads after a restart.

#include "sim/SimNetwork.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

QTemporaryDir *g_scratch = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = MakeFuzzScratch(QStringLiteral("sim-network-fuzz"));
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QString dir = g_scratch->filePath(QStringLiteral("state"));
    QDir(dir).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(dir));
    {
        const QByteArray file = in.Piece();
        QFile out(dir + QStringLiteral("/network.txt"));
        FUZZ_CHECK(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    }
    const prsim::ModelInfo &model = prsim::Models().front();
    const std::string state = dir.toStdString();
    prsim::SimLog log; // writes nowhere
    prsim::SimNetwork network(state, model, log);
    if (!network.Load(std::string(), nullptr))
        return 0; // a settings file the printer refuses to start with

    bool setPending = false;
    while (!in.Empty()) {
        const std::uint8_t kind = in.Byte();
        const QByteArray piece = in.Piece();
        std::vector<std::uint8_t> bytes(piece.begin(), piece.end());
        // A record-shaped piece most of the time, so that codes and MACs count.
        if ((kind & 0x80) != 0 && bytes.size() >= 31) {
            bytes.resize(31);
            bytes.insert(bytes.begin(), {0xAA, 0xAA});
            bytes.push_back(0x55);
            bytes.push_back(0x55);
        }
        const std::vector<std::uint8_t> before = network.Record(1);
        bool changes = false;
        if ((kind & 0x40) != 0) {
            changes = network.ApplyUsb(bytes);
        } else {
            const std::string sender = "127.0.0." + std::to_string(kind & 0x3F);
            const std::vector<std::uint8_t> reply = network.OnDatagram(bytes, sender);
            if (!reply.empty()) {
                FUZZ_CHECK(reply.size() == prsim::SimNetwork::kRecordSize);
                FUZZ_CHECK(reply[0] == 0xAA && reply[1] == 0xAA && reply[33] == 0x55 &&
                           reply[34] == 0x55);
            }
            const bool record = bytes.size() == prsim::SimNetwork::kRecordSize;
            if (record && bytes[2] == 0x02 && !reply.empty())
                setPending = true;
            changes = record && bytes[2] == 0x04 && setPending;
            if (changes && network.Record(1) != before)
                setPending = false;
        }
        if (!changes) {
            FUZZ_CHECK(network.Record(1) == before);
            continue;
        }
        prsim::SimNetwork again(state, model, log);
        FUZZ_CHECK(again.Load(std::string(), nullptr));
        FUZZ_CHECK(again.Record(1) == network.Record(1));
    }
    return 0;
}
