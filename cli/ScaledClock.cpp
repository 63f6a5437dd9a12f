/*
 * Gives prtool-cli's jobs a clock whose pauses and periods are the requested milliseconds times a
 * factor read from an environment variable. LocalNow stays the real time.
 */
#include "cli/ScaledClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

const char *const kTimeScaleVariable = "PRTOOL_TIME_SCALE";

ScaledClock::ScaledClock(double scale) : m_scale(scale) {}

int ScaledClock::Scaled(int ms) const
{
    if (ms <= 0)
        return 0;
    // Rounded to the nearest millisecond: 300 ms at a factor of 0.01 gives 3.
    return static_cast<int>(std::lround(ms * m_scale));
}

void ScaledClock::Pause(int ms)
{
    const int scaled = Scaled(ms);
    if (scaled > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

bool ScaledClock::PauseUnlessStopped(int ms)
{
    return SleepUnlessStopped(Scaled(ms));
}

int ScaledClock::Period(int ms)
{
    // Zero or negative periods pass through unchanged. At 0.01, a 1 ms period rounds to 0 and is
    // raised to 1.
    return ms <= 0 ? ms : std::max(1, Scaled(ms));
}

QDateTime ScaledClock::LocalNow()
{
    return QDateTime::currentDateTime();
}

std::optional<double> ParseTimeScale(const QString &text, QString *error)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double scale = text.toDouble(&ok);
    // The negated comparison also refuses a NaN. "0" and "1.5" fail, "0.5" passes.
    if (!ok || !(scale > 0.0) || scale > 1.0) {
        if (error)
            *error = QStringLiteral("%1 must be a factor greater than 0 and at most 1, not '%2'")
                         .arg(QLatin1String(kTimeScaleVariable), text);
        return std::nullopt;
    }
    return scale;
}
