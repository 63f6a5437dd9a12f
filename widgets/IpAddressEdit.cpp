/*
 * Provides a line edit that takes only dotted IPv4 text. One regular expression serves twice: as
 * the typing validator, and anchored at both ends as the test for a complete address. The
 * constructor sets that validator first and only then wraps it with MakeNumberField, so digits
 * from other scripts reach it as ASCII. NormalizedAddress parses the address and drops leading
 * zeros, and Address falls back to the raw text when parsing fails.
 */
#include "widgets/IpAddressEdit.h"

#include "widgets/NumberField.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

const QString &AddressPattern()
{
    // The three alternatives take 250..255, 200..249 and any one- to three-digit form up to 199,
    // so "007" and "7" both pass but "256" does not.
    static const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])");
    static const QString pattern = QStringLiteral("%1\\.%1\\.%1\\.%1").arg(octet);
    return pattern;
}

} // namespace

IpAddressEdit::IpAddressEdit(QWidget *parent) : QLineEdit(parent)
{
    // Typing may pass through incomplete addresses ("192.168."), never
    // through text that cannot become one.
    setValidator(new QRegularExpressionValidator(QRegularExpression(AddressPattern()), this));
    // The numbers in the digits of the system's script too, shown in ASCII.
    MakeNumberField(this);
    setMaxLength(15);
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000"));
    setMinimumWidth(width + 2 * fontMetrics().averageCharWidth() + 12);
}

QString IpAddressEdit::NormalizedAddress(const QString &text)
{
    static const QRegularExpression full(QStringLiteral("^") + AddressPattern() +
                                         QStringLiteral("$"));
    const QRegularExpressionMatch match = full.match(ToAsciiDigits(text).trimmed());
    if (!match.hasMatch())
        return QString();
    QStringList octets;
    for (int i = 1; i <= 4; ++i)
        octets << QString::number(match.captured(i).toInt());
    return octets.join(QLatin1Char('.'));
}

QString IpAddressEdit::Address() const
{
    const QString normalized = NormalizedAddress(text());
    // An empty result only comes from a failed match, never from a matched address.
    return normalized.isEmpty() ? text() : normalized;
}

void IpAddressEdit::SetAddress(const QString &address)
{
    setText(address);
}
