#pragma once

// Qt's own texts (the standard buttons of every message box, "OK", "Cancel",
// "Yes", "No") follow the system's language like the program's own: on a
// Korean system Qt's Korean translation is installed, on any other it is
// removed again. Called at start-up; needs an application object. Returns
// true while the Korean translation is installed; false on a Korean system
// means it could not be loaded and the standard buttons stay English.
bool InstallUiLanguage();
