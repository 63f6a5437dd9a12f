#include "core/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMs = 1000 * 1000;

// Paced pauses end on deadlines counted from the mark, so the work between
// them does not lengthen the sequence; a caller already past a deadline
// gets no pause, and the next one counts whole from that late moment.
TEST(Clock, PacedPausesEndOnDeadlines)
{
    FakeClock clock;
    const std::int64_t start = clock.MonotonicNs();
    PaceMark pace;
    pace.Mark();

    struct Step {
        int workMs;  // time taken before the pause
        int pauseMs; // the pause asked for
        std::int64_t endsAtMs;
    };
    const Step steps[] = {
        {3, 10, 10},   // work inside the pause
        {9, 10, 20},   // nearly all of it
        {0, 500, 520}, // none
        {25, 10, 545}, // late: no pause, the mark moves to the late moment
        {2, 10, 555},  // a whole pause from there
    };
    for (const Step &s : steps) {
        clock.Advance(s.workMs);
        pace.Pause(s.pauseMs);
        EXPECT_EQ(clock.MonotonicNs() - start, s.endsAtMs * kMs) << s.endsAtMs;
    }
    // Recorded as the nominal pauses.
    EXPECT_EQ(clock.Pauses(), (std::vector<int>{10, 10, 500, 10, 10}));
}

// The real clock: a paced pause never ends before its deadline.
TEST(Clock, RealPauseFromWaitsForItsDeadline)
{
    Clock &clock = TheClock();
    const std::int64_t from = clock.MonotonicNs();
    const std::int64_t ended = clock.PauseFrom(from, 2);
    EXPECT_GE(clock.MonotonicNs(), from + 2 * kMs);
    EXPECT_EQ(ended, from + 2 * kMs);
    // A deadline already behind returns at once with the present moment.
    const std::int64_t late = clock.PauseFrom(from, 1);
    EXPECT_GE(late, from + 2 * kMs);
}

} // namespace
