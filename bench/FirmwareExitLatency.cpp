// Time from EXIT to the stop question while the firmware update dialog sends
// a program-area frame to a network printer on its user-interface thread
// (the writes, then the waiting animation of 256 steps). A thread presses
// EXIT at moments spread over the download, as a user would; the question's
// handler takes the time and answers Yes. Prints each run and the median.
// Usage: fw-exit-latency [RUNS]   (default 11; the offscreen platform unless
// QT_QPA_PLATFORM says otherwise)

#include "core/AppProfile.h"
#include "core/UserPrompts.h"
#include "ethlink/ethlink.h"
#include "firmware/jobs/FrameSender.h"
#include "firmware/ui/FirmwareFilePrompt.h"
#include "firmware/ui/PcDownLoad.h"
#include "ports/Ports.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A printer on loopback that takes every byte of one connection.
class Sink {
public:
    Sink()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            char buffer[65536];
            while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~Sink()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.T25"));
    {
        std::mt19937 gen(7);
        QByteArray bytes(0x200000, '\0');
        for (char &c : bytes)
            c = static_cast<char>(gen() & 0xFF);
        bytes.replace(0x1FFFFC, 3, "100");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    AppProfile().SetProfilePath(dir.filePath(QStringLiteral("prtool.INI")));
    SetFirmwareFilePrompt([&image](QWidget *, const QString &, QString &path) {
        path = image;
        return true;
    });

    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        Sink sink;
        EthSetTarget(nullptr, "bench", "127.0.0.1", sink.Port());
        g_strPort = QStringLiteral("ETHERNET_II");
        CPcDownLoad dlg(QStringLiteral("PALDO-100 - ETHERNET_II"));
        dlg.m_btnFileOpen->click();
        std::atomic<Clock::rep> pressed{0};
        Clock::time_point asked{};
        SetMessageHandler([&](const MessageRequest &request) {
            if (request.text == FrameStopQuestion()) {
                asked = Clock::now();
                return static_cast<int>(IDYES);
            }
            return static_cast<int>(IDOK);
        });
        // Spread over the writes and the animation (about 15 s).
        const auto after = std::chrono::milliseconds(20 + run * 1300 % 9000);
        std::thread user([&] {
            std::this_thread::sleep_for(after);
            pressed = Clock::now().time_since_epoch().count();
            QMetaObject::invokeMethod(dlg.m_btnExit, "click", Qt::QueuedConnection);
        });
        dlg.show();
        dlg.m_btnDownload->click(); // returns once the download stopped
        user.join();
        SetMessageHandler(nullptr);
        const Clock::time_point at{Clock::duration(pressed.load())};
        const double ms = std::chrono::duration<double, std::milli>(asked - at).count();
        latencies.push_back(ms);
        std::printf("run %d: EXIT %lld ms into the download, question after %.2f ms\n", run + 1,
                    static_cast<long long>(after.count()), ms);
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    std::printf("median: %.2f ms (EXIT to question, %d runs), max %.2f ms\n",
                sorted[sorted.size() / 2], runs, sorted.back());
    return 0;
}
