#pragma once

#include "logo/jobs/LogoConnection.h"
#include "logo/jobs/LogoList.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Every write a job makes, as it made it; the link under it still carries the
// bytes. failAt makes the n-th write (1-based) fail without reaching it,
// failFrom every write from the n-th on.
struct WriteLog {
    QList<QByteArray> writes;
    int failAt = 0;
    int failFrom = 0;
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
};

// A picture file of one colour.
QString WriteImage(const QString &path, int width, int height, QColor colour);

// A clean logo list, profile, error log and print-to-file port in a fresh
// working directory; the file port writes to Output().
class JobEnvironment {
public:
    JobEnvironment();
    ~JobEnvironment();

    QString Output() const { return m_work.File(QStringLiteral("out.prn")); }
    QString File(const QString &name) const { return m_work.File(name); }
    QByteArray OutputBytes() const { return ReadFileBytes(Output()); }
    QByteArray LogText() const { return ReadFileBytes(m_work.File(QStringLiteral("error.log"))); }
    // Adds an image to the list with that number (positive) as a profile key would.
    void AddImage(int number, const QString &path);
    QString Profile(int key) const;
    // The print-to-file dialog answers with Output().
    void UseOutputFile();

    ScopedWorkDir m_work;
    FakeClock m_clock;
    MessageRecorder m_messages;
    CProcess m_process;
};

QByteArray Hex(const char *text);
