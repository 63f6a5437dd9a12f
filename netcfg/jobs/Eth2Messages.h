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
    // Not the printers' own messages: what the exchanges could not confirm.
    NotSent,           // %1: why the request left by no interface
    Unconfirmed,       // %1: the MAC address of the record; the commit went out
    IncompleteAddress, // %1: the field's label
    SharedMac,         // %1: the MAC address more than one printer answered with
};

struct Eth2MessageText {
    QString text;
    QString caption;
};
Eth2MessageText Eth2_MessageText(Eth2Message message);

// The texts with their place-holders filled in.
Eth2MessageText Eth2_NotSentText(const Eth2SendResult &send);
Eth2MessageText Eth2_UnconfirmedText(const QString &mac);
Eth2MessageText Eth2_IncompleteAddressText(const QString &field);
Eth2MessageText Eth2_SharedMacText(const QString &mac);

// What a printer row adds when more than one printer answered with its MAC.
QString Eth2_SharedMacNote();

// The message of a failed set-up step of an exchange: some are English on
// every system. change: the change exchange's, which are all English.
QString Eth2_SetupFailureText(Eth2SetupFailure failure, bool change);
