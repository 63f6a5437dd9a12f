#pragma once

#include "logo/jobs/LogoConnection.h"
#include "logo/jobs/LogoList.h"
#include "tests/logo/jobs/RecordingLink.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QString>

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
    CProcess m_process{g_strLogoFiles};
};

QByteArray Hex(const char *text);
