/*
 * Builds the demo's fixed set of networks and cameras and puts them into a SimWorld. One table
 * drives everything: its camera rows become cameras with files, battery, clock and cloud settings,
 * its other rows become the surroundings that scans report. Cloud settings are looked up by
 * network name and rendered to text before a camera gets them. Populate the world first, because
 * joining only finds cameras that it already holds.
 */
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

DemoCloud SimDemo::cloud(const QString& cameraSsid)
{
    // The names compared here must stay spelled as in networks(); a camera whose name matches no
    // branch falls through to the empty settings at the end.
    if (cameraSsid == QLatin1String("QLT-Beach"))
        return {QStringLiteral("beachlive"),
                QStringLiteral("Surf2014x"),
                QStringLiteral("beach@example.com"),
                QStringLiteral("beach.channel"),
                QStringLiteral("yt-Beach99"),
                {{QStringLiteral("HomeOffice"), QStringLiteral("office-secret"), QStringLiteral("WPA2"), true},
                 {QStringLiteral("CoffeeShop Guest"), QString(), QStringLiteral("NONE"), false},
                 {QStringLiteral("Studio Uplink"), QStringLiteral("studio-pass"), QStringLiteral("WPA2"), false}}};
    if (cameraSsid == QLatin1String("QLT-Helmet"))
        return {{},
                {},
                {},
                QStringLiteral("helmet.rides"),
                QStringLiteral("Ride4ever"),
                {{QStringLiteral("Trailhead Hotspot"), QStringLiteral("trail-2014"), QStringLiteral("WPA2"), false},
                 {QStringLiteral("HomeOffice"), QStringLiteral("office-secret"), QStringLiteral("WPA2"), false}}};
    if (cameraSsid == QLatin1String("QLT-Dashboard"))
        return {QStringLiteral("dashcam"),
                QStringLiteral("Road8road"),
                QStringLiteral("dash@example.com"),
                {},
                {},
                {{QStringLiteral("CoffeeShop Guest"), QString(), QStringLiteral("NONE"), true}}};
    // Empty settings still give a complete document: cloudDocument() writes each account element
    // with a blank value and an APList without AP entries.
    return {};
}

QByteArray SimDemo::cloudDocument(const DemoCloud& c)
{
    QString aps;
    for (const DemoAccessPoint& ap : c.accessPoints)
        aps += QStringLiteral(
                   "<AP><SSID>%1</SSID><PASSWORD>%2</PASSWORD><CIPHER>%3</CIPHER><CloudACTIVE>%4</CloudACTIVE></AP>")
                   .arg(ap.ssid, ap.password, ap.cipher, ap.active ? QStringLiteral("1") : QStringLiteral("0"));
    // The multi-argument arg() fills its markers in one pass, so a value that itself contains "%2"
    // is not expanded again. The access points are joined on afterwards for the same reason: their
    // text never goes through arg() a second time.
    const QString text =
        QStringLiteral(
            "<CloudSetting><Ustream><NEW>0</NEW><EMAIL>%1</EMAIL><STATUS>0</STATUS><USERNAME>%2</USERNAME>"
            "<PASSWORD>%3</PASSWORD><ACCESS_TOKEN></ACCESS_TOKEN><MAC_KEY></MAC_KEY><CREATED_AT></CREATED_AT>"
            "<CHANNEL_ID></CHANNEL_ID><CHANNEL_NAME></CHANNEL_NAME><ACTIVE>1</ACTIVE></Ustream>")
            .arg(c.ustreamEmail, c.ustreamUser, c.ustreamPassword) +
        QStringLiteral("<Youtube><STATUS>0</STATUS><USERNAME>%1</USERNAME><PASSWORD>%2</PASSWORD></Youtube>")
            .arg(c.youtubeUser, c.youtubePassword) +
        QStringLiteral("<APList><STATUS>0</STATUS>") + aps + QStringLiteral("</APList></CloudSetting>");
    return text.toUtf8();
}

void SimDemo::populate(SimWorld& world)
{
    QList<SimAccessPoint> others;
    int i = 0;
    for (const DemoNetwork& n : networks()) {
        if (!n.isCamera) {
            // Maps dBm to a level from 1 to 4 with integer division: -50 gives 50 / 15 = 3, and
            // -71 gives 29 / 15 = 1.
            others.append(
                {n.ssid, qBound(1, (n.rssi + 100) / 15, 4), n.wpa2 ? QStringLiteral("WPA2") : QStringLiteral("NONE")});
            continue;
        }
        SimCamera* camera = world.addCamera(n.ssid, n.password, n.mac);
        // i counts cameras only, so ordinary networks between them would not shift these values.
        // The first camera gets the arguments 4 and 6, the fourth 13 and 12.
        camera->addSampleFiles(4 + 3 * i, 6 + 2 * i);
        // Gives 95, 75, 55 and 35 for the four cameras; the formula stays positive for five
        // cameras at most.
        camera->setBattery(95 - 20 * i);
        camera->setAdaptor(i == 2);
        camera->setCloudDocument(cloudDocument(cloud(n.ssid)));
        // Clocks as four cameras out of a bag: one right, one 41 s behind,
        // one 2 min 3 s ahead, one a day and a bit behind.
        static const qint64 kClockOffsetsMs[] = {0, -41000, 123000, -(86400 + 309) * qint64(1000)};
        camera->setClockOffsetMs(kClockOffsetsMs[i % 4]);
        ++i;
    }
    world.setOtherNetworks(others);
}

SimCamera* SimDemo::join(SimWorld& world, const QString& ssid, const QString& address)
{
    SimCamera* camera = world.cameraBySsid(ssid);
    // An unknown or ordinary network yields null here. The address is then released, so that the
    // camera joined before does not go on answering there.
    if (camera)
        world.attach(address, camera);
    else
        world.unserve(address);
    return camera;
}
