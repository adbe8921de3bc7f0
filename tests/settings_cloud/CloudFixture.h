/*
 * Sets up a logged-in controller and a simulated camera, and gives the cloud tests two views of
 * the same data: what the controller holds in memory and what the camera has stored. A test calls
 * launch() and then readCloud(), acts through the controller or doubleClick(), and compares the
 * two views. Alerts are answered by a script queued in advance, and changes to the list are
 * followed by counting the camera's scan requests.
 */
#pragma once
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "SimCamera.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "TestUtil.h"
#include "myCloudAPViewController.h"

#include <QListView>
#include <gtest/gtest.h>
#include <memory>

// A controller logged in to a simulated camera at 127.0.141.1, on the camera
// screen, with the cloud settings read as the Setup page reads them; alerts
// answered from a script.
class CloudFixture : public ::testing::Test {
protected:
    static inline const QString kAddress = QStringLiteral("127.0.141.1");

    void SetUp() override
    {
        // Set before launch() creates the controller, so that it starts with the simulated
        // camera's address.
        CameraConfig::setDefaultAddress(kAddress);
        cam = world.addCamera(QStringLiteral("QLT-Cloud"), QStringLiteral("12345678"), QStringLiteral("C10D0141"));
        ASSERT_TRUE(world.serve(kAddress, cam));
    }

    // The controller holds pointers to alerts and wifi, so it goes while they are still alive.
    void TearDown() override { controller.reset(); }

    void launch()
    {
        KorvexAppDelegate::Dependencies deps;
        deps.alerts = &alerts;
        deps.wifi = &wifi;
        // Quitting does nothing here, so the test process keeps running.
        deps.quit = [] {};
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
        controller->videoCamera()->setIpAddress(kAddress);
        // Login() returns 1 on success; the password is the one given to addCamera() in SetUp().
        ASSERT_EQ(controller->m_CamAccess->Login(QStringLiteral("12345678")), 1);
        controller->setContentView(controller->CameraView);
        // No alert may be left over from starting, because tests count alerts from zero.
        ASSERT_EQ(alerts.count(), 0);
    }

    // What the Setup page does after its settings read: the shape asked
    // for, the camera's values, the access-point button and the fields.
    void readCloud()
    {
        // A reference, so the assignment replaces the controller's own settings. Unsaved changes
        // are lost, and a second call starts from a clean shape.
        auto& c = controller->CloudSettings;
        c = {{QStringLiteral("Ustream"), QVariantMap{{QStringLiteral("USERNAME"), QString()},
                                                     {QStringLiteral("PASSWORD"), QString()},
                                                     {QStringLiteral("EMAIL"), QString()}}},
             {QStringLiteral("Youtube"),
              QVariantMap{{QStringLiteral("USERNAME"), QString()}, {QStringLiteral("PASSWORD"), QString()}}},
             {QStringLiteral("APList"), QVariantList()}};
        ASSERT_TRUE(controller->m_CamAccess->GetCloudSettings(c));
        // Both calls work on the values just read, so they have to follow GetCloudSettings().
        controller->findCloudACTIVE();
        controller->fillCloudAccountFields();
    }

    // The Ustream block for an existing account (the check box starts on).
    void existingAccount()
    {
        controller->SCUStreamNewUser->setChecked(false);
        // setChecked() does not emit clicked(), so the click handler is called by hand to bring
        // the block in line with the box.
        controller->onBtnUStreamNewUserClick(nullptr);
    }

    // One saved access point in the camera's document.
    static QString ap(const QString& ssid, const QString& password, const QString& cipher, bool active)
    {
        // Values are inserted without XML escaping, so they must not contain markup characters.
        // Tests also search the saved document for this exact text, so the order of the elements
        // matters. Passing the four values in one arg() call keeps a %1 inside a value from being
        // replaced.
        return QStringLiteral(
                   "<AP><SSID>%1</SSID><PASSWORD>%2</PASSWORD><CIPHER>%3</CIPHER><CloudACTIVE>%4</CloudACTIVE></AP>")
            .arg(ssid, password, cipher, QLatin1String(active ? "1" : "0"));
    }

    // A whole cloud document as the camera keeps it.
    static QString document(const QString& ustreamNew, const QString& email, const QString& ustreamUser,
                            const QString& ustreamPassword, const QString& youtubeUser, const QString& youtubePassword,
                            const QString& aps)
    {
        // The access points are joined on with + and not passed through arg(), so percent signs in
        // them stay as they are.
        return QStringLiteral("<CloudSetting><Ustream><NEW>%1</NEW><EMAIL>%2</EMAIL><STATUS>0</STATUS>"
                              "<USERNAME>%3</USERNAME><PASSWORD>%4</PASSWORD><ACCESS_TOKEN></ACCESS_TOKEN>"
                              "<MAC_KEY></MAC_KEY><CREATED_AT></CREATED_AT><CHANNEL_ID></CHANNEL_ID>"
                              "<CHANNEL_NAME></CHANNEL_NAME><ACTIVE>1</ACTIVE></Ustream>")
                   .arg(ustreamNew, email, ustreamUser, ustreamPassword) +
               QStringLiteral("<Youtube><STATUS>0</STATUS><USERNAME>%1</USERNAME><PASSWORD>%2</PASSWORD></Youtube>")
                   .arg(youtubeUser, youtubePassword) +
               QStringLiteral("<APList><STATUS>0</STATUS>") + aps + QStringLiteral("</APList></CloudSetting>");
    }

    // The camera's side: a change in the controller is not visible here until it has been saved.
    QString decoded() const { return QString::fromUtf8(cam->cloudDocument()); }
    QStringList savedSsids() const
    {
        QStringList out;
        for (const QVariant& v : KorvexCameraAccess::parseAccessPoints(decoded()))
            out << v.toMap().value(QStringLiteral("SSID")).toString();
        return out;
    }

    // The rows as the page holds them, in display order and including the "Other..." entry.
    QList<QVariantMap> shown() const { return controller->m_CloudAPViewer->wifilist(); }
    QStringList shownNames() const
    {
        QStringList out;
        for (const QVariantMap& e : shown())
            out << e.value(QStringLiteral("name")).toString();
        return out;
    }
    // The list view's double click on the entry with that name.
    void doubleClick(const QString& name)
    {
        // The row is looked up at the time of the click, because each refresh can reorder the
        // list. With a repeated name the first row is taken.
        const QStringList names = shownNames();
        const int row = int(names.indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        QListView* view = controller->m_CloudAPViewer->collectionView();
        controller->m_CloudAPViewer->doubleClick(view->model()->index(row, 0));
    }
    // The queued refresh after a change has scanned again.
    bool refreshedAfter(int scansBefore)
    {
        // Both conditions are needed: the request is counted before its answer has filled the
        // list, and the list can be empty while a refresh is pending.
        return testutil::waitUntil(
            [&] { return cam->requestCount(QStringLiteral("/CGI/ScanAP")) > scansBefore && !shown().isEmpty(); });
    }
    int scans() const { return cam->requestCount(QStringLiteral("/CGI/ScanAP")); }
    // The controller's side, returned as a copy: editing the result does not alter the settings.
    QVariantList savedList() const { return controller->CloudSettings.value(QStringLiteral("APList")).toList(); }
    QVariantMap saved(const QString& ssid) const
    {
        // The first record with that name wins; without one the map is empty, which tests use to
        // see that a network was forgotten.
        for (const QVariant& v : savedList())
            if (v.toMap().value(QStringLiteral("SSID")).toString() == ssid)
                return v.toMap();
        return {};
    }

    SimWorld world{SimWorld::Options{80, 554, false}};
    SimCamera* cam = nullptr;
    SimulatedWiFi wifi;
    ScriptedAlertPresenter alerts;
    // Declared last and therefore destroyed first, before the alerts, wifi and world it works
    // with.
    std::unique_ptr<KorvexAppDelegate> controller;
};
