#include "widgets/NumberField.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <gtest/gtest.h>

namespace {

struct DigitsCase {
    const char *script;
    const char *text;  // UTF-8
    const char *ascii; // UTF-8 too
};

// The decimal digits of any script become ASCII; nothing else changes.
TEST(AsciiDigits, EveryScriptsDecimalDigitsBecomeAscii)
{
    const DigitsCase cases[] = {
        {"Arabic-Indic", "٧٣٠١", "7301"},
        {"Extended Arabic-Indic", "۹۱۰۲", "9102"},
        {"Devanagari", "१९२.१६८.०.१", "192.168.0.1"},
        {"full-width", "１２３", "123"},
        {"mathematical (beyond the first plane)", "\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x90", "12"},
        {"mixed with text", "A١b٢ -٣", "A1b2 -3"},
        {"ASCII", "1,3,5-12", "1,3,5-12"},
        // Not decimal digits: superscripts, Roman numerals, fractions.
        {"other numbers", "²Ⅻ½", "²Ⅻ½"},
    };
    for (const DigitsCase &c : cases)
        EXPECT_EQ(ToAsciiDigits(QString::fromUtf8(c.text)), QString::fromUtf8(c.ascii)) << c.script;

    // A cursor keeps its place among the characters.
    int cursor = 4; // after "b", before the pair of the second digit
    EXPECT_EQ(ToAsciiDigits(QString::fromUtf8("a\xF0\x9D\x9F\x8F"
                                              "b\xF0\x9D\x9F\x90"),
                            &cursor),
              QStringLiteral("a1b2"));
    EXPECT_EQ(cursor, 3);
    cursor = 2;
    EXPECT_EQ(ToAsciiDigits(QString::fromUtf8("٧٣"), &cursor), QStringLiteral("73"));
    EXPECT_EQ(cursor, 2);
}

TEST(AsciiDigits, ReadIntegerTakesWhatAnIntegerFieldTakes)
{
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"٧٣٠١", 7301},
        {" 9102 ", 9102},
        {"-٥", -5},
        {"+12", 12},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"60 01", std::nullopt},
        {"6001x", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(ReadInteger(QString::fromUtf8(text)), value) << text;
}

void TypeInto(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// A line edit made a number field converts what is typed, pasted or set,
// before its own validator judges it.
TEST(NumberField, LineEditConvertsBeforeItsValidator)
{
    QLineEdit edit;
    edit.setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &edit));
    MakeNumberField(&edit);
    MakeNumberField(&edit); // once is enough; again changes nothing
    TypeInto(&edit, QString::fromUtf8("١٢x٣"));
    EXPECT_EQ(edit.text(), QStringLiteral("123")); // the letter is refused, as before
    edit.setText(QString::fromUtf8("۴۵"));
    EXPECT_EQ(edit.text(), QStringLiteral("45"));
    edit.selectAll();
    edit.insert(QString::fromUtf8("٦٧"));
    EXPECT_EQ(edit.text(), QStringLiteral("67"));
}

// The spin box shows ASCII in an Arabic session, takes the Arabic digits,
// and says so when a text it cannot take gives way to the value before.
TEST(NumberField, SpinBoxShowsAsciiAndTellsWhatItDoesNotTake)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    MessageRecorder messages;
    {
        NumberSpinBox spin;
        spin.setRange(1, 255);
        spin.setValue(2);
        EXPECT_EQ(spin.text(), QStringLiteral("2"));
        QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(&spin, &all);
        TypeInto(&spin, QString::fromUtf8("١٢"));
        EXPECT_EQ(spin.text(), QStringLiteral("12"));
        EXPECT_EQ(spin.value(), 12);
        EXPECT_TRUE(messages.Texts().isEmpty());

        // "0" is below the range: the editing ends with the value before,
        // and the user is told.
        QApplication::sendEvent(&spin, &all);
        TypeInto(&spin, QString::fromUtf8("٠"));
        EXPECT_EQ(spin.text(), QStringLiteral("0"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&spin, &enter);
        EXPECT_EQ(messages.Texts(),
                  QStringList{QStringLiteral("Please enter an integer between 1 and 255.\n"
                                             "The number stays 12.")});
        EXPECT_EQ(spin.value(), 12);
        EXPECT_EQ(spin.text(), QStringLiteral("12"));

        // Leaving the field with an empty text is the same.
        messages.Clear();
        QApplication::sendEvent(&spin, &all);
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&spin, &erase);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&spin, &out);
        EXPECT_EQ(messages.Texts().size(), 1);
        EXPECT_EQ(spin.text(), QStringLiteral("12"));
    }
    QLocale::setDefault(before);
}

} // namespace
