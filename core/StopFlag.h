#pragma once

// The one process-wide stop request: set by SIGINT, SIGTERM and SIGHUP in
// prtool-cli, looked at by every wait of a job that has no stop of its own,
// so that a job ends within a moment and says what the printer holds.
// Setting it is safe in a signal handler.
void RequestStop();
bool StopRequested();
// A test, or a program that runs jobs one after another, starts afresh.
void ClearStopRequest();
