/*
 * Reads and writes the user setup's keys in the program profile's "USER" section: the receive
 * buffer sizes offered to the dialog, and one "CodePage<n>" key for each code page entry.
 */
#include "usersetup/jobs/SetupProfile.h"

#include "core/AppProfile.h"
#include "usersetup/protocol/SetupProtocol.h"

namespace {

const QString kUserSection = QStringLiteral("USER");

} // namespace

QStringList LoadReceiveBufferList(bool korean)
{
    QStringList list;
    // No first key means the list was never stored: the default list is returned and all four keys
    // are written, "4" included even on a Korean system, where the returned list leaves it out.
    if (AppProfile().GetProfileString(kUserSection, QStringLiteral("R_BUF_SZ0")).isEmpty()) {
        list << QStringLiteral("64") << QStringLiteral("32") << QStringLiteral("20");
        if (!korean)
            list << QStringLiteral("4");
        static const char *const sizes[] = {"64", "32", "20", "4"};
        for (int i = 0; i < 4; ++i)
            AppProfile().WriteProfileString(kUserSection, QStringLiteral("R_BUF_SZ%1").arg(i),
                                            QString::fromLatin1(sizes[i]));
        return list;
    }
    // The list ends at the first empty value, so a gap cuts it short: keys 0, 1 and 3 set give two
    // entries.
    for (int i = 0;; ++i) {
        const QString value =
            AppProfile().GetProfileString(kUserSection, QStringLiteral("R_BUF_SZ%1").arg(i));
        if (value.isEmpty())
            break;
        // The first four positions write fixed sizes whatever their text.
        if (i < 4 || IsReceiveBufferEntry(value))
            list << value;
    }
    return list;
}

void WriteCodePageKeys()
{
    for (const QString &entry : CodePageList()) {
        const int number = CodePageNumber(entry);
        if (number == 13)
            continue;
        // The name is what follows the first '|' after one more character.
        QString name = entry.mid(entry.indexOf(QLatin1Char('|')) + 2);
        switch (number) {
        case 16: name = QStringLiteral("WPC1252 (Windows CP)"); break;
        case 45: name = QStringLiteral("WPC 1250"); break;
        case 47: name = QStringLiteral("WPC 1253"); break;
        case 49: name = QStringLiteral("WPC 1255"); break;
        case 50: name = QStringLiteral("WPC 1256"); break;
        default: break;
        }
        // Entry 254 is stored under "CodePage255"; its value still names 254.
        const int key = number == 254 ? 255 : number;
        AppProfile().WriteProfileString(kUserSection, QStringLiteral("CodePage%1").arg(key),
                                        QStringLiteral("%1|%2").arg(number).arg(name));
    }
}
