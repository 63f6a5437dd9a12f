/*
 * Finds the per-user data folder by the XDG base directory rules, creates any missing part of it
 * with mode 0700 and makes it the working directory, reporting a failed step with its system error
 * text.
 */
#include "app/UserDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes every missing folder of path, each private to the user: the XDG rules
// ask for 0700 on a data folder the program creates. Returns 0 or the errno
// of the step that failed.
int MakePrivateFolders(const QString &path)
{
    // Empty parts are skipped, so /home//u/x is built as /home, /home/u and /home/u/x; each folder
    // that already exists keeps its mode.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString sofar;
    for (const QString &part : parts) {
        sofar += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(sofar);
        if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) {
            struct stat st {};
            // mkdir also fails with EEXIST when a file has the name, so stat confirms a folder; a
            // file named prtool gives ENOTDIR.
            if (::stat(name.constData(), &st) != 0)
                return errno;
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        return errno;
    }
    return 0;
}

} // namespace

QString UserDataDirPath()
{
    QString base = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = QFile::decodeName(qgetenv("HOME"));
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/prtool"));
}

bool EnterUserDataDir(QString *path, QString *error)
{
    *path = UserDataDirPath();
    if (path->isEmpty()) {
        *error = QStringLiteral("neither XDG_DATA_HOME nor HOME names a folder");
        return false;
    }
    int failure = MakePrivateFolders(*path);
    // The working directory changes only after every folder exists.
    if (failure == 0 && ::chdir(QFile::encodeName(*path).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        *error = QStringLiteral("%1: %2").arg(*path, Reason(failure));
        return false;
    }
    return true;
}
