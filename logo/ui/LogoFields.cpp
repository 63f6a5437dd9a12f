/*
 * Builds the pair of read-only count and size fields and fills them from the shared g_strLogoFiles
 * record. The fields compute nothing themselves. Callers change the record's m_strCount and
 * m_strKByte and then call ShowRecord to copy them in. InitLogoRecordTexts resets those texts only
 * while AppProfile().m_bLogoInit is unset.
 */
#include "logo/ui/LogoFields.h"

#include "logo/jobs/LogoList.h"
#include "core/AppProfile.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

CLogoCountFields::CLogoCountFields(QWidget *parent) : QWidget(parent)
{
    m_lblCount = new QLabel(tr("Number of image files"), this);
    m_lblKByte = new QLabel(tr("Total image file size"), this);
    m_editCount = new QLineEdit(this);
    m_editKByte = new QLineEdit(this);
    m_editCount->setObjectName(QStringLiteral("count"));
    m_editKByte->setObjectName(QStringLiteral("kbyte"));
    for (QLineEdit *edit : {m_editCount, m_editKByte}) {
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight);
        // Room for the longest text, "255 / 384 KByte", and a little more.
        edit->setMinimumWidth(
            edit->fontMetrics().horizontalAdvance(QStringLiteral("255 / 384 KByte")) + 16);
    }
    m_lblCount->setBuddy(m_editCount);
    m_lblKByte->setBuddy(m_editKByte);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_lblCount, 0, 0);
    grid->addWidget(m_editCount, 0, 1);
    grid->addWidget(m_lblKByte, 1, 0);
    grid->addWidget(m_editKByte, 1, 1);
    // Column 2 is empty and takes all spare width, so the labels and fields keep their natural
    // size at the left.
    grid->setColumnStretch(2, 1);
}

void CLogoCountFields::ShowRecord()
{
    m_editCount->setText(g_strLogoFiles.m_strCount);
    m_editKByte->setText(g_strLogoFiles.m_strKByte);
}

bool InitLogoRecordTexts()
{
    // Once the flag is set, later calls leave the record as it is and return false.
    if (AppProfile().m_bLogoInit)
        return false;
    CLogoFiles &list = g_strLogoFiles;
    list.m_strCount = FormatCount(0);
    list.m_strKByte = FormatKByte(0, list.m_nMaxKB);
    list.m_nTotalBytes = 0;
    AppProfile().m_bLogoInit = true;
    return true;
}
