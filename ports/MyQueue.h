#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

// A byte ring with one producer and one consumer and no lock: the producer
// advances only the write index, the consumer only the read index. It holds at
// most N - 1 bytes; producers check the room before putting.
template <std::uint32_t N> class MyQueueT {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "queue size must be a power of two");

public:
    static constexpr std::uint32_t kSize = N;

    MyQueueT() { Clear(); }
    virtual ~MyQueueT() = default;
    MyQueueT(const MyQueueT &other) { CopyFrom(other); }
    MyQueueT &operator=(const MyQueueT &other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    void Clear()
    {
        m_nRead.store(0, std::memory_order_relaxed);
        m_nWrite.store(0, std::memory_order_relaxed);
        std::memset(m_byBuffer, 0, sizeof m_byBuffer);
    }

    // No check: the caller has made sure there is room.
    void PutByte(unsigned char byte)
    {
        const std::uint32_t w = m_nWrite.load(std::memory_order_relaxed);
        m_byBuffer[w] = byte;
        m_nWrite.store((w + 1) & (N - 1), std::memory_order_release);
    }

    // No check: the caller has made sure the queue is not empty.
    unsigned char GetByte()
    {
        const std::uint32_t r = m_nRead.load(std::memory_order_relaxed);
        const unsigned char byte = m_byBuffer[r];
        m_nRead.store((r + 1) & (N - 1), std::memory_order_release);
        return byte;
    }

    int GetSize() const
    {
        const std::uint32_t w = m_nWrite.load(std::memory_order_acquire);
        const std::uint32_t r = m_nRead.load(std::memory_order_acquire);
        return static_cast<int>((w - r + N) & (N - 1));
    }

    bool IsEmpty() const
    {
        return m_nWrite.load(std::memory_order_acquire) == m_nRead.load(std::memory_order_acquire);
    }

    // Bytes that can still be put.
    int Room() const { return static_cast<int>(N - 1) - GetSize(); }

private:
    void CopyFrom(const MyQueueT &other)
    {
        m_nRead.store(other.m_nRead.load());
        m_nWrite.store(other.m_nWrite.load());
        std::memcpy(m_byBuffer, other.m_byBuffer, sizeof m_byBuffer);
    }

    std::atomic<std::uint32_t> m_nRead{0};
    std::atomic<std::uint32_t> m_nWrite{0};
    unsigned char m_byBuffer[N];
};

// The program's receive queue.
using MyQueue = MyQueueT<4096>;
