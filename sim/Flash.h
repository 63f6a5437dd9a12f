#pragma once

// The printer's 2 MiB flash, kept in DIR/flash.bin across restarts (all FF,
// erased, until something is written), and the download frame's areas in it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace prsim {

constexpr std::uint32_t kFlashSize = 0x200000;

class FlashMemory {
public:
    explicit FlashMemory(const QString &stateDir);

    // Reads DIR/flash.bin; a missing file is an erased flash. A file of
    // another size is logged through note and replaced by an erased flash.
    void Load(std::string *note);
    // Writes DIR/flash.bin whole (replacing it in one step).
    bool Save(QString *error) const;

    void Erase(std::uint32_t start, std::uint32_t end);
    // False when the bytes do not fit.
    bool Write(std::uint32_t address, const std::uint8_t *data, std::size_t size);
    const std::vector<std::uint8_t> &Bytes() const { return m_bytes; }
    QString Path() const;

private:
    QString m_dir;
    std::vector<std::uint8_t> m_bytes;
};

// Where a download frame's area lies in the flash.
struct FrameArea {
    char letter;
    const char *name;
    std::uint32_t offset;
    std::uint32_t length;
};
const FrameArea *FindFrameArea(char letter);

} // namespace prsim
