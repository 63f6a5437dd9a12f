// Fuzzes the printer's flash loader on the serial line. Input: a byte for the
// refusal period, a byte for the erase time, then steps: bytes from the host
// (a length byte and its bytes), time passing (two bytes of milliseconds),
// or held bytes flushed. Every answer is DLE ACK or DLE NAK; what goes on to
// the printer is the host's bytes in their order, all of them while no
// update runs; flash outside the loader's areas stays erased; a finished
// update is what the flash file holds.

#include "sim/BlockLoader.h"
#include "sim/Flash.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

QTemporaryDir *g_scratch = nullptr;

// The areas the loader may write, as the printer's memory map has them.
constexpr std::uint32_t kLoaderStart = 0x190000;

bool IsSubsequence(const std::vector<std::uint8_t> &part, const std::vector<std::uint8_t> &whole)
{
    std::size_t at = 0;
    for (std::uint8_t b : whole) {
        if (at < part.size() && part[at] == b)
            ++at;
    }
    return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = MakeFuzzScratch(QStringLiteral("sim-flash-fuzz"));
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const int nakEvery = in.Byte() % 4;
    const int eraseMs = in.Byte();

    const QString dir = g_scratch->filePath(QStringLiteral("state"));
    QDir(dir).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(dir));
    // One flash for every run, erased by loading from the emptied folder: a
    // fresh 2 MiB memory each run cost more in page faults than the loader.
    static prsim::FlashMemory flash(dir);
    flash.Load(nullptr);
    prsim::SimLog log; // writes nowhere
    prsim::BlockLoader loader(flash, log, eraseMs, nakEvery);

    std::vector<std::uint8_t> fed;
    std::vector<std::uint8_t> passed;
    bool everActive = false;
    long long now = 1;
    const prsim::BlockLoader::Writer pass = [&](const std::uint8_t *bytes, std::size_t n) {
        passed.insert(passed.end(), bytes, bytes + n);
    };
    loader.SetReplyWriter([&](const std::uint8_t *bytes, std::size_t n) {
        FUZZ_CHECK(n == 2 && bytes[0] == 0x10 && (bytes[1] == 0x06 || bytes[1] == 0x15));
    });

    while (!in.Empty()) {
        const std::uint8_t kind = in.Byte();
        const bool wasActive = loader.Active();
        if (kind % 4 == 2) {
            now += in.Word();
            loader.Tick(now, pass);
        } else if (kind % 4 == 3) {
            loader.Flush(pass);
        } else {
            std::size_t n = 0;
            const std::uint8_t *bytes = in.Take(in.Byte(), &n);
            fed.insert(fed.end(), bytes, bytes + n);
            loader.Feed(bytes, n, now, pass);
        }
        everActive = everActive || loader.Active();
        FUZZ_CHECK(IsSubsequence(passed, fed));
        if (wasActive && !loader.Active() && kind % 4 != 2) {
            // An update that finished is on disk.
            prsim::FlashMemory reread(dir);
            reread.Load(nullptr);
            FUZZ_CHECK(reread.Bytes() == flash.Bytes());
        }
    }
    loader.Flush(pass);
    if (!everActive)
        FUZZ_CHECK(passed == fed);
    const auto &bytes = flash.Bytes();
    FUZZ_CHECK(bytes.size() == prsim::kFlashSize);
    // One compare of the whole span: a byte loop here cost most of each run.
    static const std::vector<std::uint8_t> erased(kLoaderStart, 0xFF);
    FUZZ_CHECK(std::memcmp(bytes.data(), erased.data(), kLoaderStart) == 0);
    loader.Abort("the input ended");
    return 0;
}
