/*
 * Shows the second wizard page, which previews the selected image of g_strLogoFiles as black and
 * white dots at a threshold chosen with a slider and a number field. DrawPreview is the one path
 * to the picture: it maps the selected row to an entry and decodes the file when its path, time or
 * size differ from the last decode. It then shrinks the image to the width from PreviewDisplaySize
 * and hands the rendered result to CPreviewFrame. The decoded source, the shrunk copy and its
 * width form a cache that DecodeSource resets and Shrunk fills. The edit and slider mirror each
 * other under m_bUpdating, and within this page OnApply is what writes g_nThreshold.
 */
#include "logo/ui/Page2Preview.h"

#include "logo/ui/ListCtrlS.h"
#include "logo/ui/LogoFields.h"
#include "logo/jobs/LogoList.h"
#include "core/UserPrompts.h"
#include "widgets/NumberField.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultThreshold = 128;

// The range of a byte, which is also the slider's range.
bool InThresholdRange(long long value)
{
    return value >= 0 && value <= 255;
}

} // namespace

QSize PreviewDisplaySize(const QSize &frame, const QSize &image)
{
    const long long wf = frame.width();
    const long long hf = frame.height();
    const long long w = image.width();
    const long long h = image.height();
    if (w <= 0 || h <= 0 || wf <= 0 || hf <= 0)
        return QSize();
    long long dw = w;
    long long dh = h;
    // Aims to show the image doubled. A side is halved when twice the image would exceed the
    // frame, and the other side follows in proportion with integer division. Example: frame
    // 300x200 and image 400x100 give dw 150 and dh 37, so 300x74; an image of 100x50 fits doubled
    // and gives 200x100.
    if (wf < 2 * w) {
        dw = wf / 2;
        dh = h * dw / w;
        if (hf < 2 * dh) {
            dh = hf / 2;
            dw = w * dh / h;
        }
    }
    if (hf < 2 * dh) {
        dh = hf / 2;
        dw = w * dh / h;
        if (wf < 2 * dw) {
            dw = wf / 2;
            dh = h * dw / w;
        }
    }
    // Both sides come out even and no larger than the frame.
    return QSize(static_cast<int>(2 * dw), static_cast<int>(2 * dh));
}

CPreviewFrame::CPreviewFrame(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMinimumSize(250, 230);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CPreviewFrame::SetPicture(const QImage &picture, const QSize &displaySize)
{
    m_picture = picture;
    m_display = displaySize;
    update();
}

void CPreviewFrame::Clear()
{
    m_picture = QImage();
    m_display = QSize();
    update();
}

void CPreviewFrame::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect client = contentsRect();
    // A grey ground, so that the white edges of a logo can be seen.
    painter.fillRect(client, palette().color(QPalette::Mid));
    // This painter must end before QFrame::paintEvent opens its own on the same widget; the border
    // is then drawn over the grey ground.
    painter.end();
    QFrame::paintEvent(event);
    if (m_picture.isNull() || m_display.isEmpty())
        return;
    painter.begin(this);
    // The picture starts at the contents' top left and is clipped there, so a larger picture
    // cannot cover the frame's border.
    painter.setClipRect(client);
    // Dots stay sharp when stretched: each dithered dot becomes a block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(client.topLeft(), m_display), m_picture);
}

void CPreviewFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    emit Resized();
}

CPage2Preview::CPage2Preview(QWidget *parent) : CLogoPage(parent)
{
    setWindowTitle(QStringLiteral("Preview Bitmap"));

    m_lblList = new QLabel(tr("&Bitmap List"), this);
    m_ListCtrl = new CListCtrlS(this);
    m_ListCtrl->setObjectName(QStringLiteral("list"));
    m_ListCtrl->SetMultiSelection(false);
    m_lblList->setBuddy(m_ListCtrl);
    m_fields = new CLogoCountFields(this);
    m_frame = new CPreviewFrame(this);
    m_frame->setObjectName(QStringLiteral("preview"));

    m_lblThreshold = new QLabel(QStringLiteral("Black / White diverging point (0~255)"), this);
    m_editThreshold = new QLineEdit(this);
    m_editThreshold->setObjectName(QStringLiteral("threshold"));
    // A number field: digits only (those of the system's script become
    // ASCII), as many as make sense.
    m_editThreshold->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,9}")), m_editThreshold));
    MakeNumberField(m_editThreshold);
    m_editThreshold->setMaximumWidth(
        m_editThreshold->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    m_lblThreshold->setBuddy(m_editThreshold);
    m_sliderThreshold = new QSlider(Qt::Horizontal, this);
    m_sliderThreshold->setObjectName(QStringLiteral("slider"));
    m_sliderThreshold->setRange(0, 255);
    m_sliderThreshold->setPageStep(16);
    m_btnApply = new QPushButton(QStringLiteral("Apply"), this);
    m_btnApply->setObjectName(QStringLiteral("apply"));
    m_btnApply->setAutoDefault(false);

    m_grpQuality = new QGroupBox(QStringLiteral("Q&uality"), this);
    m_radNormal = new QRadioButton(tr("&Normal"), m_grpQuality);
    m_radQuad = new QRadioButton(tr("&Quadraple"), m_grpQuality);
    m_radDoubleH = new QRadioButton(tr("Double &Height"), m_grpQuality);
    m_radDoubleW = new QRadioButton(tr("Double &Width"), m_grpQuality);
    auto *quality = new QVBoxLayout(m_grpQuality);
    for (QRadioButton *radio : {m_radNormal, m_radQuad, m_radDoubleH, m_radDoubleW}) {
        quality->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, &CPage2Preview::OnQuality);
    }
    // Hidden from the start; its buttons still set m_nQuality.
    m_grpQuality->hide();

    auto *left = new QVBoxLayout;
    left->addWidget(m_lblList);
    left->addWidget(m_ListCtrl, 1);
    left->addWidget(m_fields);
    auto *thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(m_sliderThreshold, 1);
    thresholdRow->addWidget(m_editThreshold);
    thresholdRow->addWidget(m_btnApply);
    auto *right = new QVBoxLayout;
    right->addWidget(m_frame, 1);
    right->addWidget(m_lblThreshold);
    right->addLayout(thresholdRow);
    right->addWidget(m_grpQuality);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    connect(m_btnApply, &QPushButton::clicked, this, &CPage2Preview::OnApply);
    connect(m_editThreshold, &QLineEdit::textEdited, this, &CPage2Preview::OnThresholdChange);
    connect(m_sliderThreshold, &QSlider::valueChanged, this, &CPage2Preview::OnHScroll);
    connect(m_ListCtrl, &CListCtrlS::ItemChanged, this, &CPage2Preview::OnItemChanged);
    connect(m_ListCtrl, &CListCtrlS::ColumnClicked, this, &CPage2Preview::OnColumnClick);
    connect(m_frame, &CPreviewFrame::Resized, this, [this] {
        // A hidden page is not redrawn on resize; OnSetActive draws it when it appears.
        if (isVisible())
            DrawPreview();
    });
}

void CPage2Preview::OnInitDialog()
{
    m_bInitDone = true;
    // Column 0 has width 0, which hides the check box column here.
    m_ListCtrl->SetColumns({{QStringLiteral(" "), 0, Qt::AlignCenter},
                            {QStringLiteral("   No."), 50, Qt::AlignCenter},
                            {QStringLiteral("Name"), CListCtrlS::kFill, Qt::AlignLeft},
                            {QStringLiteral("Size"), 86, Qt::AlignRight}});
    InitLogoRecordTexts();
    m_fields->ShowRecord();
    m_nQuality = 0;
    m_radNormal->setChecked(true);
    // The slider clamps an out-of-range g_nThreshold to 0..255 while the edit shows it as stored;
    // ShowThreshold, used later, falls back to 128 instead.
    SetThresholdControls(g_nThreshold, true);
}

void CPage2Preview::OnSetActive()
{
    if (!m_bInitDone)
        OnInitDialog();
    m_ListCtrl->Refill();
    m_ListCtrl->SelectRow(g_strLogoFiles.m_nSelected);
    m_fields->ShowRecord();
    DrawPreview();
    g_strLogoFiles.m_nActivePage = 1;
    ShowThreshold();
}

bool CPage2Preview::OnKillActive()
{
    g_strLogoFiles.m_nActivePage = 1;
    return true;
}

void CPage2Preview::SetThresholdControls(int value, bool moveSlider)
{
    // The flag stops OnHScroll from echoing a slider move back. setText does not raise textEdited,
    // so the edit needs no guard.
    m_bUpdating = true;
    m_nThresholdEdit = value;
    m_editThreshold->setText(QString::number(value));
    if (moveSlider)
        m_sliderThreshold->setValue(value);
    m_bUpdating = false;
}

void CPage2Preview::ShowThreshold()
{
    if (InThresholdRange(g_nThreshold))
        SetThresholdControls(g_nThreshold, true);
    else
        SetThresholdControls(kDefaultThreshold, false);
}

void CPage2Preview::OnThresholdChange(const QString &text)
{
    if (m_bUpdating)
        return;
    // Example: "300" is out of range, so the edit is replaced by "128" and the slider moves there.
    // An empty edit reads as 0: the slider goes to 0 while the text stays empty.
    const long long value = text.toLongLong();
    if (InThresholdRange(value)) {
        m_bUpdating = true;
        m_nThresholdEdit = static_cast<int>(value);
        m_sliderThreshold->setValue(m_nThresholdEdit);
        m_bUpdating = false;
    } else {
        SetThresholdControls(kDefaultThreshold, true);
    }
}

void CPage2Preview::OnHScroll(int position)
{
    if (m_bUpdating)
        return;
    // The slider is already at position, so only the edit follows.
    SetThresholdControls(position, false);
}

void CPage2Preview::OnApply()
{
    const long long value = m_editThreshold->text().toLongLong();
    // The threshold is stored even with no row selected; only the redraw needs a selection.
    g_nThreshold = InThresholdRange(value) ? static_cast<int>(value) : kDefaultThreshold;
    const QList<int> rows = m_ListCtrl->SelectedRows();
    if (rows.isEmpty())
        return;
    g_strLogoFiles.m_nSelected = rows.first();
    DrawPreview();
}

void CPage2Preview::OnQuality()
{
    m_nQuality = m_radQuad->isChecked()      ? 1
                 : m_radDoubleH->isChecked() ? 2
                 : m_radDoubleW->isChecked() ? 3
                                             : 0;
    DrawPreview();
}

void CPage2Preview::OnItemChanged(int row)
{
    g_strLogoFiles.m_nSelected = row;
    DrawPreview();
}

void CPage2Preview::OnColumnClick(int column)
{
    m_ListCtrl->Refill();
    g_strLogoFiles.m_nSelected = -1;
    m_ListCtrl->SortBy(column);
    DrawPreview();
    ShowThreshold();
}

int CPage2Preview::EntryForRow(int row) const
{
    const CLogoFiles &list = g_strLogoFiles;
    if (list.EntryCount() == 0)
        return -1;
    const int number = m_ListCtrl->RowNumber(row);
    // Finds the entry whose trimmed number equals the row's number, e.g. a row numbered 3 matches
    // an m_arrNo of "  3". With no match the first entry is used; with no entries the result is
    // -1.
    for (int i = 0; i < list.EntryCount(); ++i) {
        if (list.m_arrNo[i].trimmed().toInt() == number)
            return i;
    }
    return 0;
}

CPage2Preview::FileStamp CPage2Preview::StampOf(const QString &path)
{
    const QFileInfo info(path);
    FileStamp stamp;
    stamp.path = path;
    stamp.modified = info.lastModified();
    // A file deleted since its last stamp gets size -1, so it no longer matches that stamp.
    stamp.size = info.exists() ? info.size() : -1;
    return stamp;
}

bool CPage2Preview::DecodeSource(FileStamp stamp)
{
    // The cache is cleared first, so a failed decode leaves m_stamp empty and the next DrawPreview
    // for the same file tries again. For a too-large image, m_refused keeps that retry from
    // showing the message twice.
    m_stamp = FileStamp();
    m_source = Image24();
    m_shrunk = Image24();
    m_shrunkWidth = -1;
    const ImageCheck check = DecodeImage(stamp.path, m_source);
    if (!check.Ok()) {
        m_source = Image24();
        // Remembered before the box opens: a redraw while it is open does
        // not open another.
        if (check.TooLarge() && !(stamp == m_refused)) {
            m_refused = stamp;
            ShowImageTooLarge(stamp.path, check.size);
        }
        return false;
    }
    m_stamp = stamp;
    m_sourceSize = QSize(m_source.width, m_source.height);
    return true;
}

const Image24 *CPage2Preview::Shrunk(int displayWidth)
{
    if (m_shrunkWidth == displayWidth)
        return &m_shrunk;
    // A source freed below is decoded again from m_stamp when another width is asked for.
    if (m_source.bits.empty() && !DecodeSource(m_stamp))
        return nullptr;
    ShrinkToWidth(m_source, displayWidth, m_shrunk);
    m_shrunkWidth = displayWidth;
    // A photograph of many megapixels is not held for a frame of a few
    // hundred: it is read again should the frame change its size.
    constexpr long long kKeptPixels = 4LL * 1024 * 1024;
    // Example: 3000x2000 is 6,000,000 pixels, over the 4,194,304 kept, so the source is freed;
    // 2000x2000 is kept.
    if (static_cast<long long>(m_source.width) * m_source.height > kKeptPixels)
        m_source = Image24();
    return &m_shrunk;
}

void CPage2Preview::DrawPreview()
{
    // Cleared first so each early return leaves an empty frame rather than the previous picture.
    m_frame->Clear();
    const int row = g_strLogoFiles.m_nSelected;
    if (row < 0 || row >= m_ListCtrl->RowCount())
        return;
    const int entry = EntryForRow(row);
    if (entry < 0)
        return;
    const FileStamp stamp = StampOf(g_strLogoFiles.m_arrPath.value(entry));
    // An unchanged path, time and size reuse the decoded source; m_sourceSize stays valid even
    // after Shrunk has freed the pixels.
    if (!(stamp == m_stamp) && !DecodeSource(stamp))
        return;
    const QSize display = PreviewDisplaySize(m_frame->ClientSize(), m_sourceSize);
    if (display.isEmpty())
        return;
    const Image24 *picture = Shrunk(display.width());
    if (!picture)
        return;
    // Rendering starts from the shrunk copy on every call, so a new g_nThreshold takes effect
    // without decoding the file again.
    m_frame->SetPicture(RenderPreview(*picture, g_nThreshold), display);
}
