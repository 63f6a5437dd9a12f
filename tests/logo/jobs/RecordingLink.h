#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

// Every write a job makes, as it made it; the link under it still carries the
// bytes. failAt makes the n-th write (1-based) fail without reaching it,
// failFrom every write from the n-th on. cutAt makes the n-th write let only
// its first cutKeep bytes through and fail: it reports that count or, with
// cutHidden, 0, as a transport that does not tell how much of a failed
// write went.
struct WriteLog {
    QList<QByteArray> writes;
    int failAt = 0;
    int failFrom = 0;
    int cutAt = 0;
    int cutKeep = 0;
    bool cutHidden = false;
    int failures = 0;
    // Called after each write with its 1-based index.
    std::function<void(int index, const QByteArray &bytes)> onWrite;
    QByteArray All() const;
};

// Installs a recording link in front of the transport that g_strPort names,
// for the lifetime of the object.
class ScopedRecordingLinks {
public:
    explicit ScopedRecordingLinks(WriteLog &log);
    ~ScopedRecordingLinks();
    ScopedRecordingLinks(const ScopedRecordingLinks &) = delete;
    ScopedRecordingLinks &operator=(const ScopedRecordingLinks &) = delete;
};
