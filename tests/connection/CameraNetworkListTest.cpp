/*
 * Checks how a Wi-Fi scan becomes a display list, with no wireless hardware: signal strength to
 * picture, name to camera or not, and both together in buildNetworkList. Hand-made networks go in
 * with the name of the joined network, if there is one, and each row comes out as a QVariantMap
 * read by key. A row survives only if its name passes the camera test or it is the joined network.
 */
#include "CameraNetworkList.h"
#include <QColor>
#include <gtest/gtest.h>

namespace {
WiFiNetwork net(const QString& ssid, int rssi)
{
    WiFiNetwork n;
    n.ssid = ssid;
    n.ssidBytes = ssid.toUtf8();
    n.rssi = rssi;
    n.wpa2Personal = true;
    return n;
}
}

TEST(CameraNetworkList, SignalImageThresholds)
{
    // The values sit on both sides of each step, and the steps are 5 dBm apart: -81 still gives 01
    // while -80 gives 02. From -70 up the picture stays at 04, and below -85 it is 00.
    const struct {
        int rssi;
        const char* image;
    } cases[] = {
        {-86, "ico_signal_00.png"}, {-85, "ico_signal_01.png"}, {-81, "ico_signal_01.png"},
        {-80, "ico_signal_02.png"}, {-76, "ico_signal_02.png"}, {-75, "ico_signal_03.png"},
        {-71, "ico_signal_03.png"}, {-70, "ico_signal_04.png"}, {-30, "ico_signal_04.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRSSIIcon(c.rssi), QString::fromLatin1(c.image)) << c.rssi;
}

TEST(CameraNetworkList, CameraNetworkTestIsCaseSensitiveOnTheFirstFourBytes)
{
    EXPECT_TRUE(isKorvexWiFiAp(QStringLiteral("QLT-7A3F01")));
    EXPECT_TRUE(isKorvexWiFiAp(QStringLiteral("QLT-")));
    EXPECT_FALSE(isKorvexWiFiAp(QStringLiteral("qlt-7A3F01")));
    // Three characters cannot hold the four-byte prefix, and a leading space is not trimmed away.
    EXPECT_FALSE(isKorvexWiFiAp(QStringLiteral("QLT")));
    EXPECT_FALSE(isKorvexWiFiAp(QStringLiteral(" QLT-1")));
    EXPECT_FALSE(isKorvexWiFiAp(QString()));
}

TEST(CameraNetworkList, CameraNetworksStrongestFirstWithoutOtherNetworks)
{
    QList<WiFiNetwork> kept;
    // HomeNet is the strongest but neither a camera nor joined, and qlt-c fails on its lower-case
    // prefix, so only -60 and -82 remain, in that order.
    const QList<QVariantMap> list =
        buildNetworkList({net(QStringLiteral("QLT-B"), -82), net(QStringLiteral("HomeNet"), -40),
                          net(QStringLiteral("QLT-A"), -60), net(QStringLiteral("qlt-c"), -50)},
                         QStringLiteral("SomewhereElse"), &kept);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].value("name").toString(), QStringLiteral("QLT-A"));
    EXPECT_EQ(list[0].value("signal").toString(), QStringLiteral("ico_signal_04.png"));
    EXPECT_EQ(list[1].value("name").toString(), QStringLiteral("QLT-B"));
    EXPECT_EQ(list[1].value("signal").toString(), QStringLiteral("ico_signal_01.png"));
    for (const QVariantMap& e : list) {
        EXPECT_EQ(e.value("icon").toString(), QStringLiteral("ico_cam.png"));
        EXPECT_EQ(e.value("status").toString(), QStringLiteral("Available"));
        EXPECT_EQ(e.value("color").value<QColor>(), QColor(Qt::white));
    }
    ASSERT_EQ(kept.size(), 2);   // sorted by name
    EXPECT_EQ(kept[0].ssid, QStringLiteral("QLT-A"));
}

TEST(CameraNetworkList, JoinedNetworkComesFirstInCyanEvenWhenItIsNoCamera)
{
    const QList<QVariantMap> onlyOther = buildNetworkList(
        {net(QStringLiteral("HomeNet"), -40), net(QStringLiteral("Office"), -50)}, QStringLiteral("HomeNet"));
    ASSERT_EQ(onlyOther.size(), 1);
    EXPECT_EQ(onlyOther[0].value("name").toString(), QStringLiteral("HomeNet"));
    EXPECT_EQ(onlyOther[0].value("icon").toString(), QStringLiteral("ico_ap.png"));
    EXPECT_EQ(onlyOther[0].value("status").toString(), QStringLiteral("Connected"));
    EXPECT_EQ(onlyOther[0].value("color").value<QColor>(), QColor(Qt::cyan));

    // Being joined outranks strength: QLT-A at -80 stays ahead of QLT-B at -50.
    const QList<QVariantMap> joinedCamera = buildNetworkList(
        {net(QStringLiteral("QLT-A"), -80), net(QStringLiteral("QLT-B"), -50)}, QStringLiteral("QLT-A"));
    ASSERT_EQ(joinedCamera.size(), 2);
    EXPECT_EQ(joinedCamera[0].value("name").toString(), QStringLiteral("QLT-A"));
    EXPECT_EQ(joinedCamera[0].value("icon").toString(), QStringLiteral("ico_cam.png"));
    EXPECT_EQ(joinedCamera[0].value("status").toString(), QStringLiteral("Connected"));
    EXPECT_EQ(joinedCamera[1].value("status").toString(), QStringLiteral("Available"));

    EXPECT_TRUE(buildNetworkList({}, std::nullopt).isEmpty());
}
