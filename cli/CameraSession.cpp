/*
 * Ties a camera login to an object's lifetime: only result 1 earns a logout.
 */
#include "CameraSession.h"

#include <KorvexCameraAccess.h>

CameraSession::~CameraSession()
{
    if (m_loggedIn)
        m_access.Logout();
}

long CameraSession::login(const QString& password)
{
    const long result = m_access.Login(password);
    m_loggedIn = result == 1;
    return result;
}
