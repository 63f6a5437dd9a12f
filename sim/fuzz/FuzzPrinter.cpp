// Fuzzes the whole virtual printer: decoder, NV store, paper and receipts, in
// a private state folder that each input starts empty. The first input byte
// chooses the model.

#include "sim/VirtualPrinter.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *g_state = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Memory-backed when the machine has it: each input rewrites the folder.
    g_state = MakeFuzzScratch(QStringLiteral("printer-sim-fuzz"));
    return g_state->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const prsim::ModelInfo &model = prsim::Models()[data[0] % prsim::Models().size()];
    ++data;
    --size;

    const QString state = g_state->filePath(QStringLiteral("state"));
    QDir(state).removeRecursively();
    prsim::SimLog log; // writes nowhere
    prsim::VirtualPrinter printer(state, model, log);
    if (!printer.Start(nullptr))
        std::abort();
    printer.Feed(data, size);
    if (printer.HeldBytes() > prsim::kNvCapacity + 64)
        std::abort();
    printer.EndJob();
    // The end of a job lets go of whatever a cut-off command held back.
    if (printer.HeldBytes() != 0)
        std::abort();
    // What the printer holds is what is on disk.
    prsim::NvStore reread(state);
    reread.Load(nullptr);
    for (int n = 1; n <= 255; ++n) {
        const prsim::NvImage *a = printer.Nv().Find(n);
        const prsim::NvImage *b = reread.Find(n);
        if ((a == nullptr) != (b == nullptr) || (a && a->raster != b->raster))
            std::abort();
    }
    return 0;
}
