// The udev rule that lets the user at the seat open the printers must name
// exactly the USB vendors of the model table, so the two cannot drift apart.

#include "core/PrinterModels.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QString FileText(const char *path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString RuleText()
{
    return FileText(PRTOOL_UDEV_RULE);
}

// Rule lines, without comments and blank lines.
QStringList RuleLines()
{
    QStringList lines;
    for (const QString &line : RuleText().split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')))
            lines << text;
    }
    return lines;
}

QSet<QString> VendorsOf(const UsbIdList &ids)
{
    static const QRegularExpression vid(QStringLiteral("VID_([0-9A-Fa-f]{4})"));
    QSet<QString> vendors;
    for (const char *id : ids.ids) {
        if (!id)
            continue;
        const auto match = vid.match(QString::fromLatin1(id));
        EXPECT_TRUE(match.hasMatch()) << id;
        vendors.insert(match.captured(1).toLower());
    }
    return vendors;
}

QSet<QString> ModelTableVendors()
{
    int count = 0;
    const PrinterModelRow *rows = ModelRows(&count);
    QSet<QString> vendors;
    for (int i = 0; i < count; ++i)
        vendors += VendorsOf(rows[i].usbPrinter) + VendorsOf(rows[i].usbSerial);
    return vendors;
}

// The vendors one rule line names for a kind of device node.
QSet<QString> RuleVendors(const QString &subsystem, const QString &kernel)
{
    static const QRegularExpression vendor(QStringLiteral("ATTRS\\{idVendor\\}==\"([^\"]*)\""));
    QSet<QString> vendors;
    for (const QString &line : RuleLines()) {
        if (!line.contains(QStringLiteral("SUBSYSTEM==\"%1\"").arg(subsystem)) ||
            !line.contains(QStringLiteral("KERNEL==\"%1\"").arg(kernel)))
            continue;
        auto it = vendor.globalMatch(line);
        while (it.hasNext())
            vendors.insert(it.next().captured(1));
    }
    return vendors;
}

TEST(UdevRule, NamesExactlyTheVendorsOfTheModelTable)
{
    ASSERT_FALSE(RuleText().isEmpty()) << PRTOOL_UDEV_RULE;
    const QSet<QString> table = ModelTableVendors();
    ASSERT_FALSE(table.isEmpty());
    // The nodes the program opens: a usblp printer and a cdc_acm serial port.
    EXPECT_EQ(RuleVendors("usbmisc", "lp[0-9]*"), table);
    EXPECT_EQ(RuleVendors("tty", "ttyACM[0-9]*"), table);

    // Nothing else anywhere in the file.
    static const QRegularExpression anyVendor(QStringLiteral("idVendor\\}==\"([^\"]*)\""));
    QSet<QString> all;
    auto it = anyVendor.globalMatch(RuleText());
    while (it.hasNext())
        all.insert(it.next().captured(1));
    EXPECT_EQ(all, table);
}

TEST(UdevRule, GivesTheSeatUserAccessAndNoOneElse)
{
    const QStringList lines = RuleLines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("TAG+=\"uaccess\""))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("ATTRS{idVendor}=="))) << line.toStdString();
        // No world-writable or group-changed nodes.
        EXPECT_FALSE(line.contains(QStringLiteral("MODE"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("GROUP"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("OWNER"))) << line.toStdString();
    }
    // Read before logind's seat rules (73-seat-late.rules), which act on the tag.
    const QString name = QStringLiteral(PRTOOL_UDEV_RULE).section(QLatin1Char('/'), -1);
    EXPECT_LT(name.section(QLatin1Char('-'), 0, 0).toInt(), 73) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".rules")));
}

// Software centres offer the package for a plugged-in printer by the
// modaliases its AppStream data provides: the same vendors.
TEST(UdevRule, AppStreamDataProvidesTheSameVendors)
{
    const QString metainfo = FileText(PRTOOL_METAINFO);
    ASSERT_FALSE(metainfo.isEmpty()) << PRTOOL_METAINFO;
    static const QRegularExpression modalias(
        QStringLiteral("<modalias>usb:v([0-9A-F]{4})p\\*</modalias>"));
    QSet<QString> vendors;
    auto it = modalias.globalMatch(metainfo);
    while (it.hasNext())
        vendors.insert(it.next().captured(1).toLower());
    EXPECT_EQ(vendors, ModelTableVendors());
    EXPECT_EQ(metainfo.count(QStringLiteral("<modalias>")), vendors.size());
}

} // namespace
