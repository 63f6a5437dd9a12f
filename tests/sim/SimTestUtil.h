#pragma once

// Hand-made byte streams for the simulator's tests, written from the printer
// command tables (not with the program's encoders), and a sink that records
// what the decoder found.

#include "sim/StreamDecoder.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes S(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The raster of an x*8 by y*8 image: for each dot column from the left, its y
// bytes from the top; the top row of each byte in the most significant bit; a
// set bit is black.
inline Bytes Raster(int x, int y, const std::function<bool(int col, int row)> &black)
{
    Bytes out;
    for (int col = 0; col < x * 8; ++col)
        for (int k = 0; k < y; ++k) {
            int byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (black(col, k * 8 + bit))
                    byte |= 0x80 >> bit;
            out.push_back(static_cast<std::uint8_t>(byte));
        }
    return out;
}

// One image block of the define command: xL xH yL yH and the raster.
inline Bytes Block(int x, int y, const Bytes &raster)
{
    return Cat({B({x & 0xFF, x >> 8, y & 0xFF, y >> 8}), raster});
}

// FS q n followed by the blocks.
inline Bytes Define(const std::vector<Bytes> &blocks)
{
    Bytes out = B({0x1C, 0x71, static_cast<int>(blocks.size())});
    for (const auto &b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Two test pictures with a pattern that shows any mix-up of rows and columns.
inline bool Diagonal(int col, int row)
{
    return col == row || (col + row) % 7 == 0;
}
inline bool Stripes(int col, int row)
{
    return (col / 3 + row) % 2 == 0 || row == 0;
}

// Whether picture dot (x, y) is black (dark).
inline bool BlackAt(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

// Records every event as one line of text.
class RecordingSink : public prsim::DecoderSink {
public:
    std::vector<std::string> events;
    std::vector<std::vector<prsim::NvImage>> defines;
    bool recordNotes = true;

    std::vector<std::string> Notes() const
    {
        std::vector<std::string> out;
        for (const auto &e : events)
            if (e.rfind("note ", 0) == 0)
                out.push_back(e.substr(5));
        return out;
    }
    bool HasNote(const std::string &part) const
    {
        for (const auto &n : Notes())
            if (n.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The events other than notes.
    std::vector<std::string> Actions() const
    {
        std::vector<std::string> out;
        for (const auto &e : events)
            if (e.rfind("note ", 0) != 0)
                out.push_back(e);
        return out;
    }

    void Reset() override { events.push_back("reset"); }
    void Identify(std::uint8_t n) override { events.push_back("identify " + std::to_string(n)); }
    void RealTimeStatus(std::uint8_t n) override
    {
        events.push_back("status " + std::to_string(n));
    }
    void DefineNv(std::vector<prsim::NvImage> images) override
    {
        std::string e = "define";
        for (const auto &img : images) {
            e += " " + std::to_string(img.x) + "x" + std::to_string(img.y) + ":";
            unsigned sum = 0;
            for (auto b : img.raster)
                sum = sum * 31 + b;
            e += std::to_string(img.raster.size()) + "/" + std::to_string(sum);
        }
        events.push_back(e);
        defines.push_back(std::move(images));
    }
    void PrintNv(int n, int sx, int sy) override
    {
        events.push_back("print " + std::to_string(n) + " " + std::to_string(sx) + "x" +
                         std::to_string(sy));
    }
    void SetLogoValues(const prsim::LogoValues &v) override
    {
        events.push_back("values " + std::to_string(v.topOn) + " " + std::to_string(v.topNo) + " " +
                         prsim::AlignName(v.topAlign) + " " + std::to_string(v.powerOn) + " " +
                         std::to_string(v.bottomOn) + " " + std::to_string(v.bottomNo) + " " +
                         prsim::AlignName(v.bottomAlign));
    }
    void Text(std::uint8_t ch) override
    {
        // Runs of characters make one event, so that traces stay short.
        if (!events.empty() && events.back().rfind("text ", 0) == 0)
            events.back().push_back(static_cast<char>(ch));
        else
            events.push_back("text " + std::string(1, static_cast<char>(ch)));
    }
    void Tab() override { events.push_back("tab"); }
    void LineFeed() override { events.push_back("lf"); }
    void FeedLines(int n) override { events.push_back("feed lines " + std::to_string(n)); }
    void FeedDots(int n) override { events.push_back("feed dots " + std::to_string(n)); }
    void SetAlign(prsim::Align a) override
    {
        events.push_back(std::string("align ") + prsim::AlignName(a));
    }
    void Cut(prsim::CutKind kind, const std::string &command) override
    {
        events.push_back(std::string(kind == prsim::CutKind::Full ? "cut full " : "cut partial ") +
                         command);
    }
    void Note(const std::string &line) override
    {
        if (recordNotes)
            events.push_back("note " + line);
    }
};

} // namespace simtest
