#pragma once
#include "MainThread.h"
#include "RunLoopTimer.h"

// A modal run: the caller waits for the answer while events are delivered.
struct ModalScope {
    ModalScope() { RunLoopTimer::enterModal(); }
    ~ModalScope() { RunLoopTimer::leaveModal(); }
    MainThread::BlockingWait wait;
};
