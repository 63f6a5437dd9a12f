#pragma once

#include <QDateTime>

#include <cstdint>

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

    // Nanoseconds on a monotonic clock from an arbitrary origin.
    virtual std::int64_t MonotonicNs();
    // Blocks until a nominal `ms` milliseconds after the monotonic point
    // `fromNs`, at once when that point has passed. Returns the point the
    // pause counts as ended at: its deadline, or the present moment when the
    // deadline was already behind (a late caller gets no shorter pause next).
    virtual std::int64_t PauseFrom(std::int64_t fromNs, int ms);
    // Pause, unless a stop is requested (StopFlag): then it returns false,
    // at once or within a moment of the request. A clock whose pauses do
    // not really wait looks at the request only before and after.
    virtual bool PauseUnlessStopped(int ms);
};

// Sleeps ms of real time in slices, looking at the stop request between
// them; false as soon as a stop is requested. For clocks that really wait.
bool SleepUnlessStopped(int ms);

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
// A pause of a job that a stop ends early; false when it did.
inline bool PauseUnlessStopped(int ms)
{
    return TheClock().PauseUnlessStopped(ms);
}

// A sequence of pauses scheduled on deadlines: each pause lasts its length
// from the point the previous one ended at (or from Mark), so that the work
// done between two pauses falls inside them instead of adding up.
class PaceMark {
public:
    // The next pause is measured from now.
    void Mark() { m_ns = TheClock().MonotonicNs(); }
    // Blocks until ms after the mark, which then moves to that deadline.
    void Pause(int ms) { m_ns = TheClock().PauseFrom(m_ns, ms); }

private:
    std::int64_t m_ns = TheClock().MonotonicNs();
};
