#pragma once

#include <QString>

// The dialogs speak the system's language: on a Korean system the program's
// own Korean texts (prtool_ko.qm, built into the program) and Qt's (the
// standard buttons of every message box, "OK", "Cancel", "Yes", "No") are
// installed, on any other both are removed again, so a dialog made after the
// call shows its tr() texts in that language. Called at start-up, and again
// whenever the system's language may have changed (the tests switch back and
// forth); needs an application object. Returns true while both Korean
// translations are installed; false on a Korean system means Qt's could not
// be loaded and the standard buttons stay English (the program's own texts
// are Korean all the same).
bool InstallUiLanguage();

// Where the program's Korean translation lives among its resources.
QString ProgramTranslationPath();
