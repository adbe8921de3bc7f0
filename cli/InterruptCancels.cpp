/*
 * Installs the signal handlers when the outermost object is built and puts the earlier ones back
 * when it ends; g_depth tells outer from nested.
 */
#include "InterruptCancels.h"

std::atomic<bool> g_interrupted{false};
// A signal handler may touch only lock-free atomics; a hidden lock could deadlock there.
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {
int g_depth = 0;   // main thread only

extern "C" void onInterrupt(int) { g_interrupted.store(true); }
}

InterruptCancels::InterruptCancels()
{
    m_outer = g_depth++ == 0;
    if (!m_outer)
        return;
    g_interrupted = false;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, &m_int);
    sigaction(SIGTERM, &sa, &m_term);
}

InterruptCancels::~InterruptCancels()
{
    --g_depth;
    if (!m_outer)
        return;
    sigaction(SIGINT, &m_int, nullptr);
    sigaction(SIGTERM, &m_term, nullptr);
}
