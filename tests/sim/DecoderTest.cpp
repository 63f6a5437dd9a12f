// The stream decoder on hand-made byte streams.

#include "tests/sim/SimTestUtil.h"
#include "sim/StreamDecoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace simtest;
using prsim::StreamDecoder;

namespace {

// Paper width in dots given to every decoder in this file; the oversize cases show a define is
// checked against this width, as in "584 dots wide, the printer takes 576".
constexpr int kPaper = 576;

// Runs the whole stream through a fresh decoder in one Feed and returns every recorded event,
// actions and notes alike. With finish=false, a command still open at the end is neither dropped
// nor reported, because only Finish closes it.
std::vector<std::string> Decode(const Bytes &stream, bool finish = true)
{
    RecordingSink sink;
    StreamDecoder decoder(sink, kPaper);
    decoder.Feed(stream.data(), stream.size());
    if (finish)
        decoder.Finish();
    return sink.events;
}

// A stream with every kind of command the simulator knows, a cancelled
// upload, unknown commands and a stray byte.
Bytes MixedStream()
{
    // Each piece maps to one entry of the expected list in MixedStreamDecodesToTheExpectedActions,
    // so reordering pieces means reordering that list. The FS q that announces three images is
    // followed by only one block and then a reset, so that upload never completes. It yields the
    // "block 2 of 3" note and no second define.
    return Cat({
        B({0x1B, 0x40}),
        B({0x1D, 0x49, 0x01}),
        Define({Block(1, 1, Raster(1, 1, Diagonal)), Block(2, 2, Raster(2, 2, Stripes))}),
        B({0x1C, 0x01, 0x30, 0x01, 0x03, 0x06, 0x00, 0x02, 0x01, 0x1C, 0x02, 0x30}),
        B({0x1B, 0x61, 0x01}),
        S("Hello\r\n"),
        B({0x1C, 0x70, 0x01, 0x00}),
        B({0x1C, 0x70, 0x02, '3'}),
        B({0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}),
        B({0x1B, 0x21, 0x08}),
        S("\tX"),
        B({0x07}),
        B({0x1B, 0x7A}),
        B({0x1C, 0x71, 0x03}),
        Block(1, 1, Raster(1, 1, Diagonal)),
        B({0x1B, 0x40}),
        S("after\n"),
        B({0x1D, 0x56, 0x42, 0x00}),
        S("tail\n"),
        B({0x1B, 0x69}),
    });
}

} // namespace

// Each image keeps its size and its raster byte for byte. An image of x=13, y=2 covers x*8 = 104
// columns by y*8 = 16 rows, which is the area the Dot loop walks.
TEST(StreamDecoder, DefinesImagesWithTheirExactRasters)
{
    const Bytes r1 = Raster(13, 2, Diagonal);
    const Bytes r2 = Raster(1, 1, Stripes);
    RecordingSink sink;
    StreamDecoder decoder(sink, kPaper);
    // Two blocks in one define give one entry in sink.defines that holds both images, not two
    // entries.
    const Bytes stream = Define({Block(13, 2, r1), Block(1, 1, r2)});
    decoder.Feed(stream.data(), stream.size());

    ASSERT_EQ(sink.defines.size(), 1u);
    const auto &images = sink.defines[0];
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].x, 13);
    EXPECT_EQ(images[0].y, 2);
    EXPECT_EQ(images[0].raster, r1);
    EXPECT_EQ(images[1].raster, r2);
    // Column-major, top row in the high bit: the dot test agrees with the pattern.
    for (int col = 0; col < 104; ++col)
        for (int row = 0; row < 16; ++row)
            ASSERT_EQ(images[0].Dot(col, row), Diagonal(col, row)) << col << "," << row;
    // The decoder leaves the command on its own once the last raster byte arrives, without needing
    // Finish.
    EXPECT_FALSE(decoder.InCommand());
}

// The seven-byte erase form still reaches the sink as a define with one image, but that image is
// empty, so the sink sees the same call shape as for an upload.
TEST(StreamDecoder, TheEraseFormIsOneEmptyImage)
{
    RecordingSink sink;
    StreamDecoder decoder(sink, kPaper);
    const Bytes erase = B({0x1C, 0x71, 0x01, 0x00, 0x00, 0x00, 0x00});
    decoder.Feed(erase.data(), erase.size());
    ASSERT_EQ(sink.defines.size(), 1u);
    ASSERT_EQ(sink.defines[0].size(), 1u);
    EXPECT_TRUE(sink.defines[0][0].Empty());
}

// Only the order of actions is compared here; the skipped commands appear only as notes.
// "Hello\r\n" yields "text Hello" and a single "lf", so the CR adds no action. "reset" appears
// twice: once at the start and once from the ESC @ that cuts off the unfinished upload.
TEST(StreamDecoder, MixedStreamDecodesToTheExpectedActions)
{
    RecordingSink sink;
    StreamDecoder decoder(sink, kPaper);
    const Bytes stream = MixedStream();
    decoder.Feed(stream.data(), stream.size());
    decoder.Finish();

    // The define's text is taken from the sink itself, since its content is checked by image count
    // below rather than by string.
    const std::vector<std::string> expected = {
        "reset",
        "identify 1",
        sink.Actions()[2], // the define, checked below
        "values 1 3 right 1 0 2 center",
        "align center",
        "text Hello",
        "lf",
        "print 1 1x1",
        "print 2 2x2",
        "tab",
        "text X",
        "reset",
        "text after",
        "lf",
        "cut partial GS V 66 0",
        "text tail",
        "lf",
        "cut partial ESC i",
    };
    EXPECT_EQ(sink.Actions(), expected);
    ASSERT_EQ(sink.defines.size(), 1u);
    EXPECT_EQ(sink.defines[0].size(), 2u);
    EXPECT_TRUE(sink.HasNote("skip GS ( E (8 bytes)"));
    EXPECT_TRUE(sink.HasNote("skip ESC ! 08"));
    EXPECT_TRUE(sink.HasNote("skip 0x07"));
    EXPECT_TRUE(sink.HasNote("skip ESC z (unknown command)"));
    // The cancelled upload leaves this note, and the count of one define above shows it added no
    // define of its own.
    EXPECT_TRUE(sink.HasNote("FS q: block 2 of 3 has no image size"));
}

// Decoding must not depend on how the bytes are chunked. Every two-Feed split, one byte per Feed,
// and fifty random chunkings must all reproduce the single-Feed events exactly, notes included.
TEST(StreamDecoder, AnySplitOfTheStreamGivesTheSameResult)
{
    const Bytes stream = MixedStream();
    const auto whole = Decode(stream);

    // The cut runs up to size inclusive, so both an empty first Feed and an empty second Feed are
    // covered.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        RecordingSink sink;
        StreamDecoder decoder(sink, kPaper);
        decoder.Feed(stream.data(), cut);
        decoder.Feed(stream.data() + cut, stream.size() - cut);
        decoder.Finish();
        ASSERT_EQ(sink.events, whole) << "split at " << cut;
    }

    RecordingSink bytewise;
    StreamDecoder decoder(bytewise, kPaper);
    for (std::uint8_t b : stream)
        decoder.Feed(&b, 1);
    decoder.Finish();
    EXPECT_EQ(bytewise.events, whole);

    // The fixed seed keeps the chunkings repeatable. rng() % 9 gives pieces of 0 to 8 bytes, so
    // empty Feeds are mixed in, and the min keeps the last piece within the stream.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        RecordingSink sink;
        StreamDecoder chunked(sink, kPaper);
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t n = std::min<std::size_t>(rng() % 9, stream.size() - at);
            chunked.Feed(stream.data() + at, n);
            at += n;
        }
        chunked.Finish();
        ASSERT_EQ(sink.events, whole) << "round " << round;
    }
}

// The define is cut early, further in, and one byte short of its end. Each cut must leave the
// decoder mid-command; Finish must then drop the partial define with a note and no define, and
// plain text must decode normally afterwards.
TEST(StreamDecoder, ATruncatedDefineIsDroppedAndReported)
{
    const Bytes full =
        Define({Block(2, 1, Raster(2, 1, Diagonal)), Block(2, 1, Raster(2, 1, Stripes))});
    for (std::size_t keep :
         {std::size_t(3), std::size_t(5), std::size_t(7 + 16), full.size() - 1}) {
        RecordingSink sink;
        StreamDecoder decoder(sink, kPaper);
        decoder.Feed(full.data(), keep);
        // Before Finish, the unfinished define is still held and nothing about it has reached the
        // sink.
        EXPECT_TRUE(decoder.InCommand());
        decoder.Finish();
        EXPECT_TRUE(sink.defines.empty()) << keep;
        EXPECT_TRUE(sink.HasNote("define discarded, stored logos kept")) << keep;
        EXPECT_FALSE(decoder.InCommand());
        // The next job starts clean.
        const Bytes next = S("A");
        decoder.Feed(next.data(), next.size());
        EXPECT_EQ(sink.Actions().back(), "text A");
    }
}

// The first case checks the widest image, not the sum: 73*8 = 584 dots, not 75*8. In the third
// case each image has 8*72*288 = 165888 raster bytes, which is under 393216 alone, but three of
// them make 497664, so the total is what gets checked.
TEST(StreamDecoder, OversizedDefinesAreRejectedAndTheStreamGoesOn)
{
    struct Case {
        const char *name;
        int paper;
        std::vector<std::pair<int, int>> blocks; // x, y
        const char *reason;
    };
    const Case cases[] = {
        {"wider than the paper", 576, {{2, 1}, {73, 1}}, "584 dots wide, the printer takes 576"},
        {"wider than 58 mm paper", 384, {{49, 2}}, "392 dots wide, the printer takes 384"},
        {"more than the NV memory",
         576,
         {{72, 288}, {72, 288}, {72, 288}},
         "NV memory holds 393216"},
    };
    for (const auto &c : cases) {
        std::vector<Bytes> blocks;
        for (auto [x, y] : c.blocks)
            blocks.push_back(Block(x, y, Bytes(std::size_t{8} * x * y, 0x5A)));
        // The reset and text after the define must still decode, so the decoder has to pass over
        // the rejected raster rather than read it as commands.
        const Bytes stream = Cat({Define(blocks), B({0x1B, 0x40}), S("OK\n")});
        RecordingSink sink;
        StreamDecoder decoder(sink, c.paper);
        // Feeding 4096 bytes at a time and sampling HeldBytes after each Feed shows the decoder
        // never holds more than kNvCapacity + 64 bytes, even while it passes over a define larger
        // than NV memory.
        std::size_t most = 0;
        for (std::size_t at = 0; at < stream.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, stream.size() - at);
            decoder.Feed(stream.data() + at, n);
            most = std::max(most, decoder.HeldBytes());
        }
        EXPECT_TRUE(sink.defines.empty()) << c.name;
        EXPECT_TRUE(sink.HasNote("rejected")) << c.name;
        EXPECT_TRUE(sink.HasNote(c.reason)) << c.name;
        EXPECT_TRUE(sink.HasNote("discarded; stored logos kept")) << c.name;
        EXPECT_EQ(sink.Actions(), (std::vector<std::string>{"reset", "text OK", "lf"})) << c.name;
        EXPECT_LE(most, prsim::kNvCapacity + 64) << c.name;
    }
}

TEST(StreamDecoder, LogoValuesCommand)
{
    // Top logo on, number 3, right, power-on on, bottom off, number 2, centre.
    EXPECT_EQ(Decode(B({0x1C, 0x01, 0x30, 0x01, 0x03, 0x06, 0x00, 0x02, 0x01, 0x1C, 0x02, 0x30})),
              (std::vector<std::string>{"values 1 3 right 1 0 2 center"}));
    // The second form shows the numeric fields take any byte, 255 included.
    EXPECT_EQ(Decode(B({0x1C, 0x01, 0x30, 0x00, 0x07, 0x00, 0x01, 0xFF, 0x02, 0x1C, 0x02, 0x30})),
              (std::vector<std::string>{"values 0 7 left 0 1 255 right"}));

    // A field out of range: the whole command is ignored.
    RecordingSink bad;
    StreamDecoder d1(bad, kPaper);
    // This differs from the first good form in one byte only, 0x06 becomes 0x03, and that is
    // enough to make the decoder ignore the whole twelve-byte command.
    const Bytes outOfRange =
        B({0x1C, 0x01, 0x30, 0x01, 0x03, 0x03, 0x00, 0x02, 0x01, 0x1C, 0x02, 0x30});
    d1.Feed(outOfRange.data(), outOfRange.size());
    EXPECT_TRUE(bad.Actions().empty());
    EXPECT_TRUE(bad.HasNote("value out of range; ignored"));

    // A wrong trailer is no logo values command: the first byte is skipped and
    // the rest decoded as it comes.
    RecordingSink wrong;
    StreamDecoder d2(wrong, kPaper);
    // Only the trailer differs (0x1C 0x03 instead of 0x1C 0x02). The decoder drops just the
    // leading 0x1C and rescans from the next byte, so no "values" action appears anywhere.
    const Bytes badTrailer =
        B({0x1C, 0x01, 0x30, 0x01, 0x03, 0x06, 0x00, 0x02, 0x01, 0x1C, 0x03, 0x30});
    d2.Feed(badTrailer.data(), badTrailer.size());
    d2.Finish();
    for (const auto &a : wrong.Actions())
        EXPECT_EQ(a.rfind("values", 0), std::string::npos) << a;
    EXPECT_TRUE(wrong.HasNote("skip 0x1C"));
}

// m from 0 to 3 and from 48 to 51 ('0'..'3') give the same four sizes. For example, 1 and 49 both
// give 2x1, and 2 and 50 both give 1x2.
TEST(StreamDecoder, PrintCommandSizes)
{
    struct Case {
        int m;
        const char *expected;
    };
    const Case cases[] = {{0, "print 5 1x1"},  {1, "print 5 2x1"},  {2, "print 5 1x2"},
                          {3, "print 5 2x2"},  {48, "print 5 1x1"}, {49, "print 5 2x1"},
                          {50, "print 5 1x2"}, {51, "print 5 2x2"}};
    for (const auto &c : cases)
        EXPECT_EQ(Decode(B({0x1C, 0x70, 5, c.m})), (std::vector<std::string>{c.expected})) << c.m;

    RecordingSink sink;
    StreamDecoder decoder(sink, kPaper);
    // Size 4 is refused, but the 'A' after it still prints. This shows the refused command
    // consumes exactly its four bytes.
    const Bytes bad = B({0x1C, 0x70, 5, 4, 'A'});
    decoder.Feed(bad.data(), bad.size());
    EXPECT_EQ(sink.Actions(), (std::vector<std::string>{"text A"}));
    EXPECT_TRUE(sink.HasNote("FS p 5 4: no such size; ignored"));
}

// Each command must be passed over by its own length: 'Z' must be the only action and the skip
// note the only note. One byte too few or too many would show up as stray notes or changed text.
// The counted forms give their total length: GS ( E 02 00 is 2 data bytes after a 5-byte head, so
// 7 bytes. GS v 0 with width 2 and height 2 is 4 data bytes after 8, so 12.
TEST(StreamDecoder, CommandsAreSkippedByTheirLength)
{
    struct Case {
        Bytes command;
        const char *note;
    };
    const Case cases[] = {
        {B({0x1B, 0x21, 0x30}), "skip ESC ! 30"},
        {B({0x1B, 0x45, 0x01}), "skip ESC E 01"},
        {B({0x1D, 0x21, 0x11}), "skip GS ! 11"},
        {B({0x1B, 0x74, 0x10}), "skip ESC t 10"},
        {B({0x1B, 0x52, 0x00}), "skip ESC R 00"},
        {B({0x1D, 0x4C, 0x0A, 0x00}), "skip GS L 0A 00"},
        {B({0x1D, 0x57, 0x40, 0x02}), "skip GS W 40 02"},
        {B({0x1B, 0x70, 0x00, 0x19, 0xFA}), "skip ESC p 00 19 FA"},
        {B({0x1D, 0x61, 0x00}), "skip GS a 00"},
        // User setup frames: GS ( E with its length.
        {B({0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x03}), "skip GS ( E (7 bytes)"},
        {B({0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}), "skip GS ( E (9 bytes)"},
        {B({0x1D, 0x28, 0x4E, 0x02, 0x00, 0x30, 0x32}), "skip GS ( N (7 bytes)"},
        {B({0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 1, 2, 3, 4}),
         "skip GS v 0 (raster bit image) (12 bytes)"},
        {B({0x1B, 0x2A, 0x21, 0x02, 0x00, 1, 2, 3, 4, 5, 6}), "skip ESC * (bit image) (11 bytes)"},
        {B({0x1D, 0x6B, 0x04, '1', '2', '3', 0x00}), "skip GS k 4 (bar code)"},
        {B({0x1D, 0x6B, 0x49, 0x03, 'a', 'b', 'c'}), "skip GS k (bar code) (7 bytes)"},
        {B({0x1B, 0x44, 0x08, 0x10, 0x00}), "skip ESC D (tab positions)"},
        {B({0x1D, 0x2A, 0x01, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}),
         "skip GS * (downloaded bit image) (12 bytes)"},
        {B({0x10, 0x05, 0x02}), "skip DLE ENQ 02"},
        {B({0x00}), "skip 0x00"},
        {B({0x7F}), "skip 0x7F"},
    };
    // Each case gets a fresh sink and decoder, so notes from one case cannot appear in another.
    for (const auto &c : cases) {
        RecordingSink sink;
        StreamDecoder decoder(sink, kPaper);
        const Bytes stream = Cat({c.command, S("Z")});
        decoder.Feed(stream.data(), stream.size());
        EXPECT_EQ(sink.Actions(), (std::vector<std::string>{"text Z"})) << c.note;
        EXPECT_EQ(sink.Notes(), (std::vector<std::string>{c.note}));
    }
}

TEST(StreamDecoder, AnswersAndCuts)
{
    EXPECT_EQ(Decode(B({0x1D, 0x49, 0x01, 0x1D, 0x49, 0x43, 0x10, 0x04, 0x01})),
              (std::vector<std::string>{"identify 1", "identify 67", "status 1"}));
    EXPECT_EQ(Decode(B({0x1B, 0x69, 0x1B, 0x6D, 0x1D, 0x56, 0x00, 0x1D, 0x56, 0x31, 0x1D, 0x56,
                        0x41, 0x05})),
              (std::vector<std::string>{"cut partial ESC i", "cut partial ESC m", "cut full GS V 0",
                                        "cut partial GS V 49", "cut full GS V 65 5"}));
    // Justification takes 0..2 and '0'..'2'; the sample receipt's 6 is ignored.
    RecordingSink sink;
    StreamDecoder decoder(sink, kPaper);
    const Bytes align = B({0x1B, 0x61, 0x32, 0x1B, 0x61, 0x00, 0x1B, 0x61, 0x06});
    decoder.Feed(align.data(), align.size());
    // '2' gives right and 0 gives left. The 6 adds only a note, and the decoder carries on with
    // the bytes after it.
    EXPECT_EQ(sink.Actions(), (std::vector<std::string>{"align right", "align left"}));
    EXPECT_TRUE(sink.HasNote("ESC a 6: no such justification; ignored"));
}

// The frame has the four-byte head, a little-endian length that counts the 10 head bytes (0xC000 +
// 10 = 0xC00A), and a little-endian 16-bit sum of the data bytes. The 49152 data bytes must be
// counted off without being decoded, so "ok" and its line feed are the only actions whether or not
// the sum matches.
TEST(StreamDecoder, FirmwareFramesAreCountedOffAndChecked)
{
    // Boot area: 01 11 42 25, length 0xC000 + 10, checksum, 49,152 data bytes.
    Bytes data(0xC000);
    unsigned sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // i*7+3, cut to a byte, gives data that varies enough to make the sum meaningful.
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        sum += data[i];
    }
    const std::uint32_t length = 0xC000 + 10;
    auto frame = [&](unsigned checksum) {
        return Cat({B({0x01, 0x11, 0x42, 0x25, int(length & 0xFF), int((length >> 8) & 0xFF),
                       int((length >> 16) & 0xFF), int(length >> 24), int(checksum & 0xFF),
                       int((checksum >> 8) & 0xFF)}),
                    data, S("ok\n")});
    };
    RecordingSink good;
    StreamDecoder d1(good, kPaper);
    const Bytes f1 = frame(sum & 0xFFFF);
    d1.Feed(f1.data(), f1.size());
    EXPECT_EQ(good.Actions(), (std::vector<std::string>{"text ok", "lf"}));
    EXPECT_TRUE(good.HasNote("firmware frame B: 49152 bytes, checksum"));
    EXPECT_TRUE(good.HasNote("ok"));

    RecordingSink bad;
    StreamDecoder d2(bad, kPaper);
    // Adding one to the correct sum makes the frame fail its check. It is still consumed by its
    // length, so the text after it decodes as before.
    const Bytes f2 = frame((sum + 1) & 0xFFFF);
    d2.Feed(f2.data(), f2.size());
    EXPECT_TRUE(bad.HasNote("rejected"));
    EXPECT_EQ(bad.Actions(), (std::vector<std::string>{"text ok", "lf"}));
}

// 3000 buffers of up to 1499 bytes go into one decoder that is never rebuilt. After every Feed,
// HeldBytes must stay within kNvCapacity + 64; every tenth round, Finish must leave nothing held
// and no open command.
TEST(StreamDecoder, RandomGarbageNeverHoldsMoreThanOneDefine)
{
    // Bytes drawn half from the command bytes, so that commands start often.
    const std::uint8_t hot[] = {0x1B, 0x1D, 0x1C, 0x10, 0x01, 0x11, 0x71, 0x70, 0x01, 0x00,
                                0x02, 0x30, 0x40, 0x49, 0x61, 0x28, 0x45, 0x0A, 0x0D, 0x25};
    std::mt19937 rng(20240601);
    RecordingSink sink;
    // Notes are turned off so the many skip notes do not fill the sink; events and defines are
    // counted and cleared each round.
    sink.recordNotes = false;
    StreamDecoder decoder(sink, kPaper);
    long long events = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes buf(rng() % 1500);
        for (auto &b : buf)
            b = (rng() & 1) ? hot[rng() % sizeof hot] : static_cast<std::uint8_t>(rng());
        decoder.Feed(buf.data(), buf.size());
        ASSERT_LE(decoder.HeldBytes(), prsim::kNvCapacity + 64);
        if (round % 10 == 9) {
            decoder.Finish();
            ASSERT_EQ(decoder.HeldBytes(), 0u);
            ASSERT_FALSE(decoder.InCommand());
        }
        events += static_cast<long long>(sink.events.size());
        sink.events.clear();
        sink.defines.clear();
    }
    EXPECT_GT(events, 10000); // the garbage did reach the commands
}
