// Fuzzes the firmware version parse of the network settings' check. Input: a
// printer's version text, and a second shape of it: the input's bytes before
// its first '.' (with no '.', all of them), a digit, '.', digits and a
// non-number byte after them. No byte past the text is read; without a '.'
// there is no version; the number read is the decimal one around the first
// '.', whatever came before.

#include "netcfg/protocol/Eth2Protocol.h"
#include "tests/support/FuzzInput.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The text as it lies in the input, so that a read past it is seen.
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<float> version = Eth2_FirmwareVersion(text);
    FUZZ_CHECK(version.has_value() == text.contains('.'));
    if (version)
        Eth2_FirmwareSupportsNetwork(*version);

    // A text whose number is known: what came before the dot, then d.ddd.
    FuzzInput in(data, size);
    const std::uint8_t whole = in.Byte() % 10;
    const std::uint8_t fraction = in.Byte() % 100;
    QByteArray lead = in.Rest();
    const qsizetype dot = lead.indexOf('.');
    if (dot >= 0)
        lead.truncate(dot);
    const QByteArray number =
        QByteArray::number(whole) + '.' + QByteArray::number(fraction).rightJustified(2, '0');
    const std::optional<float> read = Eth2_FirmwareVersion(lead + number + " (build)");
    FUZZ_CHECK(read.has_value());
    const float expected = number.toFloat();
    FUZZ_CHECK(std::fabs(*read - expected) < 1e-4f);
    FUZZ_CHECK(Eth2_FirmwareSupportsNetwork(*read) == (whole * 100 + fraction > 104));
    return 0;
}
