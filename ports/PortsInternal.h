#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers shared by the port code and the USB discovery: device opens that
// never land on the standard descriptors, and sysfs reading.

// One line of the error log (nothing when no log is open, as in the USB port
// library).
void PortLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A descriptor moved to 3 or above (the standard descriptors belong to the
// process, and a handle value 0 means "closed"); -1 stays -1.
int KeepAboveStdio(int fd);

// open(2) with close-on-exec, retried on EINTR, kept above the standard
// descriptors; -1 with errno on failure.
int OpenDescriptor(const QString &path, int flags, unsigned mode = 0);

// A descriptor duplicate for a copied port object: 0 stays 0 (closed), -1
// stays -1, an open one is duplicated (0 when that fails).
int DuplicateHandle(int handle);

// Names compare with runs of digits taken as numbers: ttyS2 before ttyS10.
bool NaturalLess(const QString &a, const QString &b);

// The entries of a directory (without "." and ".."), in natural order; ok is
// false when the directory cannot be opened.
QStringList ListDirectory(const QString &path, bool *ok);

// The content of a sysfs attribute without surrounding white space; false
// when it cannot be read.
bool ReadAttribute(const QString &path, QByteArray *value);

// The canonical path a sysfs link leads to, or empty.
QString ResolvePath(const QString &path);

// The path exists as a directory entry (a link need not resolve).
bool EntryExists(const QString &path);
