#pragma once
#include "SimFile.h"
#include <QList>
#include <QString>

class SimCamera;

// What a camera needs from the world around it. SimWorld implements it; the
// calls come on the simulator's thread while a request is answered.
class SimCameraHost {
public:
    virtual ~SimCameraHost() = default;
    // Networks that `self` sees in a scan (its own network excluded).
    virtual QList<SimAccessPoint> accessPointsAround(const SimCamera* self) = 0;
    // `self`, served at `address`, was asked to move the camera of `ssid` onto
    // its network. The host reports the outcome later through
    // SimCamera::setHandOverStatus.
    virtual void startHandOver(SimCamera* self, const QString& address, const QString& ssid,
                               const QString& password) = 0;
    // `self` restarts: it leaves station addresses it was moved to.
    virtual void cameraRestarted(SimCamera* self) = 0;
    // The camera's refuse-connections knob changed.
    virtual void refuseChanged(SimCamera* self) = 0;
};
