#pragma once

#include <QEvent>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct PendingCall;

// Lets the owner of a worker thread release the worker from a synchronous call
// into the user-interface thread, so the owner can stop the worker without
// waiting on a thread that waits on it.
class CancelToken {
public:
    void Cancel();
    void Reset();
    bool IsCancelled() const;

private:
    friend bool RunOnObjectThread(QObject *, const std::function<void()> &, CancelToken *);
    mutable std::mutex m_mutex;
    bool m_bCancelled = false;
    std::shared_ptr<PendingCall> m_current;
};

// Runs fn on the thread that owns context and returns when it has run: directly
// when called on that thread, else queued there while the caller waits. Returns
// false when fn did not run (context destroyed, or the token was cancelled first).
bool RunOnObjectThread(QObject *context, const std::function<void()> &fn,
                       CancelToken *cancel = nullptr);

// A window message WM_USER + n as a Qt event of type QEvent::User + n.
class WindowMessage : public QEvent {
public:
    WindowMessage(int userOffset, qintptr wParam, qintptr lParam)
        : QEvent(TypeFor(userOffset)), m_wParam(wParam), m_lParam(lParam)
    {}
    static QEvent::Type TypeFor(int userOffset)
    {
        return static_cast<QEvent::Type>(QEvent::User + userOffset);
    }
    qintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }

private:
    qintptr m_wParam;
    qintptr m_lParam;
};

// Received bytes are waiting in the port's queue.
constexpr int kMsgPortData = 1;
// Decoded user setup values are ready.
constexpr int kMsgSetupValues = 3;

// Delivers WM_USER + n to target synchronously, from any thread.
bool SendWindowMessage(QObject *target, int userOffset, qintptr wParam = 0, qintptr lParam = 0,
                       CancelToken *cancel = nullptr);
