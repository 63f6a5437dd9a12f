#pragma once

#include "sim/SimTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// What the virtual printer's own decoder (printer-sim's, which shares no code
// with the program's command builders) makes of a byte stream: the commands
// it found in order, the images of each complete define command, and whether
// the stream ended inside a command.
struct DecodedStream {
    // "reset", "identify 1", "define 2", "print 4 1x1", "values 1 3 2 1 0 2 1",
    // "text <characters>", "lf", "align 1", "cut".
    QStringList events;
    std::vector<std::vector<prsim::NvImage>> defines;
    // The decoder's notes on bytes it skipped or commands it dropped, stray
    // NUL bytes left out (zeros past a define's end are NULs by design).
    QStringList notes;
    int strayNuls = 0;
    bool inCommand = false;

    QString Dump() const;
};

DecodedStream DecodeStream(const QByteArray &bytes);
