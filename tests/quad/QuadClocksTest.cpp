// "Set clocks" under the quad tiles: the real controller and widgets against
// the four simulated cameras of the quad fixture, whose clocks are off by
// known amounts; time moves on at once (ClockTimeMachine), the alert is
// scripted.
#include "ClockDriver.h"
#include "QuadFixture.h"

#include <CameraClocks.h>

namespace {
const QString kMinus = QString(QChar(0x2212));

class QuadClocks : public QuadFixture {
protected:
    // Enrols the four cameras and gives their clocks these offsets.
    void enrolWithOffsets(const QList<qint64>& offsets)
    {
        launch();
        enterAndEnrol();
        all = {joined};
        all.append(around);
        time = std::make_unique<testutil::ClockTimeMachine>(all);
        // The computer's clock at second 10 of a minute: the same readings
        // in every run.
        time->advance(((10000 - time->now() % 60000) % 60000 + 60000) % 60000);
        for (int i = 0; i < all.size(); ++i)
            time->setOffset(all[i], offsets.value(i));
        controller->quadClockNow = time->clock();
    }

    QString status() const { return controller->quadClockStatus->text(); }

    QList<SimCamera*> all;
    std::unique_ptr<testutil::ClockTimeMachine> time;
};

TEST_F(QuadClocks, SetClocksReportsEachOffsetAndSetsEveryCameraWithinASecond)
{
    enrolWithOffsets({0, -41000, 123000, 7000});
    QPushButton* button = controller->BtnQuadSetClocks;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Quad_SetClocks"));
    // The first row (Photo on all, Record on all, Sync all…), then this one.
    EXPECT_EQ(controller->BtnQuadSyncAll->nextInFocusChain(), button);
    const int alertsBefore = alerts.alerts().size();

    button->click();
    const std::shared_ptr<ClockSetter> setter = controller->quadClockSetter;
    ASSERT_TRUE(setter && setter->isRunning());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Quad_SettingClocks"));
    // A second click while it runs starts nothing new.
    controller->onQuadSetClocks();
    EXPECT_EQ(controller->quadClockSetter, setter);

    ASSERT_TRUE(time->drive(*setter));
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.alerts().size() == alertsBefore + 1; }));
    const AlertRequest alert = alerts.alerts().last();
    EXPECT_EQ(alert.message, QStringLiteral("Quad_ClocksTogether"));
    EXPECT_EQ(alert.informative, QStringList({QStringLiteral("Quad_ClockLine QLT-Quad0 +0 s +0 s"),
                                              QStringLiteral("Quad_ClockLine QLT-Quad1 ") + kMinus + "41 s +0 s",
                                              QStringLiteral("Quad_ClockLine QLT-Quad2 +2 min 3 s +0 s"),
                                              QStringLiteral("Quad_ClockLine QLT-Quad3 +7 s +0 s")})
                                     .join(QLatin1Char('\n')));
    EXPECT_EQ(status(), QStringLiteral("QLT-Quad0 +0 s, QLT-Quad1 +0 s, QLT-Quad2 +0 s, QLT-Quad3 +0 s"));
    for (SimCamera* c : all) {
        EXPECT_LT(std::llabs(time->offsetOf(c)), 1000) << c->ssid().toStdString();
        // Each camera at its own address with its own session.
        const QList<SimHttpRequest> sets = c->requestsTo(QStringLiteral("/CGI/CameraSetup"));
        ASSERT_EQ(sets.size(), 1) << c->ssid().toStdString();
        EXPECT_EQ(sets[0].sessionCookie(), c->sessionKey());
    }
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Quad_SetClocks"));
    // The tiles went on meanwhile.
    EXPECT_EQ(quits.load(), 0);
}

TEST_F(QuadClocks, ACameraThatFallsSilentIsNamedAndTheOthersAreSet)
{
    enrolWithOffsets({3000, -41000, 0, 0});
    around[1]->setRefuseConnections(true);   // QLT-Quad2 is gone
    controller->BtnQuadSetClocks->click();
    ASSERT_TRUE(time->drive(*controller->quadClockSetter));
    ASSERT_TRUE(testutil::waitUntil([&] { return alerts.alerts().last().message == "Quad_ClocksNotAll"; }));
    const QStringList lines = alerts.alerts().last().informative.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("Quad_ClockNoAnswer QLT-Quad2"));
    EXPECT_EQ(lines[1], QStringLiteral("Quad_ClockLine QLT-Quad1 ") + kMinus + "41 s +0 s");
    for (int i : {0, 1, 3})
        EXPECT_LT(std::llabs(time->offsetOf(all[i])), 1000) << i;
    EXPECT_TRUE(status().contains(QStringLiteral("QLT-Quad2 Quad_NoAnswer")));
}

TEST_F(QuadClocks, ClosingTheWindowWhileClocksAreSetEndsQuietly)
{
    enrolWithOffsets({0, -41000, 123000, 7000});
    controller->BtnQuadSetClocks->click();
    const std::weak_ptr<ClockSetter> setter = controller->quadClockSetter;
    // Readings under way; the user closes the window.
    ASSERT_TRUE(testutil::waitUntil([&] { return setter.lock() && !setter.lock()->waits().isEmpty(); }));
    const int alertsBefore = alerts.alerts().size();
    controller->terminateApplication();
    ASSERT_EQ(quits.load(), 1);
    EXPECT_TRUE(setter.expired());
    for (SimCamera* c : all)
        c->clearRequests();
    // The setter is gone with its threads and timers: only posted work is left.
    testutil::deliverPosted();
    for (SimCamera* c : all)
        EXPECT_EQ(c->requestCount(QStringLiteral("/CGI/CameraSetting")), 0) << c->ssid().toStdString();
    EXPECT_EQ(alerts.alerts().size(), alertsBefore);
}
}
