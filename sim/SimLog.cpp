/*
 * Writes each line, with a newline, to the log file and the echo stream when set, flushing each.
 * It counts lines even when neither is set, and Open replaces any earlier file.
 */
#include "sim/SimLog.h"

#include <QFile>

namespace prsim {

SimLog::~SimLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool SimLog::Open(const QString &path, QString *error)
{
    if (m_file)
        std::fclose(m_file);
    m_file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!m_file && error)
        *error = QStringLiteral("cannot write %1").arg(path);
    return m_file != nullptr;
}

void SimLog::Write(const std::string &line)
{
    ++m_lines;
    for (std::FILE *f : {m_file, m_echo}) {
        if (!f)
            continue;
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fflush(f);
    }
}

} // namespace prsim
