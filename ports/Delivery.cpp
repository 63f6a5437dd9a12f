#include "ports/Delivery.h"

#include "core/Clock.h"
#include "core/StopFlag.h"
#include "ports/Transport.h"

#include <QLocale>

#include <algorithm>
#include <chrono>

namespace {

// The longest single wait for the answer, so that a stop request is seen
// within a moment.
constexpr int kAnswerLookMs = 100;

QString Count(qint64 n)
{
    // Digits the user can read in any language: grouped, but always Latin.
    return QLocale::c().toString(n);
}

} // namespace

QByteArray PrinterCheckCommand()
{
    return QByteArray("\x1D\x49\x01", 3);
}

bool PortKindAnswers(PortKind kind)
{
    return kind == PortKind::Serial || kind == PortKind::Usb || kind == PortKind::Ethernet;
}

Delivery AwaitPrinterAnswer(PrinterLink &link, const std::function<bool()> &stop)
{
    Delivery delivery;
    if (!link.CanAnswer()) {
        delivery.result = DeliveryResult::Sent;
        return delivery;
    }
    // What came before the question cannot be its answer.
    link.DiscardInput();
    const QByteArray check = PrinterCheckCommand();
    if (link.Write(check.constData(), static_cast<int>(check.size())) != check.size()) {
        delivery.result = DeliveryResult::WriteFailed;
        return delivery;
    }
    const auto limit = std::chrono::milliseconds(PeriodMs(kDeliveryAnswerMs));
    const auto start = std::chrono::steady_clock::now();
    unsigned char answer[64];
    for (;;) {
        if ((stop && stop()) || StopRequested()) {
            delivery.result = DeliveryResult::Stopped;
            return delivery;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            start + limit - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::clamp<long long>(left.count(), 0, kAnswerLookMs));
        const int got = link.ReadReply(answer, sizeof answer, wait);
        if (got > 0) {
            delivery.result = DeliveryResult::Confirmed;
            return delivery;
        }
        // A link that has ended brings no answer any more.
        if (got < 0 || left.count() <= 0) {
            delivery.result = DeliveryResult::NoAnswer;
            return delivery;
        }
    }
}

Delivery FinishDelivery(PrinterLink &link, const std::function<bool()> &stop)
{
    Delivery delivery = AwaitPrinterAnswer(link, stop);
    const int undelivered = link.CloseDelivered();
    if (undelivered != 0 && delivery.result != DeliveryResult::Stopped) {
        delivery.result = DeliveryResult::Undelivered;
        delivery.undelivered = undelivered;
    }
    return delivery;
}

QString DeliveryFailureText(const Delivery &delivery, qint64 sentBytes)
{
    switch (delivery.result) {
    case DeliveryResult::Confirmed:
    case DeliveryResult::Sent: return {};
    case DeliveryResult::NoAnswer:
        return QStringLiteral("The printer did not confirm that it received the job (no answer "
                              "to the printer check); it may not have it.");
    case DeliveryResult::WriteFailed:
        return QStringLiteral("The printer check after the job could not be sent; the printer may "
                              "not have the job.");
    case DeliveryResult::Undelivered:
        if (delivery.undelivered < 0)
            return QStringLiteral("The printer did not confirm that it received the job; it may "
                                  "not have it.");
        return QStringLiteral("%1 of %2 bytes did not reach the printer.")
            .arg(Count(std::min<qint64>(delivery.undelivered, std::max(sentBytes, qint64(0)))),
                 Count(sentBytes));
    case DeliveryResult::Stopped:
        return QStringLiteral("Stopped before the printer confirmed that it received the job.");
    }
    return {};
}
