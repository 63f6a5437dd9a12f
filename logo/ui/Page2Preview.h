#pragma once

#include "logo/protocol/Bmp2NV.h"
#include "logo/ui/LogoPage.h"

#include <QDateTime>
#include <QFrame>
#include <QImage>

class CListCtrlS;
class CLogoCountFields;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

// Size at which the preview of a w x h image is shown in a frame whose client
// area is frame: twice the image's size for a small image, else fitted into
// the frame, always an even number of pixels each way.
QSize PreviewDisplaySize(const QSize &frame, const QSize &image);

// The frame that shows the black-and-white preview: the picture is stretched
// to its display size at the top-left corner of the frame's client area.
class CPreviewFrame : public QFrame {
    Q_OBJECT

public:
    explicit CPreviewFrame(QWidget *parent = nullptr);

    void SetPicture(const QImage &picture, const QSize &displaySize);
    void Clear();

    const QImage &Picture() const { return m_picture; }
    QSize DisplaySize() const { return m_display; }
    // The client area, in which the preview is fitted.
    QSize ClientSize() const { return contentsRect().size(); }

signals:
    void Resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_picture;
    QSize m_display;
};

// Second wizard page, "Preview Bitmap": the image list and, for the selected
// image, how it will be dithered with the black/white threshold. The threshold
// typed or dragged here takes effect only with Apply.
class CPage2Preview : public CLogoPage {
    Q_OBJECT

public:
    explicit CPage2Preview(QWidget *parent = nullptr);

    void OnSetActive() override;
    bool OnKillActive() override;

    // Runs once, before the page is first shown (OnSetActive calls it).
    void OnInitDialog();
    // Redraws the preview of the remembered row, or empties the frame.
    void DrawPreview();

    QLabel *m_lblList = nullptr;      // 1006
    CListCtrlS *m_ListCtrl = nullptr; // 1001
    CLogoCountFields *m_fields = nullptr;
    CPreviewFrame *m_frame = nullptr; // 1017
    QLabel *m_lblThreshold = nullptr;
    QLineEdit *m_editThreshold = nullptr; // 1128
    QSlider *m_sliderThreshold = nullptr; // 1127
    QPushButton *m_btnApply = nullptr;    // 1099
    QGroupBox *m_grpQuality = nullptr;    // 1018, hidden
    QRadioButton *m_radNormal = nullptr;  // 1019
    QRadioButton *m_radQuad = nullptr;    // 1020
    QRadioButton *m_radDoubleH = nullptr; // 1021
    QRadioButton *m_radDoubleW = nullptr; // 1022

    int m_nQuality = 0;
    int m_nThresholdEdit = 128;

public slots:
    void OnApply();
    void OnThresholdChange(const QString &text);
    void OnHScroll(int position);
    void OnQuality();
    void OnItemChanged(int row);
    void OnColumnClick(int column);

private:
    // The edit and the track bar show g_nThreshold again (whenever the page
    // is drawn anew: activation, sorting).
    void ShowThreshold();
    void SetThresholdControls(int value, bool moveSlider);
    // The entry whose number is in that row's "   No." column; the first
    // entry when none has it; -1 when the list is empty.
    int EntryForRow(int row) const;
    // Which state of a file a decoded picture or a refusal belongs to.
    struct FileStamp {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const FileStamp &other) const
        {
            return path == other.path && modified == other.modified && size == other.size;
        }
    };
    static FileStamp StampOf(const QString &path);
    // Decodes the file into m_source. A file too large to convert is named in
    // a message, once for each state of the file, so that redrawing the same
    // entry does not repeat it. The stamp is a copy: it may be m_stamp,
    // which is reset first.
    bool DecodeSource(FileStamp stamp);
    // The picture to render for that display width, from the file m_stamp
    // names.
    const Image24 *Shrunk(int displayWidth);

    bool m_bInitDone = false;
    bool m_bUpdating = false;

    // The file of the pictures below; an empty path when none is decoded.
    FileStamp m_stamp;
    QSize m_sourceSize;
    // The decoded picture, kept for another display width unless it is large:
    // then it is decoded again when the width changes.
    Image24 m_source;
    // The picture shrunk to the last display width.
    int m_shrunkWidth = -1;
    Image24 m_shrunk;
    // The last file refused as too large.
    FileStamp m_refused;
};
