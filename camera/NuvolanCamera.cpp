/*
 * Copies, prints and guards the fields of a camera record that several threads share. Each
 * function here takes the record's own mutex and hands out values, not references, so a result
 * stays valid after the lock is gone. The mutex is recursive, so a caller that holds lock() to
 * change several fields as one step can still call these functions.
 */
#include "NuvolanCamera.h"

#include <Log.h>

// The fields are assigned in the body, not in an initializer list, because other's lock has to be
// held first. The mutex is not copied: the new record has its own.
NuvolanCamera::NuvolanCamera(const NuvolanCamera& other)
{
    auto guard = other.lock();
    wifiId = other.wifiId;
    password = other.password;
    ipAddress = other.ipAddress;
    cameraId = other.cameraId;
    MACAddr = other.MACAddr;
    session = other.session;
}

NuvolanCamera& NuvolanCamera::operator=(const NuvolanCamera& other)
{
    if (this == &other)
        return *this;
    // The temporary takes other's lock and releases it before this record's is taken. Holding both
    // at once could deadlock when one thread runs a = b while another runs b = a.
    NuvolanCamera copy(other);
    auto guard = lock();
    wifiId = copy.wifiId;
    password = copy.password;
    ipAddress = copy.ipAddress;
    cameraId = copy.cameraId;
    MACAddr = copy.MACAddr;
    session = copy.session;
    return *this;
}

QString NuvolanCamera::description() const
{
    auto guard = lock();
    // Session keys never reach a log line: only whether one is present; the
    // MAC only masked (the factory password follows from it).
    const QString sessionText = session ? QStringLiteral("<hidden>") : QStringLiteral("(null)");
    // One arg() call with all five texts fills the places in a single pass, so a "%3" inside a
    // wifiId is printed as it is and not replaced.
    return QStringLiteral("NuvolanCamera{ipAddress:[%1], wifiId:[%2], session:[%3], cameraId:[%4], MACAddr:[%5]}")
        .arg(ipAddress, wifiId, sessionText, cameraId, Log::maskedMac(MACAddr));
}

NuvolanCamera::Endpoint NuvolanCamera::endpoint() const
{
    auto guard = lock();
    // Both values are read under one lock; getIpAddress() followed by getSession() could pair an
    // old address with a new session.
    return Endpoint{ipAddress, session};
}

// The getter's return value is copied before guard unlocks, as locals are destroyed after it is
// built.
#define TM_FIELD(Getter, Setter, Type, field)                                                                          \
    Type NuvolanCamera::Getter() const                                                                                 \
    {                                                                                                                  \
        auto guard = lock();                                                                                           \
        return field;                                                                                                  \
    }                                                                                                                  \
    void NuvolanCamera::Setter(const Type& v)                                                                          \
    {                                                                                                                  \
        auto guard = lock();                                                                                           \
        field = v;                                                                                                     \
    }

// A Type with a comma outside parentheses, such as std::pair<A, B>, would be split into two macro
// arguments.
TM_FIELD(getIpAddress, setIpAddress, QString, ipAddress)
TM_FIELD(getSession, setSession, std::optional<QString>, session)
TM_FIELD(getPassword, setPassword, QString, password)
TM_FIELD(getWifiId, setWifiId, QString, wifiId)
TM_FIELD(getCameraId, setCameraId, QString, cameraId)
TM_FIELD(getMACAddr, setMACAddr, QString, MACAddr)
#undef TM_FIELD
