#pragma once

// What every fuzz harness shares: the input taken apart piece by piece, and a
// check that stops the run with its reason when a promise is broken (the
// fuzzer keeps the input; the replay test fails on it).

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);           \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Takes an input apart from its front. Past its end every read gives zeros
// and empty pieces, so a harness never needs to count.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    std::size_t Left() const { return m_size - m_at; }

    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t Word()
    {
        const std::uint16_t high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    bool Bit() { return (Byte() & 1) != 0; }

    // The next count bytes (fewer at the end), pointing into the input.
    const std::uint8_t *Take(std::size_t count, std::size_t *taken)
    {
        const std::uint8_t *at = m_data + m_at;
        *taken = count < Left() ? count : Left();
        m_at += *taken;
        return at;
    }
    // A piece whose length is the byte before it.
    QByteArray Piece()
    {
        std::size_t taken = 0;
        const std::uint8_t *at = Take(Byte(), &taken);
        return QByteArray(reinterpret_cast<const char *>(at), static_cast<qsizetype>(taken));
    }
    QString Text() { return QString::fromUtf8(Piece()); }
    // Everything not taken yet.
    QByteArray Rest()
    {
        std::size_t taken = 0;
        const std::uint8_t *at = Take(Left(), &taken);
        return QByteArray(reinterpret_cast<const char *>(at), static_cast<qsizetype>(taken));
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A folder of the harness's own for the files it writes, in memory where the
// machine has /dev/shm: a fuzzer writes one per input. Kept for the whole run.
inline QTemporaryDir *MakeFuzzScratch(const QString &name)
{
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return new QTemporaryDir(base + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
}
