#include "SimDemo.h"
#include "SimWorld.h"

QList<DemoNetwork> SimDemo::networks()
{
    return {
        {QStringLiteral("QLT-Beach"), -42, true, QStringLiteral("beach2014"), true, QStringLiteral("3A7F0C21")},
        {QStringLiteral("QLT-Helmet"), -55, true, QStringLiteral("helmet-cam"), true, QStringLiteral("9B12E4D0")},
        {QStringLiteral("QLT-Dashboard"), -67, true, QStringLiteral("dash8888"), true, QStringLiteral("5C6D7E8F")},
        // Factory identity: the password is derived from the MAC.
        {QStringLiteral("QLT-2F4A"), -78, true, SimCamera::factoryPassword(QStringLiteral("A0B1C2F4")), true,
         QStringLiteral("A0B1C2F4")},
        {QStringLiteral("HomeOffice"), -50, true, QStringLiteral("office-secret"), false, {}},
        {QStringLiteral("CoffeeShop Guest"), -71, false, {}, false, {}},
    };
}

void SimDemo::populate(SimWorld& world)
{
    QList<SimAccessPoint> others;
    int i = 0;
    for (const DemoNetwork& n : networks()) {
        if (!n.isCamera) {
            others.append(
                {n.ssid, qBound(1, (n.rssi + 100) / 15, 4), n.wpa2 ? QStringLiteral("WPA2") : QStringLiteral("NONE")});
            continue;
        }
        SimCamera* camera = world.addCamera(n.ssid, n.password, n.mac);
        camera->addSampleFiles(4 + 3 * i, 6 + 2 * i);
        camera->setBattery(95 - 20 * i);
        camera->setAdaptor(i == 2);
        ++i;
    }
    world.setOtherNetworks(others);
}

SimCamera* SimDemo::join(SimWorld& world, const QString& ssid, const QString& address)
{
    SimCamera* camera = world.cameraBySsid(ssid);
    if (camera)
        world.attach(address, camera);
    else
        world.unserve(address);
    return camera;
}
