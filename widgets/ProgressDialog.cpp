#include "widgets/ProgressDialog.h"

#include "core/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A status line that keeps its text whole but shows a long one shortened in
// the middle, so that a long file name neither widens the dialog nor loses
// its end.
class CStatusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

} // namespace

CProgressDialog::CProgressDialog(const QString &title, const QString &status, int statusChars,
                                 QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    m_strStatus = new CStatusLabel(status, this);
    m_strStatus->setObjectName(QStringLiteral("status"));
    m_strStatus->setMinimumWidth(m_strStatus->fontMetrics().averageCharWidth() * statusChars);
    m_strStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_Progress = new QProgressBar(this);
    m_Progress->setObjectName(QStringLiteral("progress"));
    m_Progress->setTextVisible(false);
    // The progress dialogs read "Cancel" in both languages.
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_strStatus);
    layout->addWidget(m_Progress);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTick(); });
    connect(m_btnCancel, &QPushButton::clicked, this, &CProgressDialog::reject);
}

void CProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_bStarted) {
        m_bStarted = true;
        // Once the dialog is on the screen, so that its first status shows
        // while the job's first step runs.
        QTimer::singleShot(0, this, [this] { OnStart(); });
    }
}

void CProgressDialog::StartTick(int ms)
{
    m_timer->start(PeriodMs(ms));
}

void CProgressDialog::reject()
{
    m_timer->stop();
    OnCancel();
    QDialog::reject();
}
