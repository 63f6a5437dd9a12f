#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>

// The byte streams of the print page that are not NV image commands: the
// logo values, the header line printed above a logo and the sample receipt.
// Each is made here and nowhere else, so the wizard and the command line
// send the same bytes.

// Justification of the top and bottom logos, as the printer numbers them.
enum LogoAlign : std::uint8_t { kLogoAlignLeft = 0, kLogoAlignCenter = 1, kLogoAlignRight = 2 };

// What the printer adds to every receipt: which stored logo prints at the top
// and at the bottom, how each is justified, and whether the top logo also
// prints when the printer is switched on.
struct LogoValues {
    bool topLogo = false;
    int topLogoNo = 1;
    int topAlign = kLogoAlignCenter;
    bool powerOnLogo = false;
    bool bottomLogo = false;
    int bottomLogoNo = 2;
    int bottomAlign = kLogoAlignCenter;
};

// 1C 01 30, top on, top number, top justification (+04 for power-on), bottom
// on, bottom number, bottom justification, 1C 02 30: twelve bytes. Numbers
// keep their low 8 bits, justifications are taken modulo 3.
QByteArray LogoValuesCommand(const LogoValues &values);

// "--- Logo %d ---\n", printed above a logo when headers are asked for.
QByteArray LogoHeaderText(int number);

constexpr int kSampleReceiptSize = 1031;

// A sample receipt of 29 text lines, each ending in CR LF, followed by the
// printer's closing commands; exactly kSampleReceiptSize bytes. Date and time
// on it are those of now.
QByteArray SampleReceipt(const QDateTime &now);

// What a sample receipt cut off after `sent` bytes still owes the printer:
// the rest of the closing command the cut falls in (ESC a n, ESC i), which
// would otherwise take the next bytes as its parameter. Nothing when the cut
// falls in text or between commands, or when how much went is unknown.
QByteArray SampleReceiptRest(const QByteArray &receipt, int sent);
