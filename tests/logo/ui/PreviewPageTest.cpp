/*
 * Tests the wizard's preview page. A size table checks PreviewDisplaySize on its own. The
 * PreviewPage fixture puts files on the shared list, builds the sheet with the preview frame fixed
 * at 250 x 230 and switches to the second page. The tests then drive the page by clicking rows,
 * moving the threshold slider or edit, pressing Apply and leaving and returning to the page.
 * Expected pictures are rebuilt independently with MakePreviewImage from the same file, display
 * width and threshold, so the frame's dithered image can be compared exactly.
 */
#include "logo/protocol/Bmp2NV.h"
#include "tests/support/LargeImages.h"
#include "logo/ui/ListCtrlS.h"
#include "logo/ui/LogoFields.h"
#include "logo/jobs/LogoList.h"
#include "logo/ui/LogoWizard.h"
#include "logo/ui/Page2Preview.h"
#include "core/AppProfile.h"
#include "tests/logo/ui/WizardFixtures.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {

// Small images are shown at double size, and larger ones keep their ratio and fit the frame. For
// example, 100 x 50 doubles to 200 x 100, while 125 x 115 is exactly half the frame and doubles to
// fill it. 1000 x 500 is limited by width to 250, and the table fixes its height at 124 rather
// than 125. An empty frame gives a default QSize, which is invalid (-1 x -1) and not 0 x 0.
TEST(PreviewDisplaySize, SmallImagesDoubleLargeOnesFit)
{
    struct Case {
        QSize frame, image, display;
    } cases[] = {
        {{250, 230}, {100, 50}, {200, 100}},
        {{250, 230}, {1000, 500}, {250, 124}},
        {{250, 230}, {125, 115}, {250, 230}},
        {{250, 230}, {100, 400}, {56, 230}}, // tall: fitted by height
        {{250, 230}, {1, 1}, {2, 2}},
        {{250, 230}, {5000, 1}, {250, 0}}, // too thin to show
        {{0, 0}, {10, 10}, {}},
    };
    for (const Case &c : cases) {
        // Labels any failing case with its image width.
        SCOPED_TRACE(c.image.width());
        EXPECT_EQ(PreviewDisplaySize(c.frame, c.image), c.display);
    }
}

// Holds the sheet and the preview page's widgets for one test; the sheet is destroyed in TearDown
// before the base fixture resets the globals.
class PreviewPage : public WizardTest {
protected:
    // Files on the list, then a sheet on the preview page whose frame has a
    // client area of 250 x 230.
    void Open(const QStringList &files)
    {
        // Files go on the shared list before the sheet exists, so the sheet already finds them
        // when it is built.
        CProcess process(g_strLogoFiles);
        for (const QString &file : files)
            ASSERT_TRUE(process.AddFile(0, file));
        // Set before the sheet is constructed so that construction sees the list as already
        // initialised.
        AppProfile().m_bLogoInit = true;
        m_sheet = std::make_unique<CMyProperty>();
        m_page = m_sheet->m_page2;
        // With no frame border, the client area equals the fixed size, which the first test checks
        // as 250 x 230.
        m_page->m_frame->setFrameStyle(QFrame::NoFrame);
        m_page->m_frame->setFixedSize(250, 230);
        m_sheet->show();
        // Lets the show and layout take effect before the page switch, so the frame has its final
        // size when the preview is drawn.
        QApplication::processEvents();
        ASSERT_TRUE(m_sheet->SetActivePage(1));
        m_list = m_page->m_ListCtrl;
    }
    void TearDown() override
    {
        m_sheet.reset();
        WizardTest::TearDown();
    }
    void ClickRow(int row)
    {
        // Clicks the centre of the row's name cell, the same place a user would click.
        const QRect cell = m_list->visualRect(m_list->model()->index(row, CListCtrlS::ColName));
        Click(m_list->viewport(), cell.center());
    }
    // The image the frame keeps after dithering, not what is painted on screen.
    const QImage &Picture() const { return m_page->m_frame->Picture(); }

    std::unique_ptr<CMyProperty> m_sheet;
    CPage2Preview *m_page = nullptr;
    CListCtrlS *m_list = nullptr;
};

TEST_F(PreviewPage, ShowsTheSelectedImageAtItsDisplaySize)
{
    const QString small = Photo(100, 50, "small.png");
    const QString large = Photo(1000, 500, "large.png");
    Open({small, large});
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 1);
    EXPECT_TRUE(m_list->isColumnHidden(CListCtrlS::ColCheck));
    EXPECT_FALSE(m_list->HasCheckBoxes());
    EXPECT_EQ(m_page->m_frame->ClientSize(), QSize(250, 230));
    // No row: an empty frame.
    EXPECT_TRUE(Picture().isNull());

    ClickRow(0);
    EXPECT_EQ(g_strLogoFiles.m_nSelected, 0);
    EXPECT_EQ(m_page->m_frame->DisplaySize(), QSize(200, 100));
    // The dithered picture keeps the file's 100 x 50 pixels; doubling happens only when the frame
    // paints it.
    EXPECT_EQ(Picture().size(), QSize(100, 50)); // dithered at its own size
    EXPECT_EQ(Picture(), MakePreviewImage(small, 200, 128));

    ClickRow(1);
    EXPECT_EQ(m_page->m_frame->DisplaySize(), QSize(250, 124));
    EXPECT_EQ(Picture().size(), QSize(250, 125)); // 1000 -> 500 -> 250 wide
    EXPECT_EQ(Picture(), MakePreviewImage(large, 250, 128));
    // Black and white only.
    for (int y = 0; y < Picture().height(); y += 7)
        for (int x = 0; x < Picture().width(); x += 5)
            EXPECT_TRUE(Picture().pixel(x, y) == qRgb(0, 0, 0) ||
                        Picture().pixel(x, y) == qRgb(255, 255, 255));

    // The frame shows it, stretched into its top-left corner.
    const QImage shown = m_page->m_frame->grab().toImage();
    // The Mid palette colour fills the frame outside the picture. The point (245, 200) lies below
    // the 124 rows in use.
    const QRgb ground = m_page->m_frame->palette().color(QPalette::Mid).rgb();
    EXPECT_EQ(shown.pixel(245, 200), ground);
    int black = 0;
    for (int y = 0; y < 124; ++y) {
        for (int x = 0; x < 250; ++x) {
            const QRgb p = shown.pixel(x, y);
            ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
            black += p == qRgb(0, 0, 0);
        }
    }
    // More than a tenth of the 250 x 124 area must be black, i.e. over 3100 pixels, so a blank
    // white picture fails.
    EXPECT_GT(black, 250 * 124 / 10);
    // Row 124 is the first row below the 124 displayed rows, so it must show the background.
    EXPECT_EQ(shown.pixel(100, 124), ground);

    // Coming back to the page shows the remembered row again.
    ASSERT_TRUE(m_sheet->SetActivePage(0));
    // Leaving for page 0 and returning re-runs the page's activation, which must restore the list
    // selection and the picture.
    ASSERT_TRUE(m_sheet->SetActivePage(1));
    EXPECT_EQ(m_list->SelectedRows(), QList<int>({1}));
    EXPECT_EQ(Picture(), MakePreviewImage(large, 250, 128));
}

TEST_F(PreviewPage, ThresholdTakesEffectOnlyWithApply)
{
    const QString photo = Photo(100, 50, "photo.png");
    Open({photo});
    ClickRow(0);
    const QImage at128 = Picture();
    EXPECT_EQ(m_page->m_editThreshold->text(), "128");
    EXPECT_EQ(m_page->m_sliderThreshold->value(), 128);

    // Dragging moves the edit with it, and nothing else.
    m_page->m_sliderThreshold->setValue(40);
    // The slider updates only the edit; the global threshold and the picture wait for Apply.
    EXPECT_EQ(m_page->m_editThreshold->text(), "40");
    EXPECT_EQ(g_nThreshold, 128);
    EXPECT_EQ(Picture(), at128);

    // Typing moves the track bar; a value out of range becomes 128.
    TypeText(m_page->m_editThreshold, "200");
    EXPECT_EQ(m_page->m_sliderThreshold->value(), 200);
    m_page->m_btnApply->click();
    EXPECT_EQ(g_nThreshold, 200);
    EXPECT_NE(Picture(), at128);
    // The expected picture is built for the 200-wide display at threshold 200.
    EXPECT_EQ(Picture(), MakePreviewImage(photo, 200, 200));

    TypeText(m_page->m_editThreshold, "300");
    // A value out of range resets the edit and slider to 128 at once, but g_nThreshold keeps 200
    // until Apply.
    EXPECT_EQ(m_page->m_editThreshold->text(), "128");
    EXPECT_EQ(m_page->m_sliderThreshold->value(), 128);
    EXPECT_EQ(g_nThreshold, 200);
    m_page->m_btnApply->click();
    EXPECT_EQ(g_nThreshold, 128);
    EXPECT_EQ(Picture(), at128);

    // Letters cannot be typed.
    TypeText(m_page->m_editThreshold, "x");
    // TypeText deletes the old text first, so a rejected letter leaves the edit empty.
    EXPECT_EQ(m_page->m_editThreshold->text(), "");

    // A new opening of the wizard starts again from 128.
    g_nThreshold = 90;
    m_sheet.reset();
    CMyProperty again;
    // Constructing a new sheet resets the threshold to 128, whatever value was left before.
    EXPECT_EQ(g_nThreshold, 128);
}

TEST_F(PreviewPage, DraggedValueIsShownAgainFromTheThresholdWhenThePageReturns)
{
    Open({Photo(100, 50, "photo.png")});
    m_page->m_sliderThreshold->setValue(10);
    ASSERT_TRUE(m_sheet->SetActivePage(0));
    ASSERT_TRUE(m_sheet->SetActivePage(1));
    // A drag without Apply is discarded; on return the edit and slider are read again from
    // g_nThreshold.
    EXPECT_EQ(m_page->m_editThreshold->text(), "128");
    EXPECT_EQ(m_page->m_sliderThreshold->value(), 128);
}

TEST_F(PreviewPage, SortingForgetsTheRowAndHiddenQualityOnlyRedraws)
{
    // b.png is entry 1 in row 0; sorting by name later puts a.png in row 0.
    Open({Photo(100, 50, "b.png"), Photo(60, 30, "a.png")});
    ClickRow(0);
    const QImage shown = Picture();
    ASSERT_FALSE(shown.isNull());

    // The quality radios are hidden and do not change the picture.
    EXPECT_FALSE(m_page->m_grpQuality->isVisible());
    m_page->m_radDoubleW->click();
    // Clicking the hidden "double width" radio still sets m_nQuality to 3, yet the picture stays
    // identical.
    EXPECT_EQ(m_page->m_nQuality, 3);
    EXPECT_EQ(Picture(), shown);

    QHeaderView *head = m_list->header();
    Click(head->viewport(),
          QPoint(head->sectionViewportPosition(CListCtrlS::ColName) + 8, head->height() / 2));
    // Sorting clears both the selection and the picture.
    EXPECT_EQ(g_strLogoFiles.m_nSelected, -1);
    EXPECT_TRUE(Picture().isNull());
    EXPECT_EQ(m_list->CellText(0, CListCtrlS::ColName), "a.png");
    // The row's number, not its place, picks the image.
    ClickRow(0);
    // 60 x 30 is a.png's size, not b.png's.
    EXPECT_EQ(Picture().size(), QSize(60, 30));
}

TEST_F(PreviewPage, FileThatNoLongerDecodesShowsAnEmptyFrame)
{
    const QString photo = Photo(100, 50, "gone.png");
    Open({photo});
    // The file is overwritten after it was listed, so the failure shows up only when the preview
    // is drawn.
    WriteFileBytes(photo, "no longer an image");
    ClickRow(0);
    EXPECT_TRUE(Picture().isNull());
    // A file that fails to decode clears the frame without any message.
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(PreviewPage, FileGrownTooLargeIsNamedOnceAndShowsAnEmptyFrame)
{
    const QString photo = Photo(100, 50, "grows.png");
    Open({photo});
    ClickRow(0);
    ASSERT_FALSE(Picture().isNull());

    // Only a PNG header claiming 60000 x 60000 is written; Apply makes the page read the file
    // again.
    WriteFileBytes(photo, PngHeaderOnly(60000, 60000, 1, 0));
    m_page->m_btnApply->click();
    EXPECT_TRUE(Picture().isNull());
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    // The warning names the file and the size found in its header.
    EXPECT_EQ(m_messages.Messages()[0].text, ImageTooLargeText(photo, QSize(60000, 60000)));
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Warning);
    // Drawn again, the same file is not named again.
    m_page->m_btnApply->click();
    ASSERT_TRUE(m_sheet->SetActivePage(0));
    ASSERT_TRUE(m_sheet->SetActivePage(1));
    EXPECT_TRUE(Picture().isNull());
    EXPECT_EQ(m_messages.Messages().size(), 1u);

    // Back to a picture that fits, it is shown again.
    ASSERT_FALSE(SaveMonoPng(photo, 100, 50, 20).isEmpty());
    m_page->m_btnApply->click();
    EXPECT_EQ(Picture(), MakePreviewImage(photo, 200, 128));
    EXPECT_EQ(m_messages.Messages().size(), 1u);
}

TEST_F(PreviewPage, LargePictureIsReadAgainForANewFrameSize)
{
    // More pixels than the page keeps beside its preview.
    const QString scan = SaveMonoPng(m_dir.File("scan.png"), 2600, 1800, 900);
    ASSERT_FALSE(scan.isEmpty());
    Open({scan});
    ClickRow(0);
    // 2600 x 1800 is limited by width: 250 wide and 172 tall.
    EXPECT_EQ(m_page->m_frame->DisplaySize(), QSize(250, 172));
    EXPECT_EQ(Picture(), MakePreviewImage(scan, 250, 128));

    m_page->m_frame->setFixedSize(400, 300);
    // The resize is delivered as an event; the picture is then rebuilt at 400 x 276 without
    // pressing Apply.
    QApplication::processEvents();
    EXPECT_EQ(m_page->m_frame->DisplaySize(), QSize(400, 276));
    EXPECT_EQ(Picture(), MakePreviewImage(scan, 400, 128));
    m_page->m_btnApply->click();
    EXPECT_EQ(Picture(), MakePreviewImage(scan, 400, 128));
    // Rereading the large file for the new size produces no message.
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(PreviewPage, KoreanTexts)
{
    // The returned locale object must stay alive while the page is built, so it is kept in a local
    // variable.
    auto korean = KoreanSystem();
    Open({});
    EXPECT_EQ(m_page->m_lblList->text(), QString::fromUtf8("비트맵 목록"));
    EXPECT_EQ(m_page->m_radNormal->text(), QString::fromUtf8("일반"));
    EXPECT_EQ(m_page->m_radDoubleH->text(), QString::fromUtf8("세로 2배"));
    EXPECT_EQ(m_page->m_radQuad->text(), QString::fromUtf8("가로2배 / 세로2배"));
    EXPECT_EQ(m_page->m_radDoubleW->text(), QString::fromUtf8("가로 2배"));
    EXPECT_EQ(m_page->m_fields->m_lblCount->text(), QString::fromUtf8("이미지 파일 갯수"));
}

} // namespace
