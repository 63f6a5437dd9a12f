/*
 * Turns port names into kinds and device paths. Windows-style names (COMn, LPTn) are matched by
 * one pattern and mapped to /dev/ttyS and /dev/lp numbers, counting from zero, under a device root
 * that the environment can override. Other absolute paths are sorted by the device's file name and
 * then by whether the path is a character device or names a tty.
 */
#include "ports/PortKind.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

QString EnvRoot(const char *name, const char *fallback)
{
    const QByteArray value = qgetenv(name);
    QString root = value.isEmpty() ? QString::fromLatin1(fallback) : QFile::decodeName(value);
    // Trailing slashes are trimmed so that joining "/ttyS0" gives a single slash. The root "/"
    // alone is kept as it is.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

// "COM3" -> 3, "LPT1" -> 1; 0 when the name is not the keyword and a number.
int WindowsPortNumber(const QString &name, const char *keyword)
{
    // Three letters, then 1 to 999 with no leading zero: "COM0" and "COM01" do not match and give
    // 0.
    static const QRegularExpression form(QStringLiteral("^([A-Za-z]{3})([1-9][0-9]{0,2})$"));
    const QRegularExpressionMatch match = form.match(name);
    // compare returns non-zero on a mismatch, which rejects the name.
    if (!match.hasMatch() || match.captured(1).compare(QLatin1String(keyword), Qt::CaseInsensitive))
        return 0;
    return match.captured(2).toInt();
}

bool IsParallelDeviceName(const QString &baseName)
{
    static const QRegularExpression form(QStringLiteral("^(lp|parport)[0-9]+$"));
    return form.match(baseName).hasMatch();
}

} // namespace

QString SysfsRoot()
{
    return EnvRoot("PRTOOL_SYSFS_ROOT", "/sys");
}

QString DevRoot()
{
    return EnvRoot("PRTOOL_DEV_ROOT", "/dev");
}

PortKind ClassifyPort(const QString &name)
{
    if (name.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0)
        return PortKind::Usb;
    if (name.compare(QLatin1String("FILE"), Qt::CaseInsensitive) == 0)
        return PortKind::File;
    if (name.compare(QLatin1String("ETHERNET_II"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("WIFI"), Qt::CaseInsensitive) == 0)
        return PortKind::Ethernet;
    if (WindowsPortNumber(name, "COM") > 0)
        return PortKind::Serial;
    if (WindowsPortNumber(name, "LPT") > 0)
        return PortKind::Parallel;
    if (!name.startsWith(QLatin1Char('/')))
        return PortKind::Invalid;

    const QFileInfo info(name);
    // A symbolic link is judged by its target's name, so a link to lp0 counts as parallel.
    const QString device = info.isSymLink() ? info.symLinkTarget() : name;
    const QString base = QFileInfo(device).fileName();
    // A parallel-looking device under a /usb/ path is not treated as a parallel port.
    if (IsParallelDeviceName(base) && !device.contains(QLatin1String("/usb/")))
        return PortKind::Parallel;
    // Any other path names a serial port when it is a character device (a
    // tty, a pseudo-terminal or a link to one).
    struct stat st {};
    // stat follows links, so a link to a tty passes as a character device.
    if (::stat(QFile::encodeName(name).constData(), &st) == 0 && S_ISCHR(st.st_mode))
        return PortKind::Serial;
    // A tty-named path that stat cannot reach still counts as serial.
    if (base.startsWith(QLatin1String("tty")))
        return PortKind::Serial;
    return PortKind::Invalid;
}

QString PortDevicePath(const QString &name)
{
    // "COM3" gives DevRoot() + "/ttyS2", normally /dev/ttyS2.
    if (const int com = WindowsPortNumber(name, "COM"); com > 0)
        return DevRoot() + QStringLiteral("/ttyS%1").arg(com - 1);
    if (const int lpt = WindowsPortNumber(name, "LPT"); lpt > 0)
        return DevRoot() + QStringLiteral("/lp%1").arg(lpt - 1);
    return name;
}
