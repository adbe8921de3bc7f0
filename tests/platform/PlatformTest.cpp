#include "AlertPresenter.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NamedImage.h"
#include "TestUtil.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>
#include <vector>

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

TEST(SerialQueue, RunsTasksOneAtATimeInOrderAndWaitsForAllOfThem)
{
    SerialQueue queue;
    queue.waitForIdle();   // nothing posted yet: returns at once
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;   // touched by the tasks only, read after waitForIdle
    constexpr int kTasks = 20;
    for (int i = 0; i < kTasks; ++i) {
        queue.post([&, i] {
            if (++running > 1)
                overlapped = true;
            // Long enough for a second thread, if there were one, to start.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            order.push_back(i);
            --running;
        });
    }
    queue.waitForIdle();
    ASSERT_EQ(order.size(), size_t(kTasks));   // every task had ended
    for (int i = 0; i < kTasks; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(overlapped);

    // Still serves work after running empty.
    queue.post([&] { order.push_back(kTasks); });
    queue.waitForIdle();
    EXPECT_EQ(order.back(), kTasks);
}

TEST(SerialQueue, DestructionRunsWhatIsStillQueued)
{
    std::atomic<int> ran{0};
    {
        std::binary_semaphore gate{0};   // outlives the queue, whose destructor runs the task
        SerialQueue queue;
        queue.post([&] { gate.acquire(); });   // holds the rest in the queue
        for (int i = 0; i < 5; ++i)
            queue.post([&] { ++ran; });
        gate.release();
    }
    EXPECT_EQ(ran.load(), 5);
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

TEST(QtAlertPresenter, EscapeAnswersWithTheCancelButtonNeverWithOneThatActs)
{
    struct Case {
        QStringList buttons;
        int cancelButton;
        int expected;
    };
    const Case cases[] = {
        {{QStringLiteral("Cancel"), QStringLiteral("OK")}, 0, 0},   // a delete question
        {{QStringLiteral("Replace All"), QStringLiteral("No"), QStringLiteral("Replace")}, 1, 1},
        {{QStringLiteral("OK"), QStringLiteral("Cancel")}, -1, 1},   // none named: the last
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.buttons.join(QLatin1Char('/')).toStdString());
        QtAlertPresenter presenter;
        AlertRequest alert;
        alert.message = QStringLiteral("question");
        alert.buttons = k.buttons;
        alert.cancelButton = k.cancelButton;
        QTimer::singleShot(100, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        EXPECT_EQ(presenter.runModal(alert).button, k.expected);
    }
}

TEST(MainThread, WorkAfterBlockingWaitsRunsOnceTheLastWaitIsOver)
{
    std::vector<int> order;
    {
        const MainThread::BlockingWait outer;
        {
            const MainThread::BlockingWait inner;
            EXPECT_TRUE(MainThread::inBlockingWait());
            MainThread::afterBlockingWaits([&] { order.push_back(1); });
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(order.empty());   // the outer wait is still under way
    }
    EXPECT_FALSE(MainThread::inBlockingWait());
    EXPECT_TRUE(order.empty());   // queued, not run inside the frame that ended the wait
    ASSERT_TRUE(testutil::waitUntil([&] { return order.size() == 1; }));

    // A wait that begins before the queued work runs holds it back again.
    MainThread::afterBlockingWaits([&] { order.push_back(2); });
    {
        const MainThread::BlockingWait again;
        QCoreApplication::processEvents();
        EXPECT_EQ(order.size(), 1u);
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return order.size() == 2; }));
}
