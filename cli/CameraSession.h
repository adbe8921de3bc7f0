#pragma once

#include <QString>

class KorvexCameraAccess;

// A login that is always ended: the destructor logs out whenever the login
// succeeded, so a command that fails half-way still leaves the camera free.
class CameraSession final {
public:
    explicit CameraSession(KorvexCameraAccess& access) : m_access(access) {}
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // The login's result code (1 success, -1 wrong password, 3 no answer or
    // a reply without the success element, ...).
    long login(const QString& password);
    bool loggedIn() const { return m_loggedIn; }

private:
    KorvexCameraAccess& m_access;
    bool m_loggedIn = false;
};
