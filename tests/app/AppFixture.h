#pragma once
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "KorvexAppDelegate.h"
#include "RunLoopTimer.h"

#include <QScrollArea>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

// An offscreen controller that answers alerts from a script and whose
// "terminate the application" only counts, so the test process goes on.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Commands without a camera address must stay on loopback.
        CameraConfig::setDefaultAddress(QStringLiteral("127.0.80.250"));
    }

    void TearDown() override { controller.reset(); }

    void launch(KorvexAppDelegate::Dependencies deps = {})
    {
        if (!deps.quit)
            deps.quit = [this] { ++quits; };
        if (!deps.alerts)
            deps.alerts = &alerts;
        controller = std::make_unique<KorvexAppDelegate>(std::move(deps));
        controller->applicationDidFinishLaunching();
    }

    // The page polls pending: one-shot 5-second timers that also run while a
    // modal alert is open.
    int pendingTimers() const
    {
        int n = 0;
        for (RunLoopTimer* t : controller->findChildren<RunLoopTimer*>())
            n += t->isValid() && !t->repeats() && t->interval() == 5.0 && t->modes() == RunLoopTimer::CommonModes;
        return n;
    }

    // The one area of the camera screen that shows, or nullptr.
    QWidget* visibleArea() const
    {
        QWidget* shown = nullptr;
        for (QWidget* a :
             {controller->ViewHDArea, controller->AlbumArea, static_cast<QWidget*>(controller->SettingsArea)}) {
            if (!a->isHidden()) {
                if (shown)
                    return nullptr;
                shown = a;
            }
        }
        return shown;
    }

    ScriptedAlertPresenter alerts;
    std::atomic<int> quits{0};
    std::unique_ptr<KorvexAppDelegate> controller;
};
