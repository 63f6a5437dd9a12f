#include "ports/Delivery.h"

#include "core/Clock.h"
#include "core/JobWait.h"
#include "core/StopFlag.h"
#include "ports/ParaPortCtl.h"
#include "ports/Transport.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The longest single wait for the answer, so that a stop request is seen
// within a moment.
constexpr int kAnswerLookMs = 100;

QString Count(qint64 n)
{
    // Digits the user can read in any language: grouped, but always Latin.
    return QLocale::c().toString(n);
}

// Tells an answer from what a printer sends on its own: any byte that is
// not part of an automatic status block (which a printer with automatic
// status on may send at any moment) answers the check. A USB printer's bytes
// come escaped (ESC '0' is 00, ESC x is x).
class AnswerScan {
public:
    explicit AnswerScan(bool escaped) : m_bEscaped(escaped) {}

    // True once an answer came.
    bool Feed(const unsigned char *bytes, int count)
    {
        for (int i = 0; i < count; ++i) {
            unsigned char byte = bytes[i];
            if (m_bEscaped) {
                if (!m_bEsc && byte == 0x1B) {
                    m_bEsc = true;
                    continue;
                }
                if (m_bEsc) {
                    m_bEsc = false;
                    if (byte == '0')
                        byte = 0x00;
                }
            }
            m_pending.push_back(byte);
            if (Answered())
                return true;
        }
        return false;
    }
    // At the end of the wait, a status block that never completed is not one.
    bool AnsweredAtEnd() const { return !m_pending.empty(); }

private:
    bool Answered()
    {
        while (!m_pending.empty()) {
            if (m_pending.size() >= 4) {
                if (!IsAutoStatusBlock(m_pending.data()))
                    return true;
                m_pending.erase(m_pending.begin(), m_pending.begin() + 4);
                continue;
            }
            return !CouldStartStatusBlock();
        }
        return false;
    }
    bool CouldStartStatusBlock() const
    {
        const size_t n = m_pending.size();
        return (m_pending[0] & 0x93) == 0x10 && (n < 2 || (m_pending[1] & 0x90) == 0) &&
               (n < 3 || m_pending[2] < 0x10);
    }

    bool m_bEscaped;
    bool m_bEsc = false;
    std::vector<unsigned char> m_pending;
};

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
    AnswerScan scan(link.EscapedReplies());
    for (;;) {
        RunJobWaitHook();
        if ((stop && stop()) || StopRequested()) {
            delivery.result = DeliveryResult::Stopped;
            return delivery;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            start + limit - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::clamp<long long>(left.count(), 0, kAnswerLookMs));
        const int got = link.ReadReply(answer, sizeof answer, wait);
        if (got > 0 && scan.Feed(answer, got)) {
            delivery.result = DeliveryResult::Confirmed;
            return delivery;
        }
        // A link that has ended brings no answer any more.
        if (got < 0 || left.count() <= 0) {
            delivery.result =
                scan.AnsweredAtEnd() ? DeliveryResult::Confirmed : DeliveryResult::NoAnswer;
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
