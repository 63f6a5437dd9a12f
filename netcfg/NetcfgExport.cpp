#include "netcfg/netcfg.h"

#include "netcfg/ui/Eth2SetUpDlg.h"
#include "widgets/UiLanguage.h"
#include "widgets/WidgetHooks.h"

#include <QApplication>
#include <QPointer>

namespace {

// The dialog the last call made. It outlives its showing until the next call;
// the pointer clears itself should its owner window delete it first.
QPointer<CEth2_SetUp> g_pEth2SetUp;

} // namespace

extern "C" void DLLfunc_Eth2_Setting(void)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The dialog's texts and its messages come from the library's own
    // translation while it is made and shown.
    const ScopedLibraryLanguage language;
    // The library's own copy of the message hooks shows its boxes.
    InstallWidgetHooks();
    delete g_pEth2SetUp.data();
    g_pEth2SetUp = new CEth2_SetUp(QApplication::activeWindow());
    g_pEth2SetUp->exec();
}
