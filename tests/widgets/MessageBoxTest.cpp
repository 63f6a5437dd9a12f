// The program's message box, offscreen: however short its text, it is wide
// enough for its caption beside the title bar's icon and buttons.

#include "widgets/WidgetHooks.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Shown {
    int width = 0;
    int buttonsWidth = 0;
    QString caption;
    QFont font;
};

// Shows the box as the program does and measures it while it is open.
Shown ShowAndMeasure(const MessageRequest &request)
{
    Shown shown;
    QTimer::singleShot(0, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.width = box->width();
        shown.caption = box->windowTitle();
        shown.font = box->font();
        if (const auto *buttons = box->findChild<QDialogButtonBox *>())
            shown.buttonsWidth = buttons->sizeHint().width();
        box->done(QMessageBox::Ok);
    });
    ShowMessageBox(request);
    return shown;
}

TEST(MessageBoxTest, AShortTextDoesNotCutItsCaption)
{
    struct Case {
        const char *text;
        const char *caption;
        MsgButtons buttons;
    };
    const Case cases[] = {
        {"Wrong File!", "Error", MsgButtons::Ok},
        {"검색 완료", "알림", MsgButtons::Ok},
        {"OK?", "Do you want to change the Network Settings?", MsgButtons::YesNoCancel},
        {"", "Ethernet-II Network Setting", MsgButtons::Ok},
    };
    int shortWidth = 0;
    for (const Case &c : cases) {
        const QString caption = QString::fromUtf8(c.caption);
        const Shown shown = ShowAndMeasure({QString::fromUtf8(c.text), caption, c.buttons});
        ASSERT_EQ(shown.caption, caption) << c.caption;
        QFont bold = shown.font;
        bold.setBold(true);
        const int captionWidth = QFontMetrics(bold).horizontalAdvance(caption);
        EXPECT_GE(shown.width, MessageBoxMinimumWidth(caption, shown.font)) << c.caption;
        // The caption, and room for at least three title-bar buttons of a
        // line's height each.
        EXPECT_GE(shown.width, captionWidth + 3 * QFontMetrics(bold).height()) << c.caption;
        EXPECT_GE(shown.width, shown.buttonsWidth) << c.caption;
        if (caption == QLatin1String("Error"))
            shortWidth = shown.width;
    }
    // A long caption makes a wider box than a short one.
    const Shown wide = ShowAndMeasure(
        {QStringLiteral("x"), QStringLiteral("A caption much longer than its message text, and "
                                             "longer than any box of the table above")});
    EXPECT_GT(wide.width, shortWidth);
}

} // namespace
