/*
 * Holds one process-wide hook that waits run between their slices, with a mutex guarding it.
 */
#include "core/JobWait.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::function<void()> g_hook;

} // namespace

void SetJobWaitHook(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = std::move(hook);
}

void RunJobWaitHook()
{
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_hook;
    }
    // Runs after the lock is released, so a long hook does not hold up callers of SetJobWaitHook.
    if (hook)
        hook();
}
