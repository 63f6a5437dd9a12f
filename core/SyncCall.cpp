/*
 * Runs a function on the thread that owns a QObject and blocks the caller until it has run, been
 * dropped, or been given up through a CancelToken. A shared PendingCall links the waiting caller,
 * the queued functor and the token. The functor's CompletionGuard marks the call done when the
 * functor is destroyed, and Cancel marks it abandoned. SendWindowMessage uses this to deliver a
 * WindowMessage event synchronously.
 */
#include "core/SyncCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

// All three flags are read and written only under mutex: done once the queued functor is
// destroyed, abandoned once the caller stops waiting or the token is cancelled, ran only after fn
// has returned.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    bool ran = false;
};

namespace {

// Marks the call finished when the queued functor is destroyed, whether it ran
// or was dropped because its context object went away.
struct CompletionGuard {
    explicit CompletionGuard(std::shared_ptr<PendingCall> pending) : call(std::move(pending)) {}
    CompletionGuard(const CompletionGuard &) = delete;
    CompletionGuard &operator=(const CompletionGuard &) = delete;
    std::shared_ptr<PendingCall> call;
    ~CompletionGuard()
    {
        std::lock_guard<std::mutex> lock(call->mutex);
        call->done = true;
        call->cv.notify_all();
    }
};

} // namespace

void CancelToken::Cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCancelled = true;
    // Only a call that is waiting right now is released; a later RunOnObjectThread sees
    // m_bCancelled and returns false without queueing anything.
    if (m_current) {
        std::lock_guard<std::mutex> callLock(m_current->mutex);
        m_current->abandoned = true;
        m_current->cv.notify_all();
    }
}

void CancelToken::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCancelled = false;
}

bool CancelToken::IsCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bCancelled;
}

bool RunOnObjectThread(QObject *context, const std::function<void()> &fn, CancelToken *cancel)
{
    if (!context)
        return false;
    // Queueing to the caller's own thread and then waiting would block the event loop that has to
    // run it, so fn runs directly.
    if (context->thread() == QThread::currentThread()) {
        fn();
        return true;
    }

    auto call = std::make_shared<PendingCall>();
    if (cancel) {
        std::lock_guard<std::mutex> lock(cancel->m_mutex);
        if (cancel->m_bCancelled)
            return false;
        cancel->m_current = call;
    }

    {
        // The guard is scoped so that its only remaining copy lives in the queued functor;
        // destroying that functor, whether after running or unrun, sets done.
        auto guard = std::make_shared<CompletionGuard>(call);
        QMetaObject::invokeMethod(
            context,
            [guard, fn]() {
                {
                    std::lock_guard<std::mutex> lock(guard->call->mutex);
                    if (guard->call->abandoned)
                        return;
                }
                fn();
                std::lock_guard<std::mutex> lock(guard->call->mutex);
                guard->call->ran = true;
            },
            Qt::QueuedConnection);
    }

    bool ran = false;
    {
        std::unique_lock<std::mutex> lock(call->mutex);
        call->cv.wait(lock, [&] { return call->done || call->abandoned; });
        ran = call->ran;
        // Once abandoned, a functor that has not started yet never runs.
        call->abandoned = true;
    }
    if (cancel) {
        std::lock_guard<std::mutex> lock(cancel->m_mutex);
        // Cleared so that a later Cancel does not touch this finished call.
        cancel->m_current.reset();
    }
    return ran;
}

bool SendWindowMessage(QObject *target, int userOffset, qintptr wParam, qintptr lParam,
                       CancelToken *cancel)
{
    QPointer<QObject> guarded(target);
    return RunOnObjectThread(
        target,
        [guarded, userOffset, wParam, lParam]() {
            // The target can be destroyed between queueing and running; the event is then skipped,
            // yet the functor still finishes and reports that it ran.
            if (!guarded)
                return;
            WindowMessage message(userOffset, wParam, lParam);
            QCoreApplication::sendEvent(guarded.data(), &message);
        },
        cancel);
}
