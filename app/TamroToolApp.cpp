#include "app/TamroToolApp.h"

#include "app/TamroToolDlg.h"
#include "core/AppProfile.h"
#include "ports/Ports.h"
#include "widgets/UiLanguage.h"

#include <QApplication>
#include <QFileInfo>

CTamroToolApp theApp;

bool CTamroToolApp::InitInstance()
{
    // The profile is named after the program and lives in the working
    // directory, so it moves with the directory the program is started in.
    AppProfile().SetUpProfile(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());

    // Every window of the program, and the desktop's task list, show its icon.
    QApplication::setWindowIcon(AppIcon());
    // The dialogs, and the message boxes' standard buttons, speak the
    // system's language; every window is made after this.
    InstallUiLanguage();

    int result = 0;
    {
        CTamroToolDlg dlg;
        result = dlg.exec();
    }
    if (result == QDialog::Rejected && g_Port.m_bConnected)
        g_Port.Close();
    return false;
}
