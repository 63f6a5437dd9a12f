#pragma once

#include <QByteArray>
#include <QString>

// The firmware update's texts that are not in the catalogue, as the dialog
// shows them.
extern const char *const kTextFileOpenError;  // "ERROR : File Open"
extern const char *const kTextFileSizeFormat; // "FileSize (%d bytes) Error!"
extern const char *const kTextMemoryError;    // "ERROR:Memory Allocation Fail."
extern const char *const kTextFileReadShort;  // "ERROR : File Size Error"
extern const char *const kTextWrongFile;      // "Wrong File!"
extern const char *const kTextNetworkError;   // "ERROR! Please check network connection."
extern const char *const kTextErrorCaption;   // "Error"

QString FileSizeErrorText(qint64 size);

// A firmware file read whole: what the checks before a download need.
struct FirmwareFile {
    bool opened = false;
    qint64 size = 0;
    QByteArray image; // the whole file when it could be read
    bool readWhole = false;
    bool outOfMemory = false; // the image's buffer could not be had
};

// Reads the file; nothing is shown.
FirmwareFile ReadFirmwareFile(const QString &path);

// Reads a firmware image for the older protocol, whose file is read at the
// flash addresses: false when it cannot be opened or does not reach end.
bool ReadBlockImage(const QString &path, quint32 end, QByteArray &image);
