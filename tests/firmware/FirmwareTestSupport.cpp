#include "tests/firmware/FirmwareTestSupport.h"

#include "firmware/protocol/BlockProtocol.h"
#include "firmware/protocol/FirmwareImage.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray MakeFirmwareImage(unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray image(kFirmwareImageSize, '\0');
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    image.replace(kFirmwareMarkOffset, 3, "100");
    return image;
}

QByteArray WriteFirmwareFile(const QString &path, unsigned seed)
{
    const QByteArray image = MakeFirmwareImage(seed);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(image);
    return image;
}

TcpSink::TcpSink(long long closeAfter)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listen, 1);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this, closeAfter] { Run(closeAfter); });
}

TcpSink::~TcpSink()
{
    m_bHangUp = true;
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

void TcpSink::Run(long long closeAfter)
{
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (closeAfter == 0) {
        // Hang up with a reset when told, as a printer switched off does.
        while (!m_bHangUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        return;
    }
    char buffer[65536];
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_bytes.append(buffer, n);
        if (closeAfter >= 0 && m_bytes.size() >= closeAfter)
            break;
    }
    ::close(fd);
}

void TcpSink::HangUp()
{
    m_bHangUp = true;
    Wait();
}

QByteArray TcpSink::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_bytes;
}

PtyLoader::PtyLoader(int masterFd, std::function<BlockAnswer(int)> answer)
    : m_master(masterFd), m_answer(std::move(answer)), m_thread([this] { Run(); })
{}

PtyLoader::~PtyLoader()
{
    Stop();
}

void PtyLoader::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<QByteArray> PtyLoader::Blocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks;
}

bool PtyLoader::ReadExact(unsigned char *buffer, int count)
{
    int got = 0;
    while (got < count) {
        if (m_bStop)
            return false;
        pollfd p{m_master, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(m_master, buffer + got, static_cast<size_t>(count - got));
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        got += static_cast<int>(n);
    }
    return true;
}

void PtyLoader::Run()
{
    int n = 0;
    unsigned char block[kBlockBufferSize + 2];
    while (!m_bStop) {
        if (!ReadExact(block, 8))
            return;
        int length = (block[2] << 8) | block[3];
        if (block[1] == 0xF2)
            length = 0;
        if (length > kBlockDataMax || !ReadExact(block + 8, length + 2))
            return;
        const QByteArray bytes(reinterpret_cast<const char *>(block), length + 10);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blocks.push_back(bytes);
        }
        const unsigned sum = FirmwareChecksum(block + 8, static_cast<size_t>(length));
        const bool good = block[8 + length] == (sum >> 8) && block[9 + length] == (sum & 0xFF);
        if (!good)
            ++m_nBadSums;
        const BlockAnswer answer = good ? m_answer(n) : BlockAnswer::Nak;
        ++n;
        if (answer == BlockAnswer::Silent)
            continue;
        if (answer != BlockAnswer::Nak && length > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_written.push_back(bytes);
        }
        const unsigned char reply[4] = {kDle, answer == BlockAnswer::Nak ? kNak : kAck, kDle, kAck};
        (void)!::write(m_master, reply, answer == BlockAnswer::DoubleAck ? 4 : 2);
    }
}

std::vector<std::uint32_t> PtyLoader::Writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint32_t> writes;
    for (const QByteArray &b : m_written)
        writes.push_back(BlockAddress(b));
    return writes;
}

QByteArray PtyLoader::Flash(std::uint32_t start, std::uint32_t end) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray flash(static_cast<qsizetype>(end - start), static_cast<char>(0xFF));
    for (const QByteArray &b : m_written) {
        const std::uint32_t at = BlockAddress(b);
        if (at >= start && at + BlockDataLength(b) <= end)
            flash.replace(at - start, BlockDataLength(b), b.mid(8, BlockDataLength(b)));
    }
    return flash;
}

int PtyLoader::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_blocks.size());
}

bool WrittenInOrder(const std::vector<std::uint32_t> &writes, std::uint32_t start,
                    std::uint32_t end)
{
    if (writes.empty() || writes.front() != start || writes.back() != end - kBlockDataMax)
        return false;
    for (size_t i = 1; i < writes.size(); ++i) {
        if (writes[i] != writes[i - 1] && writes[i] != writes[i - 1] + kBlockDataMax)
            return false;
    }
    return true;
}

QByteArray RegionOfBlocks(const std::vector<QByteArray> &blocks)
{
    QByteArray region;
    long long last = -1;
    for (const QByteArray &b : blocks) {
        if (BlockDataLength(b) == 0)
            continue;
        const long long address = BlockAddress(b);
        if (address == last)
            continue; // the same block again
        region += b.mid(8, BlockDataLength(b));
        last = address;
    }
    return region;
}
