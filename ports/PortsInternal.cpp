/*
 * Keeps new descriptors off 0, 1 and 2, writes formatted lines to the error log, and reads the
 * sysfs tree: directory listings sorted so that numbered names follow their numbers, attribute
 * text, link targets and entry checks. OpenDescriptor passes every new descriptor through
 * KeepAboveStdio; DuplicateHandle maps the closed and never-opened handle values to themselves.
 */
#include "ports/PortsInternal.h"

#include "core/MsgLog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void PortLog(const char *format, ...)
{
    char message[CMsgLog::kMessageBufferSize];
    va_list args;
    va_start(args, format);
    // A message longer than the log's buffer is cut short by vsnprintf, never overrun.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    g_MsgLog.Write("%s", message);
}

int KeepAboveStdio(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    // A descriptor at 0..2 is moved to the lowest free one from 3 and the original closed; errno
    // is saved around close so that a failed move (moved is -1) still reports its own error.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

int OpenDescriptor(const QString &path, int flags, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // An open interrupted by a signal is retried; any other failure returns -1 with errno set.
        fd = ::open(name.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return KeepAboveStdio(fd);
}

int DuplicateHandle(int handle)
{
    if (handle <= 0)
        return handle;
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 3);
    // A failed duplicate reads as 0, the closed state, not -1, the never-opened state.
    return copy < 0 ? 0 : copy;
}

bool NaturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Compare the numbers without their leading zeros: first by
            // length, then digit by digit.
            qsizetype startA = i;
            qsizetype startB = j;
            // The +1 keeps one digit, so "007" and "7" both compare as "7", and "000" as "0".
            while (startA + 1 < endA && a[startA] == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b[startB] == QLatin1Char('0'))
                ++startB;
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order =
                QStringView(a).mid(startA, lengthA).compare(QStringView(b).mid(startB, lengthB));
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // Equal remainders fall back to a plain comparison, so "a01" and "a1", equal as numbers, still
    // get a fixed order ("a01" first).
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

QStringList ListDirectory(const QString &path, bool *ok)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (ok)
        *ok = dir != nullptr;
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

bool ReadAttribute(const QString &path, QByteArray *value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // sysfs attributes are at most a page long.
    const QByteArray data = file.read(4096);
    // An empty attribute still counts as read; only an error reported by the file fails.
    if (data.isEmpty() && file.error() != QFileDevice::NoError)
        return false;
    if (value)
        *value = data.trimmed();
    return true;
}

QString ResolvePath(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return QString();
    return QFile::decodeName(resolved);
}

bool EntryExists(const QString &path)
{
    struct stat st {};
    // lstat does not follow the last link, so a dangling link still counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
