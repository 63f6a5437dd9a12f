#include "cli/CliRunner.h"

#include "cli/CliCommands.h"
#include "cli/CliConnection.h"
#include "cli/NetCommand.h"
#include "cli/ProvisionCommand.h"
#include "cli/ProvisionWorker.h"
#include "cli/SetupCommand.h"
#include "cli/CliOptions.h"
#include "cli/FirmwareCommand.h"
#include "core/AppProfile.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "core/StopFlag.h"
#include "ports/Ports.h"

#include <QDir>

int RunPrtoolCli(const QStringList &args, const CliConsole &console)
{
    SelectCatalogLanguage();
    SetAppTitle(QString::fromLatin1(kAppTitle));

    // A plan names its printers and their connections itself.
    if (!args.isEmpty() && args.first() == QLatin1String("provision"))
        return RunProvisionCommand(args.mid(1), console);
    // Not in the help: what the provisioning runs a printer's steps in.
    if (args.size() == 1 && args.first() == QLatin1String(kProvisionWorkerCommand))
        return RunProvisionWorker(console);

    // Every argument is checked before any port or printer is looked for.
    const CliParse parse = ParseCliArguments(args);
    if (!parse.Ok()) {
        if (parse.message < 0)
            return UsageError(console, parse.error);
        Warn(MsgText(parse.message));
        return kExitUsage;
    }
    const CliRequest &r = parse.request;
    if (r.command == CliCommand::Help) {
        if (console.out)
            console.out(CliHelp(r.helpTopic));
        return kExitOk;
    }
    if (r.command == CliCommand::Net)
        return RunNetCommand(r.netArgs, console);

    // The device name decides the model by the main dialog's rules; a name
    // the dialog would not accept is refused with its message.
    const QString &device = r.connection.device;
    if ((!r.connection.model && DeviceFamily(device) == 0) ||
        DeviceInterfaceOf(device) == kIfNone) {
        Warn(MsgText(kMsgInvalidDevice) + QStringLiteral(" (") + device + QLatin1Char(')'));
        return kExitUsage;
    }
    g_nModel = r.connection.model.value_or(ModelIndexOf(device));
    AppProfile().SetProfilePath(QDir::current().absoluteFilePath(QStringLiteral("prtool.INI")));

    // Commands that send nothing to a printer still end as stopped.
    const auto local = [&console](int status) {
        return StopRequested() && status != kExitUsage
                   ? Stopped(console, QStringLiteral("nothing was sent to the printer"))
                   : status;
    };
    switch (r.command) {
    case CliCommand::Ports: return local(RunPortsCommand(r, console));
    case CliCommand::Convert: return local(RunConvertCommand(r, console));
    case CliCommand::FirmwareCheck: return local(RunFirmwareCheck(r, console));
    case CliCommand::FirmwareDownload: return RunConnected(r, console, RunFirmwareDownload);
    case CliCommand::Setup: return RunConnected(r, console, RunSetupCommand);
    case CliCommand::Help: break;
    default: return RunLogoCommand(r, console);
    }
    return kExitOk;
}
