#include "TamroToolDlg.h"

#include "MessageBox.h"
#include "MsgCatalog.h"
#include "MsgLog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CTamroToolDlg::CTamroToolDlg(QWidget *parent) : QDialog(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    OnInitDialog();
}

void CTamroToolDlg::OnInitDialog()
{
    SetAppTitle(QString::fromLatin1(kAppTitle));
    SelectCatalogLanguage();
    setWindowTitle(QString::fromLatin1(kTitleMainPrefix) + QString::fromLatin1(kProgramVersion));
    g_MsgLog.Open(QStringLiteral("error.log"));
}
