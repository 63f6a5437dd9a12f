#pragma once

#include "core/Clock.h"
#include "core/UserPrompts.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <functional>
#include <ostream>
#include <mutex>
#include <optional>
#include <vector>

// A clock whose pauses return at once and advance a virtual time; timer
// periods become 1 ms. Installed for the lifetime of the object.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2015, 3, 2), QTime(9, 5, 3)));
    ~FakeClock() override;

    void Pause(int ms) override;
    int Period(int ms) override;
    QDateTime LocalNow() override;
    // Virtual monotonic time, advanced by the pauses only; a paced pause is
    // recorded as its nominal length and ends exactly at its deadline.
    std::int64_t MonotonicNs() override;
    std::int64_t PauseFrom(std::int64_t fromNs, int ms) override;
    // Moves the virtual time on by ms without a pause: time a job's work took.
    void Advance(int ms);

    // Every pause and every period asked for, in order.
    std::vector<int> Pauses() const;
    std::vector<int> Periods() const;
    long long TotalPausedMs() const;
    void ClearRecords();
    void SetNow(const QDateTime &now);

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    std::int64_t m_monoNs = 0;
    std::vector<int> m_pauses;
    std::vector<int> m_periods;
};

// Installed for its lifetime over the clock in use: pauses return at once
// (their total is kept), periods and wait limits are shortened by divisor
// (at least 1 ms), so a job's own waits still give a peer on a pseudo-terminal
// or loopback time to answer.
class ShortenedClock final : public Clock {
public:
    explicit ShortenedClock(int divisor);
    ~ShortenedClock() override;
    ShortenedClock(const ShortenedClock &) = delete;
    ShortenedClock &operator=(const ShortenedClock &) = delete;

    void Pause(int ms) override { m_paused += ms; }
    int Period(int ms) override;
    QDateTime LocalNow() override { return m_previous->LocalNow(); }
    long long PausedMs() const { return m_paused; }

private:
    int m_divisor;
    Clock *m_previous;
    std::atomic<long long> m_paused{0};
};

// Records every message box and answers each from a script (IDOK, or the
// first button, when the script is empty). Installed for its lifetime.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    // Answers for the next boxes, in order.
    void Answer(std::initializer_list<int> answers);
    // Called for each box before it is answered (for example to look at a
    // dialog while the box is "open").
    void OnMessage(std::function<void(const MessageRequest &)> hook);

    std::vector<MessageRequest> Messages() const;
    QStringList Texts() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<MessageRequest> m_messages;
    std::deque<int> m_answers;
    std::function<void(const MessageRequest &)> m_hook;
};

// A fresh temporary directory made the working directory for the lifetime of
// the object.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString Path() const { return m_dir.path(); }
    QString File(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value);
    ~ScopedEnv();

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_hadOld;
};

// Makes the system's default language the one the locale file names (a path;
// "/nonexistent" stands for a system without one, which is English) for the
// lifetime of the object, and installs the dialogs' translations for it as the
// program's start does, so dialogs made afterwards speak it. The language before
// comes back, translations included, when the object goes.
class ScopedSystemLocale {
public:
    explicit ScopedSystemLocale(const QString &localeFile);
    ~ScopedSystemLocale();
    ScopedSystemLocale(const ScopedSystemLocale &) = delete;
    ScopedSystemLocale &operator=(const ScopedSystemLocale &) = delete;

private:
    std::optional<ScopedEnv> m_env;
};

QByteArray ReadFileBytes(const QString &path);

// Readable failure output for Qt strings.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QStringList &texts, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);
void WriteFileBytes(const QString &path, const QByteArray &data);

// Runs the event loop (and lets other threads run) until done() holds or
// waitMs have passed; returns done(). Every test waits through this one loop.
bool PumpUntil(const std::function<bool()> &done, int waitMs = 2000);

// A TCP listener on 127.0.0.1 whose connections get a small receive buffer:
// a peer that accepts and then reads nothing is a printer that stopped
// taking bytes. The listening descriptor (-1 on failure); *port its port.
int ListenOnLoopback(int receiveBuffer, int *port);
