/*
 * Asks for an output file name: the constructor builds the label, the edit and a default OK
 * button, then clears both the stored name and the edit, and OK accepts only when the edit holds
 * text.
 */
#include "widgets/DlgInput.h"

#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DlgInput::DlgInput(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Print to File"));

    auto *label = new QLabel(QStringLiteral("Input the output file name"), this);
    m_editFileName = new QLineEdit(this);
    m_editFileName->setObjectName(QStringLiteral("editFileName"));
    label->setBuddy(m_editFileName);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button, OK is pressed when the user hits Enter in the edit.
    m_btnOK->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_editFileName);
    layout->addLayout(buttons);

    connect(m_btnOK, &QPushButton::clicked, this, &DlgInput::OnOK);
    OnInitDialog();
}

void DlgInput::OnInitDialog()
{
    m_strFileName.clear();
    m_editFileName->clear();
    m_editFileName->setFocus();
}

void DlgInput::OnOK()
{
    m_strFileName = m_editFileName->text();
    // A name of only spaces still passes; an empty one keeps the dialog open, so an accepted
    // dialog always carries a name.
    if (m_strFileName.isEmpty()) {
        ShowMessage(MsgText(kMsgOutputFileName), MsgButtons::Ok);
        m_editFileName->setFocus();
        return;
    }
    accept();
}
