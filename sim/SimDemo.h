#pragma once
#include <QList>
#include <QString>

class SimCamera;
class SimWorld;

// One network of the demo: the four camera networks and two ordinary ones
// that the simulated Wi-Fi lists.
struct DemoNetwork {
    QString ssid;
    int rssi = -60;   // dBm
    bool wpa2 = true;
    QString password;   // empty for open networks
    bool isCamera = false;
    QString mac;   // cameras: 8 hexadecimal digits; empty otherwise
};

// A saved access point for cloud streaming.
struct DemoAccessPoint {
    QString ssid;
    QString password;
    QString cipher;   // "NONE" for an open network
    bool active = false;
};

// The cloud streaming settings a demo camera holds.
struct DemoCloud {
    QString ustreamUser, ustreamPassword, ustreamEmail;
    QString youtubeUser, youtubePassword;
    QList<DemoAccessPoint> accessPoints;
};

class SimDemo {
public:
    static QList<DemoNetwork> networks();
    // The cloud settings of the demo camera on network ssid: accounts and
    // saved access points (one active, one open, one out of range) for the
    // cameras the user named; none for the camera at its factory identity.
    static DemoCloud cloud(const QString& cameraSsid);
    // The camera's cloud document in clear text.
    static QByteArray cloudDocument(const DemoCloud& cloud);
    // Creates the demo cameras in world (not served anywhere yet) with files,
    // and the ordinary networks for their scans. The demo then attaches the
    // camera that the user joined to the app's camera address.
    static void populate(SimWorld& world);
    // The computer joined network `ssid`: its camera (if it is one) now answers
    // at `address`; an ordinary network leaves nothing there. Returns the camera.
    static SimCamera* join(SimWorld& world, const QString& ssid, const QString& address);
};
