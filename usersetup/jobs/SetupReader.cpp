#include "usersetup/jobs/SetupReader.h"

#include "core/Clock.h"
#include "core/MsgNumbers.h"
#include "core/StopFlag.h"
#include "core/SyncCall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

bool SetupReplySink::event(QEvent *event)
{
    if (event->type() == WindowMessage::TypeFor(kMsgPortData)) {
        if (m_pSession)
            m_pSession->OnPortData();
        return true;
    }
    if (event->type() == WindowMessage::TypeFor(kMsgSetupValues)) {
        const auto *message = static_cast<WindowMessage *>(event);
        if (m_pSession &&
            m_pSession->OnSetupValue(message->wParam(), message->lParam(), m_values, m_nModel))
            ++m_nApplied;
        return true;
    }
    return QObject::event(event);
}

void PumpEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(PeriodMs(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

// The longest slice of a wait that a stop request may end.
constexpr int kStopLookMs = 50;

// PumpEvents in slices; false as soon as a stop is requested.
bool PumpEventsUnlessStopped(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PeriodMs(ms));
    for (;;) {
        if (StopRequested())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return true;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::min<long long>(left, kStopLookMs)), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int GetAllValues(SetupSession &session)
{
    // A read is good only when every number asked for has answered: values
    // that did not arrive would otherwise be written back as whatever the
    // caller held.
    const int result = session.Get();
    if (result != kSetupOk)
        return result;
    if (session.Transport() == SetupTransport::Parallel) {
        int wait = SetupSession::kParallelFirstWaitMs;
        for (;;) {
            if (!PumpEventsUnlessStopped(wait)) {
                session.AbandonRead();
                return kSetupStopped;
            }
            switch (session.ParallelTimer()) {
            case ParallelTick::Again: wait = SetupSession::kParallelRepeatMs; continue;
            case ParallelTick::Done: return session.ReadOutcome();
            case ParallelTick::CmdFail: return kSetupGetCmdFail;
            case ParallelTick::GaveUp: return session.ReadOutcome();
            }
        }
    }
    using SteadyClock = std::chrono::steady_clock;
    const auto start = SteadyClock::now();
    auto lastChange = start;
    int applied = session.ValuesApplied();
    const auto quiet = std::chrono::milliseconds(PeriodMs(SetupSession::kEthQuietMs));
    const auto total = std::chrono::milliseconds(PeriodMs(SetupSession::kEthTotalMs));
    while (!session.MissingReplies().empty()) {
        PumpEvents(10);
        // The parser may still be busy with what came; ask the printer again
        // only when it has caught up.
        if (session.ValuesApplied() == applied)
            session.ReadMoreReplies();
        const auto now = SteadyClock::now();
        if (session.ValuesApplied() != applied) {
            applied = session.ValuesApplied();
            lastChange = now;
        }
        // A printer that went away answers no more: the read ends at once
        // (its owner tells the disconnection once).
        if (now - lastChange >= quiet || now - start >= total || StopRequested() ||
            session.PortDisconnected())
            break;
    }
    session.EndRead();
    if (StopRequested())
        return kSetupStopped;
    return session.ReadOutcome();
}
