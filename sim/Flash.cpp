/*
 * Keeps the simulated flash as a byte vector that starts all FF and is loaded from, and saved
 * whole to, flash.bin in the state folder. It also maps a download frame's area letter to its
 * offset and length. Erase and Write change memory only, so changes last only once Save is called.
 */
#include "sim/Flash.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstring>

namespace prsim {

namespace {

// Offset and length, not start and end; the ext. font area runs up to 0x200000, the flash's end.
constexpr FrameArea kFrameAreas[] = {
    {'R', "program area", 0x20000, 0x96000},
    {'F', "ext. font area", 0x100000, 0x100000},
    {'D', "download area", 0xC000, 0x14000},
    {'B', "boot area", 0, 0xC000},
};

} // namespace

const FrameArea *FindFrameArea(char letter)
{
    for (const FrameArea &area : kFrameAreas) {
        if (area.letter == letter)
            return &area;
    }
    return nullptr;
}

FlashMemory::FlashMemory(const QString &stateDir) : m_dir(stateDir), m_bytes(kFlashSize, 0xFF) {}

QString FlashMemory::Path() const
{
    return QDir(m_dir).filePath(QStringLiteral("flash.bin"));
}

void FlashMemory::Load(std::string *note)
{
    // Reset first, so a missing or unreadable file leaves an erased flash rather than earlier
    // contents.
    m_bytes.assign(kFlashSize, 0xFF);
    QFile file(Path());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() != kFlashSize) {
        if (note)
            *note = "flash.bin is not a 2 MiB image; the flash starts erased";
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() == static_cast<qsizetype>(kFlashSize))
        std::memcpy(m_bytes.data(), bytes.constData(), kFlashSize);
}

bool FlashMemory::Save(QString *error) const
{
    QSaveFile file(Path());
    // QSaveFile writes to a temporary file and replaces flash.bin only on commit, so a failed save
    // leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char *>(m_bytes.data()),
                   static_cast<qint64>(m_bytes.size())) != static_cast<qint64>(m_bytes.size()) ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void FlashMemory::Erase(std::uint32_t start, std::uint32_t end)
{
    if (start >= end || end > kFlashSize)
        return;
    std::memset(m_bytes.data() + start, 0xFF, end - start);
}

bool FlashMemory::Write(std::uint32_t address, const std::uint8_t *data, std::size_t size)
{
    // Compared without adding, so address plus size cannot wrap; 0x200 bytes at 0x1FFF00 leave
    // room for only 0x100 and are refused.
    if (address > kFlashSize || size > kFlashSize - address)
        return false;
    std::memcpy(m_bytes.data() + address, data, size);
    return true;
}

} // namespace prsim
