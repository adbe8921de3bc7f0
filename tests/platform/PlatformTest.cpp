#include "AlertPresenter.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NamedImage.h"
#include "TestUtil.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

TEST(Log, CaptureSeesLinesFromAnyThread)
{
    LogCapture capture;
    Log::f("hello %d", 42);
    std::thread([] { Log::write(QStringLiteral("from worker")); }).join();
    EXPECT_TRUE(capture.contains("hello 42"));
    EXPECT_EQ(capture.count("from worker"), 1);
}

TEST(MainThread, PostAndWaitRunsOnMainThread)
{
    std::atomic<bool> onMain{false};
    QThread* worker = QThread::create([&] { MainThread::postAndWait([&] { onMain = MainThread::isMainThread(); }); });
    worker->start();
    ASSERT_TRUE(testutil::waitUntil([&] { return worker->isFinished(); }));
    delete worker;
    EXPECT_TRUE(onMain);
}

TEST(Localization, KeyWithoutEntryShowsKey)
{
    EXPECT_EQ(Localized("No_Such_Key_Anywhere"), QStringLiteral("No_Such_Key_Anywhere"));
}

TEST(NamedImage, UnknownNameIsNullAndLoggedOnce)
{
    LogCapture capture;
    EXPECT_TRUE(NamedImage::pixmap(QStringLiteral("no_such_image.png")).isNull());
    EXPECT_TRUE(NamedImage::pixmap(QStringLiteral("no_such_image.png")).isNull());
    EXPECT_EQ(capture.count("no_such_image.png"), 1);
}

TEST(ScriptedAlertPresenter, AnswersFromQueueAndRecords)
{
    ScriptedAlertPresenter alerts;
    alerts.pushText(QStringLiteral("secret123"), 1);
    AlertRequest r;
    r.message = QStringLiteral("Password");
    r.accessory = AlertRequest::Accessory::SecureField;
    const AlertResponse resp = alerts.runModal(r);
    EXPECT_EQ(resp.button, 1);
    EXPECT_EQ(resp.text, QStringLiteral("secret123"));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("Password"));
}
