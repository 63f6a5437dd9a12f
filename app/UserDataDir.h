#pragma once

#include <QString>

// The option the desktop menu entry starts the program with: instead of the
// folder it is started in (the desktop's, usually the home folder), the
// program works in a per-user data folder, where its profile and error log
// are kept.
inline constexpr char kUserDataDirOption[] = "--user-data-dir";

// $XDG_DATA_HOME/prtool, or ~/.local/share/prtool when XDG_DATA_HOME is unset,
// empty or not an absolute path (as the XDG base directory rules say). Empty
// when neither XDG_DATA_HOME nor HOME gives a folder.
QString UserDataDirPath();

// Makes the user data folder (mode 0700, with any missing parents) unless it
// exists, and makes it the working directory. On failure returns false and
// says why in *error, the working directory unchanged.
bool EnterUserDataDir(QString *path, QString *error);
