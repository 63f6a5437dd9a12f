#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

// Every label, button, check box, group box title and header text of the
// shown dialog has the room its text needs, and every control lies inside
// the dialog.
void ExpectTextsFit(QWidget *dialog);

// Writes a picture of the dialog to $PRTOOL_SCREENSHOT_DIR/<name>.png when that
// variable is set, so that a person can look at the dialogs.
void SaveScreenshot(QWidget *dialog, const QString &name);

// Handles the next modal window that opens (a dialog shown with exec or a
// message box): hands it to look, then closes it. Destroying the object
// stops the watch; Handled() tells whether a window came.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget *)> look);
    ~ModalWatcher();
    bool Handled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
