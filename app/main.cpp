#include "app/TamroToolApp.h"
#include "app/UserDataDir.h"
#include "widgets/WidgetHooks.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The exit status when the user data folder cannot be made or entered.
constexpr int kNoDataFolderStatus = 1;

bool HasOption(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // A printer or peer that goes away must fail a write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before anything reads the profile or opens the error log, both of which
    // live in the working directory.
    if (HasOption(argc, argv, kUserDataDirOption)) {
        QString folder;
        QString error;
        if (!EnterUserDataDir(&folder, &error)) {
            std::fprintf(stderr, "prtool: cannot use the data folder: %s\n",
                         error.toLocal8Bit().constData());
            return kNoDataFolderStatus;
        }
    }
    QApplication app(argc, argv);
    InstallWidgetHooks();
    theApp.InitInstance();
    return 0;
}
