#pragma once

#include "core/Clock.h"

#include <QString>

#include <optional>

// The real clock with every pause and period shortened by a factor, so that
// tests run prtool-cli's jobs along the same code path without waiting out
// the printer's pacing (255 print commands 300 ms apart take 77 s).
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double scale);

    void Pause(int ms) override;
    bool PauseUnlessStopped(int ms) override;
    // At least 1 ms, so a period never becomes a busy loop.
    int Period(int ms) override;
    QDateTime LocalNow() override;

    int Scaled(int ms) const;

private:
    double m_scale;
};

// The environment variable that asks for a scaled clock, for tests only.
extern const char *const kTimeScaleVariable;

// Reads a factor from 0 (exclusive) to 1: the clock only ever runs faster.
// Empty when unset; error gets a reason when the value is not such a factor.
std::optional<double> ParseTimeScale(const QString &text, QString *error);
