/*
 * Maps each dialog message to its text and caption, translated at the moment it is asked for. The
 * table holds only source strings that QT_TRANSLATE_NOOP marks for extraction, and
 * Eth2_MessageText looks one up and runs it through the installed translators. The fill-in
 * functions then put their value into that translated text's %1, so a translation has to keep %1
 * for the value to show. Eth2_SetupFailureText chooses between fixed English and the translated
 * system-error text, depending on the exchange and the failed step.
 */
#include "netcfg/jobs/Eth2Messages.h"

#include <QCoreApplication>

namespace {

// The context every message text is translated in. It must match the first argument of each
// QT_TRANSLATE_NOOP for a text below, or translate finds nothing and returns the English source.
constexpr char kContext[] = "CEth2_SetUp";

// The captions are one English text, "Notice", with a Korean text for each
// message: each message's caption has a translation context of its own.
struct SourceText {
    // With one shared context, the eleven identical "Notice" sources would be a single entry and
    // could carry only one translation; a context per caption lets each one differ.
    const char *context;
    const char *source;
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
     {"Eth2CaptionFirmwareTooOld", QT_TRANSLATE_NOOP("Eth2CaptionFirmwareTooOld", "Notice")}},
    {Eth2Message::SystemError,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "System Error. Please restart this program."),
     {"Eth2CaptionSystemError", QT_TRANSLATE_NOOP("Eth2CaptionSystemError", "Notice")}},
    {Eth2Message::SearchFinished,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "The printer has finished searching."),
     {"Eth2CaptionSearchFinished", QT_TRANSLATE_NOOP("Eth2CaptionSearchFinished", "Notice")}},
    {Eth2Message::NoEthernet,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "This printer does not have Ethernet interface."),
     {"Eth2CaptionNoEthernet", QT_TRANSLATE_NOOP("Eth2CaptionNoEthernet", "Notice")}},
    {Eth2Message::ConfirmChange,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "Do you want to change the Network Settings?."),
     {"Eth2CaptionConfirmChange", QT_TRANSLATE_NOOP("Eth2CaptionConfirmChange", "Notice")}},
    {Eth2Message::PortOutOfRange,
     QT_TRANSLATE_NOOP("CEth2_SetUp", "Please enter PORT number between 1024 ~ 65534."),
     {"Eth2CaptionPortOutOfRange", QT_TRANSLATE_NOOP("Eth2CaptionPortOutOfRange", "Notice")}},
    {Eth2Message::ChangeComplete,
     QT_TRANSLATE_NOOP("CEth2_SetUp",
                       "Update Complete.\n"
                       "Please wait beep the buzzer and automatically restart printer."),
     {"Eth2CaptionChangeComplete", QT_TRANSLATE_NOOP("Eth2CaptionChangeComplete", "Notice")}},
    {Eth2Message::NotSent,
     QT_TRANSLATE_NOOP("CEth2_SetUp",
                       "The request could not be sent on any network interface (%1).\n"
                       "Check that the network cable is connected and the interface is up."),
     {"Eth2CaptionNotSent", QT_TRANSLATE_NOOP("Eth2CaptionNotSent", "Notice")}},
    // The commit went out: the printer may have taken the settings although
    // its answer was not heard, so it is no error and no reason to doubt the
    // MAC.
    {Eth2Message::Unconfirmed,
     QT_TRANSLATE_NOOP("CEth2_SetUp",
                       "No printer with the MAC address %1 answered the new settings, but "
                       "they were sent: the printer may restart with them.\n"
                       "Search again to see the printer's settings."),
     {"Eth2CaptionUnconfirmed", QT_TRANSLATE_NOOP("Eth2CaptionUnconfirmed", "Notice")}},
    {Eth2Message::IncompleteAddress,
     QT_TRANSLATE_NOOP("CEth2_SetUp",
                       "The %1 address is incomplete. Please enter four numbers from 0 to 255."),
     {"Eth2CaptionIncompleteAddress", QT_TRANSLATE_NOOP("Eth2CaptionIncompleteAddress", "Notice")}},
    {Eth2Message::SharedMac,
     QT_TRANSLATE_NOOP("CEth2_SetUp",
                       "More than one printer answered with the MAC address %1: new settings "
                       "would reach all of them, so nothing was sent.\n"
                       "Unplug one of them from the network and search again."),
     {"Eth2CaptionSharedMac", QT_TRANSLATE_NOOP("Eth2CaptionSharedMac", "Notice")}},
};

// Only marked for extraction here; Eth2_SharedMacNote translates it on each call.
const char kSharedMacNote[] = QT_TRANSLATE_NOOP("CEth2_SetUp", "same MAC as another printer");

} // namespace

Eth2MessageText Eth2_MessageText(Eth2Message message)
{
    // A linear search of the table in which the first entry for the message wins.
    for (const Entry &entry : kEntries) {
        if (entry.message != message)
            continue;
        // Translated on every call, so the result follows whatever translator is installed at that
        // moment; with none installed, translate returns the English source.
        return {QCoreApplication::translate(kContext, entry.text),
                QCoreApplication::translate(entry.caption.context, entry.caption.source)};
    }
    // A value with no entry gets an empty text and caption; each of the eleven Eth2Message values
    // has an entry, so only a value outside the enum lands here.
    return {};
}

Eth2MessageText Eth2_NotSentText(const Eth2SendResult &send)
{
    Eth2MessageText m = Eth2_MessageText(Eth2Message::NotSent);
    // The text is translated before arg fills it, and the Reason() string goes into %1 as it is,
    // untranslated here.
    m.text = m.text.arg(send.Reason());
    return m;
}

Eth2MessageText Eth2_UnconfirmedText(const QString &mac)
{
    Eth2MessageText m = Eth2_MessageText(Eth2Message::Unconfirmed);
    m.text = m.text.arg(mac);
    return m;
}

Eth2MessageText Eth2_SharedMacText(const QString &mac)
{
    Eth2MessageText m = Eth2_MessageText(Eth2Message::SharedMac);
    m.text = m.text.arg(mac);
    return m;
}

QString Eth2_SharedMacNote()
{
    return QCoreApplication::translate(kContext, kSharedMacNote);
}

Eth2MessageText Eth2_IncompleteAddressText(const QString &field)
{
    Eth2MessageText m = Eth2_MessageText(Eth2Message::IncompleteAddress);
    m.text = m.text.arg(field);
    return m;
}

QString Eth2_SetupFailureText(Eth2SetupFailure failure, bool change)
{
    // The change exchange gets this literal for every step, and the search gets it for Bind and
    // Timeout; it is never translated, even where SystemError's identical source has a
    // translation.
    QString english = QStringLiteral("System Error. Please restart this program.");
    if (change)
        return english;
    // Search failures: a send-socket failure has its own fixed English text, while the broadcast
    // option and the listen socket get the translated SystemError text.
    switch (failure) {
    case Eth2SetupFailure::SendSocket: return QStringLiteral("socket() error");
    case Eth2SetupFailure::BroadcastOption:
    case Eth2SetupFailure::ListenSocket: return Eth2_MessageText(Eth2Message::SystemError).text;
    case Eth2SetupFailure::Bind:
    // Listed so the switch names every Eth2SetupFailure value; break leaves them to the English
    // return below.
    case Eth2SetupFailure::Timeout: break;
    }
    return english;
}
