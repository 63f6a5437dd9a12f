#pragma once

#include <QString>

#include <mutex>

// The error log: one line per entry, "[yyyy/mm/dd hh:mm:ss] " + message + CR LF.
// Entries go straight to the file (no buffering of our own) so that they survive
// a crash, and each entry is one write under a lock, so entries written at the
// same moment from two threads never interleave.
class CMsgLog {
public:
    static constexpr int kMessageBufferSize = 256;

    CMsgLog() = default;
    ~CMsgLog();
    CMsgLog(const CMsgLog &) = delete;
    CMsgLog &operator=(const CMsgLog &) = delete;

    // Creates or truncates the file; on failure the log stays closed.
    bool Open(const QString &fileName);
    void Close();
    bool IsOpen() const;
    // printf-style. A message longer than the 256-byte buffer is cut at the last
    // whole character that fits.
    void Write(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    mutable std::mutex m_mutex;
    int m_fd = -1;
};

extern CMsgLog g_MsgLog;
