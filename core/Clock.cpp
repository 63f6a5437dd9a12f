#include "core/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SystemClock final : public Clock {
public:
    void Pause(int ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int Period(int ms) override { return ms; }
    QDateTime LocalNow() override { return QDateTime::currentDateTime(); }
};

SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};

} // namespace

Clock &TheClock()
{
    return *g_clock.load();
}

void SetClock(Clock *clock)
{
    g_clock.store(clock ? clock : &g_systemClock);
}
