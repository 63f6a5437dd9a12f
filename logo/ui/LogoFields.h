#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// The two read-only fields under the image list of every wizard page: the
// number of images ("%3d / 255") and the kilobytes in use of the NV graphics
// memory ("%3ld / %3d KByte"), with their labels.
class CLogoCountFields : public QWidget {
    Q_OBJECT

public:
    explicit CLogoCountFields(QWidget *parent = nullptr);

    // Shows m_strCount and m_strKByte of g_strLogoFiles.
    void ShowRecord();

    QLabel *m_lblCount = nullptr;     // 1002
    QLineEdit *m_editCount = nullptr; // 1075
    QLabel *m_lblKByte = nullptr;     // 1003
    QLineEdit *m_editKByte = nullptr; // 1074
};

// What each page does with the record's texts when it first initialises:
// once the list has been loaded (AppProfile().m_bLogoInit) they stand; otherwise
// they become "  0 / 255" and "  0 / 384 KByte", the total becomes 0 and
// m_bLogoInit is set. Returns whether the texts were reset.
bool InitLogoRecordTexts();
