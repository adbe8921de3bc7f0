#pragma once
// Driving a controller's RunLoopTimers from a test instead of waiting for
// them. Header-only: include it where the test links the platform library.
#include "RunLoopTimer.h"

#include <QObject>
#include <QString>

namespace testutil {
// Fires the pending one-shot timers that are direct children of owner, have
// the given interval and carry no name (delayed steps such as "enable the
// buttons in 1.5 s"); returns how many fired.
inline int fireDelayed(QObject* owner, double seconds)
{
    int fired = 0;
    for (RunLoopTimer* t : owner->findChildren<RunLoopTimer*>(Qt::FindDirectChildrenOnly)) {
        if (t->isValid() && !t->repeats() && t->interval() == seconds && t->objectName().isEmpty()) {
            t->fire();
            ++fired;
        }
    }
    return fired;
}

// Fires the pending timers named name that are direct children of owner;
// returns how many fired.
inline int fireNamed(QObject* owner, const QString& name)
{
    int fired = 0;
    for (RunLoopTimer* t : owner->findChildren<RunLoopTimer*>(name, Qt::FindDirectChildrenOnly)) {
        if (t->isValid()) {
            t->fire();
            ++fired;
        }
    }
    return fired;
}
}
