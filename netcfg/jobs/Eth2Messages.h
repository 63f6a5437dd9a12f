#pragma once

#include "netcfg/jobs/Eth2Exchange.h"

#include <QString>

// The network setting dialog's messages, shown by the dialog and printed by
// prtool-cli. Texts and captions are translated in the dialog's context
// ("CEth2_SetUp"): Korean where the library's translation is installed.
enum class Eth2Message {
    FirmwareTooOld,
    SystemError,
    SearchFinished,
    NoEthernet,
    ConfirmChange, // a Yes/No question
    PortOutOfRange,
    ChangeComplete,
};

struct Eth2MessageText {
    QString text;
    QString caption;
};
Eth2MessageText Eth2_MessageText(Eth2Message message);

// The message of a failed set-up step of an exchange: some are English on
// every system. change: the change exchange's, which are all English.
QString Eth2_SetupFailureText(Eth2SetupFailure failure, bool change);
