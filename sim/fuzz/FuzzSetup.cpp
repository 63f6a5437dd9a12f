// Fuzzes the printer's setup protocol (GS ( E) and its settings file. Input:
// the settings file (a length byte and its bytes), then steps: a kind byte
// and a command's bytes after pL pH (a length byte and its bytes), or a GS a
// value, or the end of the job. Only "OUT" changes a value; each reply is
// one record for the setting asked for; what OUT saved loads back the same.

#include "sim/SimSetup.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

QTemporaryDir *g_scratch = nullptr;

std::map<int, std::uint32_t> AllValues(const prsim::SimSetup &setup)
{
    std::map<int, std::uint32_t> values;
    for (int n = 0; n < 256; ++n) {
        std::uint32_t v = 0;
        if (setup.Value(n, &v))
            values[n] = v;
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = MakeFuzzScratch(QStringLiteral("sim-setup-fuzz"));
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QString dir = g_scratch->filePath(QStringLiteral("state"));
    QDir(dir).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(dir));
    const std::string model = "fuzz";
    {
        const QByteArray file = in.Piece();
        QFile out(dir + QStringLiteral("/setup-fuzz.txt"));
        FUZZ_CHECK(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    }

    prsim::SimLog log; // writes nowhere
    prsim::SimSetup setup(dir, model, log);
    FUZZ_CHECK(setup.Load(nullptr));
    std::string replies;
    int restarts = 0;
    setup.SetWriter([&](const std::string &bytes) { replies += bytes; });
    setup.SetRestart([&] { ++restarts; });
    bool autoStatus = false;

    while (!in.Empty()) {
        const std::uint8_t kind = in.Byte();
        const auto before = AllValues(setup);
        const int restartsBefore = restarts;
        replies.clear();
        if (kind % 8 == 6) {
            const std::uint8_t n = in.Byte();
            setup.AutoStatus(n);
            autoStatus = n != 0;
        } else if (kind % 8 == 7) {
            setup.EndJob();
        } else {
            const QByteArray piece = in.Piece();
            const std::vector<std::uint8_t> payload(piece.begin(), piece.end());
            setup.Command(payload);
            const bool out = payload.size() >= 4 && payload[0] == 0x02 && payload[1] == 'O' &&
                             payload[2] == 'U' && payload[3] == 'T';
            if (out) {
                FUZZ_CHECK(restarts == restartsBefore + 1);
                // What the printer keeps is what it reads after a restart.
                prsim::SimSetup again(dir, model, log);
                FUZZ_CHECK(again.Load(nullptr));
                FUZZ_CHECK(AllValues(again) == AllValues(setup));
                continue;
            }
            if (payload.size() >= 2 && payload[0] == 0x06) {
                const int number = payload[1];
                const std::string text = setup.ReplyText(number);
                std::string expected;
                if (!text.empty()) {
                    if (autoStatus)
                        expected.append("\x10\x00\x00\x0f", 4);
                    expected += "7'" + std::to_string(number) + '\x1f' + text;
                    expected.push_back('\0');
                }
                FUZZ_CHECK(replies == expected);
            } else {
                FUZZ_CHECK(replies.empty());
            }
        }
        FUZZ_CHECK(restarts == restartsBefore);
        FUZZ_CHECK(AllValues(setup) == before);
    }
    setup.EndJob();
    return 0;
}
