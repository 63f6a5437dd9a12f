/*
 * Turns the decimal digits of any script into ASCII, and builds every number field on that one
 * function. ToAsciiDigits walks the text by code point and keeps a cursor position in step with
 * it. ReadInteger, AsciiDigitValidator and NumberSpinBox all convert before they parse, or before
 * they hand the text to Qt's own checks, so an inner validator or QSpinBox only ever sees ASCII.
 * NumberSpinBox also warns with the range message on Enter or on focus loss when the shown text
 * would not be accepted.
 */
#include "widgets/NumberField.h"

#include "core/UserPrompts.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

QString ToAsciiDigits(const QString &text, int *position)
{
    QString out;
    out.reserve(text.size());
    // Output index of the first input index at or past *position; -1 until reached.
    int moved = -1;
    for (qsizetype i = 0; i < text.size();) {
        // Checked before the character at i is converted, so a cursor after "٧٣" (input index 2)
        // maps to output index 2. A cursor between a surrogate pair's halves lands after that
        // pair.
        if (position && moved < 0 && i >= *position)
            moved = static_cast<int>(out.size());
        char32_t code = text.at(i).unicode();
        qsizetype length = 1;
        // Digits beyond the first plane (mathematical, Osmanya ...) come as
        // surrogate pairs.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        // Only non-ASCII code points are examined, so ASCII passes unchanged; U+0667, category Nd
        // with digit value 7, becomes '7'.
        const int digit = code > 0x7F && QChar::category(code) == QChar::Number_DecimalDigit
                              ? QChar::digitValue(code)
                              : -1;
        if (digit >= 0 && digit <= 9)
            out += QLatin1Char(static_cast<char>('0' + digit));
        else
            out += QStringView(text).mid(i, length);
        i += length;
    }
    if (position)
        *position = moved >= 0 ? moved : static_cast<int>(out.size());
    return out;
}

std::optional<int> ReadInteger(const QString &text)
{
    bool ok = false;
    // Base-10 toInt fails on empty text, stray characters or a value beyond int, each giving
    // nullopt; trimming follows conversion.
    const int value = ToAsciiDigits(text).trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

AsciiDigitValidator::AsciiDigitValidator(const QValidator *inner, QObject *parent)
    : QValidator(parent), m_inner(inner)
{}

QValidator::State AsciiDigitValidator::validate(QString &input, int &pos) const
{
    input = ToAsciiDigits(input, &pos);
    // m_inner is a QPointer, so an inner validator that is absent or already deleted leaves every
    // converted text Acceptable.
    return m_inner ? m_inner->validate(input, pos) : Acceptable;
}

void AsciiDigitValidator::fixup(QString &input) const
{
    input = ToAsciiDigits(input);
    if (m_inner)
        m_inner->fixup(input);
}

void MakeNumberField(QLineEdit *edit)
{
    const QValidator *inner = edit->validator();
    // Already wrapped: a second call would nest one converter inside another.
    if (qobject_cast<const AsciiDigitValidator *>(inner))
        return;
    edit->setValidator(new AsciiDigitValidator(inner, edit));
    // A text set before becomes ASCII too.
    if (!edit->text().isEmpty())
        edit->setText(edit->text());
}

NumberSpinBox::NumberSpinBox(QWidget *parent) : QSpinBox(parent)
{
    // The C locale writes ASCII digits and no group separators, whatever
    // the system's language.
    setLocale(QLocale::c());
}

QString NumberSpinBox::RangeText(int low, int high, int kept)
{
    return tr("Please enter an integer between %1 and %2.\nThe number stays %3.")
        .arg(low)
        .arg(high)
        .arg(kept);
}

QValidator::State NumberSpinBox::validate(QString &text, int &pos) const
{
    text = ToAsciiDigits(text, &pos);
    return QSpinBox::validate(text, pos);
}

int NumberSpinBox::valueFromText(const QString &text) const
{
    return QSpinBox::valueFromText(ToAsciiDigits(text));
}

void NumberSpinBox::fixup(QString &input) const
{
    input = ToAsciiDigits(input);
    QSpinBox::fixup(input);
}

void NumberSpinBox::TellIfRefused()
{
    // Guards against a second message while the first is open, since focus moving to the message
    // box calls focusOutEvent again.
    if (m_bTelling)
        return;
    QString shown = text();
    int pos = 0;
    // Works on a copy through the overriding validate, so the shown text is converted for the test
    // but left as it is.
    if (validate(shown, pos) == QValidator::Acceptable)
        return;
    // The spin box puts its value back as the editing ends: said, not done
    // behind the user's back.
    m_bTelling = true;
    ShowMessage(RangeText(minimum(), maximum(), value()), MsgButtons::Ok, MsgIcon::Warning);
    m_bTelling = false;
}

void NumberSpinBox::focusOutEvent(QFocusEvent *event)
{
    // Focus going to a popup such as a context menu does not end editing, so no message.
    if (event->reason() != Qt::PopupFocusReason)
        TellIfRefused();
    QSpinBox::focusOutEvent(event);
}

void NumberSpinBox::keyPressEvent(QKeyEvent *event)
{
    // Told before QSpinBox handles the key and puts its value back.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        TellIfRefused();
    QSpinBox::keyPressEvent(event);
}
