#pragma once

#include <QString>

#include <memory>

class QTranslator;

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

// Where the program's Korean translation is loaded from: the installed copy
// (share/prtool/translations/prtool_ko.qm beside the program's bin folder)
// when there is one, else the copy built into the executable.
QString ProgramTranslationPath();
// The same for a program in programDir.
QString ProgramTranslationPathFor(const QString &programDir);
// The copy among the executable's resources.
QString BuiltInTranslationPath();

// A separately loaded library (netcfg, wifilink) shows its texts in the
// system's language whatever program loads it: it carries its own copy of the
// program's Korean translation, and this installs that copy on a Korean
// system for the object's lifetime, around the library's entry point. On
// another system it does nothing.
class ScopedLibraryLanguage {
public:
    ScopedLibraryLanguage();
    ~ScopedLibraryLanguage();
    ScopedLibraryLanguage(const ScopedLibraryLanguage &) = delete;
    ScopedLibraryLanguage &operator=(const ScopedLibraryLanguage &) = delete;

    bool Installed() const { return m_translator != nullptr; }

private:
    std::unique_ptr<QTranslator> m_translator;
};
