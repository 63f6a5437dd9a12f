#pragma once

// Shared set-up of the logo wizard tests: a fresh logo list and profile in a
// temporary directory, recorded message boxes, a scripted file dialog and
// small image files made on the spot.

#include "tests/support/TestSupport.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

class QLineEdit;
class QWidget;

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A white PNG of that size (with a black stripe so that it is not empty).
    QString Image(int width, int height, const QString &name);
    // A smooth gradient with noise, like a photograph.
    QString Photo(int width, int height, const QString &name);
    // The next Open File dialogs return these paths (an empty list: the
    // dialog is cancelled).
    void ScriptFiles(const QStringList &paths);
    void ScriptFiles(std::initializer_list<QStringList> dialogs);
    int DialogRuns() const { return *m_dialogRuns; }
    // Writes "Logofile<k>" = path into the profile's "LOGO" section.
    void StoreProfileKey(int k, const QString &path);
    // Makes the system look Korean, translations included, for the object's
    // lifetime.
    std::unique_ptr<ScopedSystemLocale> KoreanSystem();

    static QStringList Numbers();
    static QStringList Names();

    ScopedWorkDir m_dir;
    MessageRecorder m_messages;

private:
    std::shared_ptr<std::deque<QStringList>> m_dialogs;
    std::shared_ptr<int> m_dialogRuns;
};

// Types into a line edit as a user does (textEdited is emitted).
void TypeText(QLineEdit *edit, const QString &text);
// A left click at a point of a widget (press and release).
void Click(QWidget *widget, const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The deterministic "photo" pixels.
QImage MakePhotoImage(int width, int height);
