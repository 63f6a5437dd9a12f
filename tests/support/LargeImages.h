#pragma once

// Image files of many pixels made cheaply: a 1-bit PNG that compresses to a
// few kilobytes, and files whose header alone declares a huge picture.

#include <QByteArray>
#include <QString>

// A 1-bit PNG of width x height whose first blackRows rows are black and the
// rest white; saved at path, which is returned.
QString SaveMonoPng(const QString &path, int width, int height, int blackRows);

// A PNG of a signature, an image header, an empty data chunk and an end
// chunk: readers learn its size and format from it, decoding it fails.
// colourType is the PNG's (0 gray, 2 RGB, 6 RGBA).
QByteArray PngHeaderOnly(int width, int height, int bitDepth, int colourType);

// A baseline JPEG of three components whose frame header declares width x
// height, with neither tables nor scan data.
QByteArray JpegHeaderOnly(int width, int height);
