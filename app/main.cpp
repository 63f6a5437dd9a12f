#include "app/TamroToolApp.h"
#include "widgets/WidgetHooks.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // A printer or peer that goes away must fail a write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    InstallWidgetHooks();
    theApp.InitInstance();
    return 0;
}
