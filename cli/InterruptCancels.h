#pragma once
#include <atomic>
#include <csignal>

// Raised by SIGINT or SIGTERM while an InterruptCancels is alive. Long work
// polls it and ends the way a failure does (TEARDOWN, logout, files closed,
// the result printed) instead of the process dying half-way.
extern std::atomic<bool> g_interrupted;

// Catches SIGINT and SIGTERM for its lifetime. Nested ones share the outer
// one's catch and flag, so a signal during the login is still seen by the
// command that follows. A second signal ends the process at once, as a user
// pressing Ctrl-C twice expects.
class InterruptCancels final {
public:
    InterruptCancels();
    ~InterruptCancels();
    InterruptCancels(const InterruptCancels&) = delete;
    InterruptCancels& operator=(const InterruptCancels&) = delete;

    static bool raised() { return g_interrupted.load(); }

private:
    struct sigaction m_int {};
    struct sigaction m_term {};
    bool m_outer = false;
};
