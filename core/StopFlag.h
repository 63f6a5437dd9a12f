#pragma once

// The one process-wide stop request: set by SIGINT, SIGTERM and SIGHUP in
// prtool-cli, looked at by every wait of a job that has no stop of its own,
// so that a job ends within a moment and says what the printer holds.
// Setting it is safe in a signal handler.
void RequestStop();
bool StopRequested();
// A test, or a program that runs jobs one after another, starts afresh.
void ClearStopRequest();

// After a stop request a write already on its way goes on only while the
// printer keeps taking bytes: one that has taken nothing for this long (a
// nominal time, through the program's clock) gives up, so that a printer
// that stopped reading cannot hold a stopped job.
constexpr int kStopGraceMs = 1000;
// kStopGraceMs through the program's clock, in real milliseconds.
int StopGraceMs();
