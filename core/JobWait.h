#pragma once

#include <functional>

// What a job runs between the slices of a wait for the printer (at most
// 100 ms apart, on the thread that waits): the program keeps its windows
// painted while a job on the user-interface thread waits for an answer;
// prtool-cli and the tests run nothing.
void SetJobWaitHook(std::function<void()> hook);
void RunJobWaitHook();
