/*
 * Reads firmware files from disk and holds the update's fixed error texts. ReadFirmwareFile sets
 * the FirmwareFile flags in order (opened, size, outOfMemory, readWhole), so the first one left
 * unset shows which stage failed. ReadBlockImage reads only up to a flash end address.
 */
#include "firmware/jobs/FirmwareFile.h"

#include "firmware/protocol/FirmwareImage.h"

#include <QFile>

#include <new>

const char *const kTextFileOpenError = "ERROR : File Open";
const char *const kTextFileSizeFormat = "FileSize (%d bytes) Error!";
const char *const kTextMemoryError = "ERROR:Memory Allocation Fail.";
const char *const kTextFileReadShort = "ERROR : File Size Error";
const char *const kTextWrongFile = "Wrong File!";
const char *const kTextNetworkError = "ERROR! Please check network connection.";
const char *const kTextErrorCaption = "Error";

QString FileSizeErrorText(qint64 size)
{
    return QString::asprintf(kTextFileSizeFormat, static_cast<int>(size));
}

FirmwareFile ReadFirmwareFile(const QString &path)
{
    FirmwareFile result;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return result;
    result.opened = true;
    result.size = file.size();
    // Anything but an image's size is refused before it is read.
    if (result.size != kFirmwareImageSize)
        return result;
    // A failed allocation returns with opened and size already set, so memory is reported rather
    // than size.
    try {
        result.image = file.read(kFirmwareImageSize);
    } catch (const std::bad_alloc &) {
        result.outOfMemory = true;
        return result;
    }
    // A short read leaves readWhole false, and image keeps the bytes that were read.
    result.readWhole = result.image.size() == kFirmwareImageSize;
    return result;
}

bool ReadBlockImage(const QString &path, quint32 end, QByteArray &image)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // Only the first end bytes are read; the rest of a longer file is ignored.
    image = file.read(static_cast<qint64>(end));
    if (image.size() < static_cast<qsizetype>(end)) {
        // A false result leaves image empty and releases its memory.
        image.clear();
        image.squeeze();
        return false;
    }
    return true;
}
