#pragma once

#include <QDateTime>

// Every pause, timer period and wait limit of the program goes through one
// clock, so that tests can run the program's timing without waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the calling thread for the given number of milliseconds.
    virtual void Pause(int ms) = 0;
    // The period or wait limit to use for a nominal number of milliseconds
    // (timer ticks, poll time-outs).
    virtual int Period(int ms) = 0;
    // Local wall-clock time, used for log time stamps.
    virtual QDateTime LocalNow() = 0;
};

// The clock in use; the real one unless a test installed another.
Clock &TheClock();
// Installs a clock; nullptr restores the real one. The caller keeps ownership.
void SetClock(Clock *clock);

inline void PauseMs(int ms)
{
    TheClock().Pause(ms);
}
inline int PeriodMs(int ms)
{
    return TheClock().Period(ms);
}
