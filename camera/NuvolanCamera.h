#pragma once
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// One camera. Every text is "" in a new record; `session` may also be none
// (std::nullopt) once the camera was dismissed, and then no cookie is sent.
//
// The controller changes the record on the main thread while workers send
// commands, so every access from library code goes through the locked
// helpers below: a command takes one snapshot of address and session when it
// starts. Code that touches the public fields directly holds lock() while it
// does (the controller on the main thread may skip that only for reads).
class NuvolanCamera {
public:
    QString wifiId;
    QString password;
    QString ipAddress;
    QString cameraId;
    QString MACAddr;
    std::optional<QString> session = QString(QLatin1String(""));

    NuvolanCamera() = default;
    NuvolanCamera(const NuvolanCamera& other);
    NuvolanCamera& operator=(const NuvolanCamera& other);

    // "NuvolanCamera{ipAddress:[..], wifiId:[..], session:[..], cameraId:[..], MACAddr:[..]}".
    // Neither the password nor the session key is written: a present session
    // shows as "<hidden>", a missing one as "(null)".
    QString description() const;

    // What one command needs, taken in one go.
    struct Endpoint {
        QString ipAddress;
        std::optional<QString> session;
    };
    Endpoint endpoint() const;

    // Locked single-field access for threads other than the main one.
    QString getIpAddress() const;
    std::optional<QString> getSession() const;
    QString getPassword() const;
    QString getWifiId() const;
    QString getCameraId() const;
    QString getMACAddr() const;
    void setIpAddress(const QString& v);
    void setSession(const std::optional<QString>& v);
    void setPassword(const QString& v);
    void setWifiId(const QString& v);
    void setCameraId(const QString& v);
    void setMACAddr(const QString& v);

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(m_mutex); }

private:
    mutable std::recursive_mutex m_mutex;
};
