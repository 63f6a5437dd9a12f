#include "netcfg/jobs/Eth2Messages.h"

#include <QCoreApplication>

namespace {

constexpr char kContext[] = "CEth2_SetUp";

struct SourceText {
    const char *source;
    const char *comment; // tells apart the captions: one English, several Korean
};

struct Entry {
    Eth2Message message;
    const char *text;
    SourceText caption;
};

// English captions are all "Notice"; the Korean ones differ by message.
const Entry kEntries[] = {
    {Eth2Message::FirmwareTooOld,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "F/W version is low. Please update printer latest F/W."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "firmware too old")},
    {Eth2Message::SystemError,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "System Error. Please restart this program."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "system error")},
    {Eth2Message::SearchFinished,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "The printer has finished searching."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "search finished")},
    {Eth2Message::NoEthernet,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "This printer does not have Ethernet interface."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "no Ethernet interface")},
    {Eth2Message::ConfirmChange,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "Do you want to change the Network Settings?."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "confirm change")},
    {Eth2Message::PortOutOfRange,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "Please enter PORT number between 1024 ~ 65534."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "port out of range")},
    {Eth2Message::ChangeComplete,
     QT_TRANSLATE_NOOP("CEth2_SetUp",
                       "Update Complete.\n"
                       "Please wait beep the buzzer and automatically restart printer."),
     QT_TRANSLATE_NOOP3("CEth2_SetUp", "Notice", "change complete")},
};

} // namespace

Eth2MessageText Eth2_MessageText(Eth2Message message)
{
    for (const Entry &entry : kEntries) {
        if (entry.message != message)
            continue;
        return {QCoreApplication::translate(kContext, entry.text),
                QCoreApplication::translate(kContext, entry.caption.source, entry.caption.comment)};
    }
    return {};
}

QString Eth2_SetupFailureText(Eth2SetupFailure failure, bool change)
{
    const QString english = QStringLiteral("System Error. Please restart this program.");
    if (change)
        return english;
    switch (failure) {
    case Eth2SetupFailure::SendSocket: return QStringLiteral("socket() error");
    case Eth2SetupFailure::BroadcastOption:
    case Eth2SetupFailure::ListenSocket: return Eth2_MessageText(Eth2Message::SystemError).text;
    case Eth2SetupFailure::Bind:
    case Eth2SetupFailure::Timeout: break;
    }
    return english;
}
