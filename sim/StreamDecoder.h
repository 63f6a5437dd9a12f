#pragma once

// The printer's side of the byte stream: a state machine fed with chunks of
// any size, which recognises the commands and hands them to a sink. It holds
// no more than one define command's images (bounded by the NV capacity) and a
// few header bytes; everything else is streamed through or counted off.

#include "sim/SimTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace prsim {

enum class CutKind { Full, Partial };

// What the decoder found, in stream order.
class DecoderSink {
public:
    virtual ~DecoderSink() = default;

    virtual void Reset() = 0;                                // ESC @
    virtual void Identify(std::uint8_t n) = 0;               // GS I n
    virtual void RealTimeStatus(std::uint8_t n) = 0;         // DLE EOT n (1..4)
    virtual void DefineNv(std::vector<NvImage> images) = 0;  // complete FS q
    virtual void PrintNv(int n, int scaleX, int scaleY) = 0; // FS p n m
    virtual void SetLogoValues(const LogoValues &values) = 0;
    virtual void Text(std::uint8_t ch) = 0; // a printable character, 20..7E or 80..FF
    virtual void Tab() = 0;                 // HT
    virtual void LineFeed() = 0;            // LF: print the line and feed one line
    virtual void FeedLines(int n) = 0;      // ESC d n
    virtual void FeedDots(int n) = 0;       // ESC J n
    virtual void SetAlign(Align align) = 0; // ESC a n
    virtual void Cut(CutKind kind, const std::string &command) = 0;
    // One line for the log: a command skipped, rejected or cut off.
    virtual void Note(const std::string &line) = 0;
    // A download frame: its head, its data in pieces, and its end with
    // whether the data's sum matched the frame's (not called for a frame cut
    // off).
    virtual void FirmwareBegin(char letter) { (void)letter; }
    virtual void FirmwareData(const std::uint8_t *data, std::size_t size)
    {
        (void)data;
        (void)size;
    }
    virtual void FirmwareEnd(char letter, bool sumOk)
    {
        (void)letter;
        (void)sumOk;
    }
    // GS ( E, the user setup command: the bytes after pL pH.
    virtual void SetupCommand(const std::vector<std::uint8_t> &payload)
    {
        Note("skip GS ( E (" + std::to_string(payload.size() + 5) + " bytes)");
    }
    // 08 04 30 01 01: the network settings record is asked for.
    virtual void NetworkQuery() { Note("skip 08 04 30 01 01 (network settings query)"); }
    // 08 04 32 n and the n bytes after it: a network settings record.
    virtual void NetworkRecord(const std::vector<std::uint8_t> &record)
    {
        Note("skip 08 04 32 (" + std::to_string(record.size() + 4) + " bytes)");
    }
    // GS a n: automatic status back.
    virtual void AutoStatus(std::uint8_t n)
    {
        static const char kHex[] = "0123456789ABCDEF";
        Note(std::string("skip GS a ") + kHex[n >> 4] + kHex[n & 0x0F]);
    }
};

class StreamDecoder {
public:
    // maxWidthDots: widest image the NV memory accepts (the paper width).
    StreamDecoder(DecoderSink &sink, int maxWidthDots, std::size_t nvCapacity = kNvCapacity);

    // Feeds the next bytes of the stream; any split of a stream into chunks
    // gives the same result.
    void Feed(const std::uint8_t *data, std::size_t size);
    // The stream has ended (connection closed, job over): a command still
    // incomplete is dropped and reported.
    void Finish();

    // True while a command has begun but not ended.
    bool InCommand() const;
    // Bytes held for the command being decoded; bounded by the NV capacity
    // plus a small header buffer.
    std::size_t HeldBytes() const;

private:
    enum class Mode {
        Command,   // collecting a command's fixed bytes in m_cmd
        Skip,      // counting off m_remaining bytes of a skipped command
        SkipToNul, // skipping up to a 00 byte, at most m_remaining bytes
        NvHeader,  // collecting an image block header (4 bytes) in m_cmd
        NvData,    // collecting an image's raster
        NvDiscard, // counting off the raster of a rejected define
        Firmware,  // counting off a firmware download frame's data
        Setup,     // collecting a GS ( E command's parameters
        NetRecord, // collecting the record of 08 04 32 n
    };
    enum class Outcome { More, Done, Invalid };

    void Step(std::uint8_t b);
    std::size_t Bulk(const std::uint8_t *data, std::size_t size);
    void Drain();
    Outcome Decide();
    Outcome DecideEsc();
    Outcome DecideGs();
    Outcome DecideFs();
    Outcome DecideDle();
    Outcome DecideFirmware();
    Outcome DecideNetwork();
    Outcome Simple(std::size_t total, const char *what = nullptr);
    Outcome SkipPayload(std::size_t headerLen, std::uint64_t payload, const char *what);
    void HandleBlockHeader();
    void BlockDone();
    void DefineDone();
    void FirmwareDone();
    void Invalid();
    void Replay(const std::uint8_t *bytes, std::size_t n);
    void Clear();
    std::string CommandName(std::size_t prefixLen) const;
    std::string CommandText() const;

    DecoderSink &m_sink;
    const int m_maxWidth;
    const std::size_t m_capacity;

    Mode m_mode = Mode::Command;
    std::array<std::uint8_t, 16> m_cmd{};
    std::size_t m_cmdLen = 0;
    // Bytes given back to the decoder after a false start; served before the
    // next input byte. A replay never holds more than m_cmd did.
    std::array<std::uint8_t, 32> m_replay{};
    std::size_t m_replayLen = 0;

    std::uint64_t m_remaining = 0; // Skip, SkipToNul, NvData, NvDiscard, Firmware
    std::string m_skipWhat;        // what is being skipped, for the cut-off note

    // Define NV bit images in progress.
    int m_nvCount = 0;               // n of FS q n
    int m_nvIndex = 0;               // blocks finished
    std::vector<NvImage> m_nvImages; // blocks kept while nothing was rejected
    std::size_t m_nvBytes = 0;       // raster bytes of m_nvImages
    bool m_nvRejected = false;
    std::string m_nvReason;

    // Firmware frame in progress.
    char m_fwArea = 0;
    std::uint16_t m_fwSum = 0;
    std::uint16_t m_fwExpected = 0;
    std::uint64_t m_fwLength = 0;

    // GS ( E in progress.
    std::vector<std::uint8_t> m_setup;
};

} // namespace prsim
