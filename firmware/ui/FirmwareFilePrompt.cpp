/*
 * Asks for a firmware file's path. A prompt installed with SetFirmwareFilePrompt answers when one
 * is set; otherwise a read-only Qt open dialog does, using the pipe-separated filter converted to
 * Qt's form.
 */
#include "firmware/ui/FirmwareFilePrompt.h"

#include <QFileDialog>
#include <QStringList>

#include <mutex>

namespace {

std::mutex g_mutex;
FirmwareFilePrompt g_prompt;

// "Title(*.x)|*.x|ALL FILE(*.*)|*.*|" -> "Title(*.x);;ALL FILE(*.*)".
QString QtFilter(const QString &filter)
{
    // The parts alternate between a name and a pattern, so the even indices are the names:
    // "Title(*.x)|*.x|" splits into "Title(*.x)" and "*.x", and only "Title(*.x)" is kept.
    const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList names;
    for (int i = 0; i < parts.size(); i += 2)
        names << parts[i];
    return names.join(QStringLiteral(";;"));
}

} // namespace

void SetFirmwareFilePrompt(FirmwareFilePrompt prompt)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prompt = std::move(prompt);
}

bool AskFirmwareFile(QWidget *parent, const QString &filter, QString &path)
{
    FirmwareFilePrompt prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The prompt is copied under the lock and called after it is released, so a prompt may
        // itself call SetFirmwareFilePrompt.
        prompt = g_prompt;
    }
    if (prompt)
        return prompt(parent, filter, path);
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), path, QtFilter(filter),
                                                        nullptr, QFileDialog::ReadOnly);
    // A cancelled dialog leaves path as the caller passed it.
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}
