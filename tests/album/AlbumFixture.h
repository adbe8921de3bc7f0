/*
 * Serves a simulated camera on its own loopback address and drives a real controller against it,
 * so album tests click the buttons a user would. SetUp() brings the camera up, the test puts files
 * on it, launch() logs in and shows the camera screen, and openAlbum() starts the listing. The
 * controller is handed pointers to alerts and wifi, so it has to be destroyed before them. Alert
 * answers must be scripted before the click that raises the alert.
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
#include "myFileViewController.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

// A controller logged in to a simulated camera at 127.0.90.N, on the camera
// screen, with its real list workers; alerts answered from a script.
class AlbumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ++s_run;
        m_address = QStringLiteral("127.0.90.%1").arg(s_run);
        CameraConfig::setDefaultAddress(m_address);
        cam = world.addCamera(QStringLiteral("QLT-Album%1").arg(s_run), QStringLiteral("12345678"),
                              QStringLiteral("90AB%1").arg(s_run, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(world.serve(m_address, cam));
    }

    // Ends the controller while the camera, alerts and wifi it uses still exist.
    void TearDown() override { controller.reset(); }

    void launch()
    {
        KorvexAppDelegate::Dependencies deps;
        deps.alerts = &alerts;
        deps.wifi = &wifi;
        deps.quit = [this] { ++quits; };
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
        controller->videoCamera()->setIpAddress(m_address);
        controller->videoCamera()->setMACAddr(cam->mac());
        ASSERT_EQ(controller->m_CamAccess->Login(QStringLiteral("12345678")), 1);
        controller->setContentView(controller->CameraView);
    }

    // Opens the album and waits until the grid shows n records.
    void openAlbum(int expected = -1)
    {
        // With the default of -1 nothing is waited for. Otherwise the count alone is not enough: a
        // worker may still be running when it matches.
        controller->onFuncSelected(controller->BtnAlbum);
        if (expected >= 0) {
            ASSERT_TRUE(testutil::waitUntil([&] { return shown() == expected && listIdle(); }, 20000))
                << shown() << " shown";
        }
    }

    int shown() const { return int(controller->m_ThumbViewer->images().size()); }
    bool listIdle() const { return !controller->m_GetVideoList && !controller->m_GetPhotoList; }
    QStringList shownNames() const
    {
        QStringList out;
        for (const QVariantMap& r : controller->m_ThumbViewer->images())
            out << r.value(QStringLiteral("name")).toString();
        return out;
    }
    // Selects the shown records with these names (the grid's order).
    void select(const QStringList& names)
    {
        QListView* view = controller->m_ThumbViewer->collectionView();
        view->clearSelection();
        const QList<QVariantMap> images = controller->m_ThumbViewer->images();
        // Row numbers in images() and in the view's model are taken to match; names not shown are
        // passed over silently.
        for (int row = 0; row < images.size(); ++row)
            if (names.contains(images[row].value(QStringLiteral("name")).toString()))
                view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
    }
    int selectedCount() const
    {
        return int(controller->m_ThumbViewer->collectionView()->selectionModel()->selectedIndexes().size());
    }

    static inline int s_run = 0;
    QString m_address;
    SimWorld world{SimWorld::Options{80, 554, false}};
    SimCamera* cam = nullptr;
    SimulatedWiFi wifi;
    ScriptedAlertPresenter alerts;
    std::atomic<int> quits{0};
    std::unique_ptr<KorvexAppDelegate> controller;
};
