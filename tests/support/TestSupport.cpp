/*
 * Implements the test helpers: two replacement clocks, a message-box handler that records each box
 * and answers it from a queue, scoped guards for the working directory, an environment variable
 * and the system language, file and print helpers, an event pump and a loopback listener. Each
 * fake is installed in its constructor and removed in its destructor, so its lifetime must enclose
 * the code under test. FakeClock and MessageRecorder keep their records under a mutex because the
 * code under test may call them from worker threads. ScopedSystemLocale builds on ScopedEnv and
 * reinstalls the dialogs' translations at both ends.
 */
#include "tests/support/TestSupport.h"

#include "widgets/UiLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start))
{
    // The destructor installs nullptr, not the clock that was in place when this one was made.
    SetClock(this);
}

FakeClock::~FakeClock()
{
    SetClock(nullptr);
}

void FakeClock::Pause(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pauses.push_back(ms);
    m_now = m_now.addMSecs(ms);
    // A negative pause is recorded and moves the wall time back, but the monotonic time only
    // grows: std::max clamps it, so Pause(-5) adds 0 ns.
    m_monoNs += static_cast<std::int64_t>(std::max(ms, 0)) * 1000000;
}

void FakeClock::Advance(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = m_now.addMSecs(ms);
    // The same clamp as Pause, but nothing is recorded, so Pauses() and TotalPausedMs() count only
    // the waits the code asked for.
    m_monoNs += static_cast<std::int64_t>(std::max(ms, 0)) * 1000000;
}

std::int64_t FakeClock::MonotonicNs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_monoNs;
}

std::int64_t FakeClock::PauseFrom(std::int64_t fromNs, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pauses.push_back(ms);
    // The deadline is measured from fromNs, not from now: with m_monoNs at 30 ms, PauseFrom(10 ms,
    // 50) ends at 60 ms and moves both times on by 30 ms; a deadline already past moves neither,
    // yet the nominal 50 is still recorded.
    const std::int64_t deadline = fromNs + static_cast<std::int64_t>(std::max(ms, 0)) * 1000000;
    if (deadline > m_monoNs) {
        // The wall time moves by whole milliseconds of the gap; a sub-millisecond remainder is
        // dropped here, while the monotonic time takes the exact deadline.
        m_now = m_now.addMSecs((deadline - m_monoNs) / 1000000);
        m_monoNs = deadline;
    }
    return m_monoNs;
}

int FakeClock::Period(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_periods.push_back(ms);
    // Any positive period becomes 1 ms; zero or a negative period gives 0.
    return ms > 0 ? 1 : 0;
}

QDateTime FakeClock::LocalNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

std::vector<int> FakeClock::Pauses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pauses;
}

std::vector<int> FakeClock::Periods() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_periods;
}

long long FakeClock::TotalPausedMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sums the nominal lengths, negatives and paced pauses that ended at once included.
    return std::accumulate(m_pauses.begin(), m_pauses.end(), 0LL);
}

void FakeClock::ClearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pauses.clear();
    m_periods.clear();
}

void FakeClock::SetNow(const QDateTime &now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = now;
}

MessageRecorder::MessageRecorder()
{
    // The lock covers only the record, the script and a copy of the hook, so the hook runs
    // unlocked and may itself call Messages() or Texts().
    SetMessageHandler([this](const MessageRequest &request) {
        std::function<void(const MessageRequest &)> hook;
        int answer = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(request);
            hook = m_hook;
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
        }
        if (hook)
            hook(request);
        // A negative scripted answer still uses up its slot and falls through to the default.
        if (answer >= 0)
            return answer;
        // Yes/no boxes get IDYES by default, every other box IDOK.
        return (request.buttons == MsgButtons::YesNo || request.buttons == MsgButtons::YesNoCancel)
                   ? static_cast<int>(IDYES)
                   : static_cast<int>(IDOK);
    });
}

MessageRecorder::~MessageRecorder()
{
    SetMessageHandler(nullptr);
}

void MessageRecorder::Answer(std::initializer_list<int> answers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

void MessageRecorder::OnMessage(std::function<void(const MessageRequest &)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

std::vector<MessageRequest> MessageRecorder::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

QStringList MessageRecorder::Texts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList texts;
    for (const MessageRequest &m : m_messages)
        texts << m.text;
    return texts;
}

void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the records go; queued answers and the hook stay.
    m_messages.clear();
}

ScopedWorkDir::ScopedWorkDir() : m_previous(QDir::currentPath())
{
    // m_previous was read before this line, so the destructor can return to it.
    QDir::setCurrent(m_dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    QDir::setCurrent(m_previous);
}

// m_hadOld tells an unset variable from one set to empty, so the destructor restores either state.
ScopedEnv::ScopedEnv(const char *name, const QString &value)
    : m_name(name), m_old(qgetenv(name)), m_hadOld(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value.toLocal8Bit());
}

ScopedEnv::~ScopedEnv()
{
    if (m_hadOld)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

ScopedSystemLocale::ScopedSystemLocale(const QString &localeFile)
{
    // The variable is set before InstallUiLanguage reads it; the destructor resets it first for
    // the same reason, so the reinstall sees the earlier language.
    m_env.emplace("PRTOOL_SYSTEM_LOCALE_FILE", localeFile);
    InstallUiLanguage();
}

ScopedSystemLocale::~ScopedSystemLocale()
{
    m_env.reset();
    InstallUiLanguage();
}

QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void WriteFileBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A file that cannot be opened is left as it is, silently.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// Carriage returns and newlines are escaped so a multi-line text stays on one line of failure
// output.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toUtf8().replace("\r", "\\r").replace("\n", "\\n").constData() << '"';
}

void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '{';
    for (int i = 0; i < texts.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(texts[i], os);
    }
    *os << '}';
}

// Only the first 64 bytes are shown in hex, with " ..." when there are more.
void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.size() << " bytes: " << bytes.left(64).toHex(' ').constData()
        << (bytes.size() > 64 ? " ..." : "");
}

bool PumpUntil(const std::function<bool()> &done, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass handles events for up to 5 ms, then sleeps 1 ms so other threads can run; done()
    // is asked once more after the loop so a condition met in the last pass still counts.
    while (!done() && timer.elapsed() < waitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Remembers the clock current at construction and puts it back in the destructor, so instances
// must go in the reverse order of their making.
ShortenedClock::ShortenedClock(int divisor) : m_divisor(divisor), m_previous(&TheClock())
{
    SetClock(this);
}

ShortenedClock::~ShortenedClock()
{
    SetClock(m_previous);
}

int ShortenedClock::Period(int ms)
{
    // With divisor 10, Period(250) is 25 and Period(5) is 1; the divisor must not be zero.
    return std::max(1, ms / m_divisor);
}

int ListenOnLoopback(int receiveBuffer, int *port)
{
    // The receive buffer is set before listen so accepted connections inherit it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Port 0 in addr lets the kernel choose; getsockname then writes the chosen port back into
    // addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        ::close(fd);
        // On any failure the socket is closed and *port is left untouched.
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}
