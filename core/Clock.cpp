#include "core/Clock.h"

#include "core/StopFlag.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr std::int64_t kNsPerMs = 1000 * 1000;
constexpr std::int64_t kNsPerSecond = 1000 * kNsPerMs;
// The longest slice of a pause that a stop may end: well within a second.
constexpr int kStopLookMs = 50;

// Sleeps until an absolute point of CLOCK_MONOTONIC, the clock MonotonicNs
// reads: an absolute deadline does not drift by the time taken to get there.
void SleepUntilNs(std::int64_t deadlineNs)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
    until.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

class SystemClock final : public Clock {
public:
    void Pause(int ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int Period(int ms) override { return ms; }
    QDateTime LocalNow() override { return QDateTime::currentDateTime(); }
    bool PauseUnlessStopped(int ms) override { return SleepUnlessStopped(ms); }
};

SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};

} // namespace

std::int64_t Clock::MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

std::int64_t Clock::PauseFrom(std::int64_t fromNs, int ms)
{
    // The nominal length goes through Period, so a clock that shortens
    // periods shortens these pauses alike.
    const std::int64_t deadline =
        fromNs + static_cast<std::int64_t>(ms > 0 ? Period(ms) : 0) * kNsPerMs;
    const std::int64_t now = MonotonicNs();
    if (now >= deadline)
        return now;
    SleepUntilNs(deadline);
    return deadline;
}

bool Clock::PauseUnlessStopped(int ms)
{
    if (StopRequested())
        return false;
    Pause(ms);
    return !StopRequested();
}

bool SleepUnlessStopped(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (StopRequested())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<long long>(left.count(), kStopLookMs)));
    }
}

Clock &TheClock()
{
    return *g_clock.load();
}

void SetClock(Clock *clock)
{
    g_clock.store(clock ? clock : &g_systemClock);
}
