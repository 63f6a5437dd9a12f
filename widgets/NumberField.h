#pragma once

#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QValidator>

#include <optional>

class QLineEdit;

// One rule for the numbers of every dialog: a number field shows ASCII digits
// in every language, and takes the decimal digits of any script the system's
// keyboard gives (Arabic-Indic "٧٣٠١", Extended Arabic-Indic "۷۳۰۱",
// Devanagari, full-width ...) as the ASCII digits they stand for. What
// reaches the printer and the profile is ASCII.

// The text with every decimal digit of any script replaced by its ASCII
// digit, everything else as it was. A position in the text (a cursor) moves
// with the characters before it.
QString ToAsciiDigits(const QString &text, int *position = nullptr);

// A whole decimal number as a dialog reads one: blanks around it, an optional
// sign, digits of any script, within int; nothing when the text is not one.
std::optional<int> ReadInteger(const QString &text);

// Makes a line edit a number field: what is typed, pasted or set turns into
// ASCII digits before the edit's own validator (if it has one) sees it. Call
// it after the edit's validator is set.
void MakeNumberField(QLineEdit *edit);

// The validator of such a field: converts, then asks the field's own.
class AsciiDigitValidator : public QValidator {
    Q_OBJECT

public:
    AsciiDigitValidator(const QValidator *inner, QObject *parent);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    QPointer<const QValidator> m_inner;
};

// A spin box that is a number field: ASCII digits shown and taken whatever
// the language, and a text that is not a number of its range is refused with
// the range message, never silently replaced by the value before.
class NumberSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit NumberSpinBox(QWidget *parent = nullptr);

    // The refusal of a text outside the range: the range, and the number
    // the field keeps.
    static QString RangeText(int low, int high, int kept);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    int valueFromText(const QString &text) const override;
    void fixup(QString &input) const override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Tells the user when the text shown will not be taken.
    void TellIfRefused();

    bool m_bTelling = false;
};
