#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

// A byte ring with one producer and one consumer and no lock: the producer
// advances only the write index, the consumer only the read index. It holds at
// most its size minus one byte; producers check the room before putting.
//
// The size is chosen when the queue is made (the program's receive queue holds
// 4,096 bytes, the USB port library's 65,536) and must be a power of two; any
// other size is rounded up to one.
class MyQueue {
public:
    // The program's receive queue size.
    static constexpr std::uint32_t kSize = 4096;

    explicit MyQueue(std::uint32_t size = kSize) : m_byBuffer(RoundedSize(size)) { Clear(); }
    virtual ~MyQueue() = default;
    MyQueue(const MyQueue &other) { CopyFrom(other); }
    MyQueue &operator=(const MyQueue &other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(m_byBuffer.size()); }

    void Clear()
    {
        m_nRead.store(0, std::memory_order_relaxed);
        m_nWrite.store(0, std::memory_order_relaxed);
        std::memset(m_byBuffer.data(), 0, m_byBuffer.size());
    }

    // No check: the caller has made sure there is room.
    void PutByte(unsigned char byte)
    {
        const std::uint32_t w = m_nWrite.load(std::memory_order_relaxed);
        m_byBuffer[w] = byte;
        m_nWrite.store((w + 1) & Mask(), std::memory_order_release);
    }

    // No check: the caller has made sure the queue is not empty.
    unsigned char GetByte()
    {
        const std::uint32_t r = m_nRead.load(std::memory_order_relaxed);
        const unsigned char byte = m_byBuffer[r];
        m_nRead.store((r + 1) & Mask(), std::memory_order_release);
        return byte;
    }

    int GetSize() const
    {
        const std::uint32_t w = m_nWrite.load(std::memory_order_acquire);
        const std::uint32_t r = m_nRead.load(std::memory_order_acquire);
        return static_cast<int>((w - r + Capacity()) & Mask());
    }

    bool IsEmpty() const
    {
        return m_nWrite.load(std::memory_order_acquire) == m_nRead.load(std::memory_order_acquire);
    }

    // Bytes that can still be put.
    int Room() const { return static_cast<int>(Capacity() - 1) - GetSize(); }

private:
    static std::uint32_t RoundedSize(std::uint32_t size)
    {
        std::uint32_t n = 2;
        while (n < size && n < (1u << 30))
            n <<= 1;
        return n;
    }
    std::uint32_t Mask() const { return Capacity() - 1; }

    void CopyFrom(const MyQueue &other)
    {
        m_byBuffer = other.m_byBuffer;
        m_nRead.store(other.m_nRead.load());
        m_nWrite.store(other.m_nWrite.load());
    }

    std::atomic<std::uint32_t> m_nRead{0};
    std::atomic<std::uint32_t> m_nWrite{0};
    std::vector<unsigned char> m_byBuffer;
};

// A queue whose size is fixed by its type.
template <std::uint32_t N> class MyQueueT : public MyQueue {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "queue size must be a power of two");

public:
    MyQueueT() : MyQueue(N) {}
};
