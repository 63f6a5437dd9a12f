#pragma once

#include "cli/CliRunner.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

// prtool-cli run inside the test process: a fresh working directory, the
// fake clock, recorded message boxes, and what the command wrote.
class CliHarness {
public:
    CliHarness();
    ~CliHarness();

    struct Result {
        int status = -1;
        QString out;
        QString err;
    };

    // Runs one command line; stop, when given, is asked between images and
    // print commands.
    Result Run(const QStringList &args, const std::function<bool()> &stop = {},
               bool progress = false);

    QString File(const QString &name) const { return m_work.File(name); }
    QByteArray Bytes(const QString &name) const { return ReadFileBytes(File(name)); }
    QString Profile(int key) const;

    // A picture file: rows of the given height alternate black and white
    // (0 for one colour, black when dark), saved as PNG.
    QString Image(const QString &name, int width, int height, int stripe = 0, bool dark = true);

    ScopedWorkDir m_work;
    FakeClock m_clock;
    MessageRecorder m_messages;
};

QByteArray Hex(const char *text);
