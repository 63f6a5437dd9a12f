// Fuzzes the printer's side of the byte stream. The first input byte chooses a
// chunk size; the rest is decoded twice, in one piece and in chunks, and both
// must give the same events, never holding more than one define's images.

#include "sim/StreamDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Folds every event into a hash, so that two decodings can be compared.
class HashSink : public prsim::DecoderSink {
public:
    std::uint64_t hash = 1469598103934665603ull;

    void Mix(std::uint64_t v)
    {
        hash ^= v;
        hash *= 1099511628211ull;
    }
    void Mix(const std::string &s)
    {
        for (unsigned char c : s)
            Mix(c);
        Mix(0xFFu);
    }

    void Reset() override { Mix(1); }
    void Identify(std::uint8_t n) override { Mix(0x200 + n); }
    void RealTimeStatus(std::uint8_t n) override { Mix(0x300 + n); }
    void DefineNv(std::vector<prsim::NvImage> images) override
    {
        Mix(4);
        for (const auto &img : images) {
            Mix(static_cast<std::uint64_t>(img.x) << 16 | static_cast<std::uint64_t>(img.y));
            if (img.raster.size() != static_cast<std::size_t>(img.x) * 8 * img.y)
                std::abort(); // a block must arrive whole
            for (auto b : img.raster)
                Mix(b);
        }
    }
    void PrintNv(int n, int sx, int sy) override { Mix(0x500000 + n * 16 + sx * 4 + sy); }
    void SetLogoValues(const prsim::LogoValues &v) override
    {
        Mix(6);
        Mix(static_cast<std::uint64_t>(v.topOn) | v.topNo << 1 | static_cast<int>(v.topAlign) << 9 |
            static_cast<std::uint64_t>(v.powerOn) << 11 |
            static_cast<std::uint64_t>(v.bottomOn) << 12 |
            static_cast<std::uint64_t>(v.bottomNo) << 13 |
            static_cast<std::uint64_t>(v.bottomAlign) << 21);
    }
    void Text(std::uint8_t ch) override { Mix(0x700 + ch); }
    void Tab() override { Mix(8); }
    void LineFeed() override { Mix(9); }
    void FeedLines(int n) override { Mix(0xA00 + n); }
    void FeedDots(int n) override { Mix(0xB00 + n); }
    void SetAlign(prsim::Align a) override { Mix(0xC00 + static_cast<int>(a)); }
    void Cut(prsim::CutKind kind, const std::string &command) override
    {
        Mix(0xD00 + static_cast<int>(kind));
        Mix(command);
    }
    void Note(const std::string &line) override { Mix(line); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0] % 61 + 1;
    ++data;
    --size;

    HashSink whole;
    prsim::StreamDecoder one(whole, 576);
    one.Feed(data, size);
    if (one.HeldBytes() > prsim::kNvCapacity + 64)
        std::abort();
    one.Finish();

    HashSink pieces;
    prsim::StreamDecoder split(pieces, 576);
    for (std::size_t at = 0; at < size; at += chunk)
        split.Feed(data + at, std::min(chunk, size - at));
    split.Finish();
    if (whole.hash != pieces.hash) {
        std::fprintf(stderr, "decoding depends on how the stream is split (chunk %zu)\n", chunk);
        std::abort();
    }

    return 0;
}
