/*
 * Exercises the platform layer: log capture, work handed to the main thread or to a serial queue,
 * lookups that find nothing, and two alert presenters. The Qt presenter runs a real modal dialog
 * and blocks in runModal, so a test queues its key presses on a single-shot timer first. The
 * scripted presenter takes answers or acts that are pushed before runModal. CountDown and
 * countDownAlert work only through AlertHandle, which lets the same alert run against both
 * presenters. Work that needs the main thread's event loop is awaited with testutil::waitUntil,
 * which keeps that loop turning.
 */
#include "AlertPresenter.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NamedImage.h"
#include "RunLoopTimer.h"
#include "TestUtil.h"
#include <QtAlertPresenter.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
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
    // The join ends the worker before the capture is read, so no wait is needed.
    std::thread([] { Log::write(QStringLiteral("from worker")); }).join();
    EXPECT_TRUE(capture.contains("hello 42"));
    EXPECT_EQ(capture.count("from worker"), 1);
}

TEST(Log, MaskedMacKeepsOnlyTheLastTwoBytes)
{
    // Two bytes are four hex digits: "150A0001" keeps "0001", the colon form keeps its separators,
    // and "0001" has nothing left to mask.
    const struct {
        const char* mac;
        const char* logged;
    } cases[] = {
        {"150A0001", "****0001"},
        {"00:11:22:AA:BB:CC", "**:**:**:**:BB:CC"},
        {"0001", "0001"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Log::maskedMac(QLatin1String(c.mac)), QLatin1String(c.logged)) << c.mac;
}

TEST(MainThread, PostAndWaitRunsOnMainThread)
{
    std::atomic<bool> onMain{false};
    QThread* worker = QThread::create([&] { MainThread::postAndWait([&] { onMain = MainThread::isMainThread(); }); });
    worker->start();
    // The worker blocks until the main thread has run its work, so this thread must keep turning
    // the event loop; a plain QThread::wait() here would leave both waiting for each other.
    ASSERT_TRUE(testutil::waitUntil([&] { return worker->isFinished(); }));
    // A QThread must not be deleted while it runs, hence the check for isFinished() first.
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
            // The incremented value is the number of tasks inside this block at that moment, so 2
            // or more means that two ran together.
            if (++running > 1)
                overlapped = true;
            // Long enough for a second thread, if there were one, to start.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            order.push_back(i);
            --running;
        });
    }
    queue.waitForIdle();
    // Fatal on purpose: the loop below indexes up to kTasks - 1 and would read past the end of a
    // shorter vector.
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
    // Declared outside the block because the tasks still count while the queue is being destroyed.
    std::atomic<int> ran{0};
    {
        std::binary_semaphore gate{0};   // outlives the queue, whose destructor runs the task
        SerialQueue queue;
        queue.post([&] { gate.acquire(); });   // holds the rest in the queue
        for (int i = 0; i < 5; ++i)
            queue.post([&] { ++ran; });
        // Must come before the block ends: the first task waits on the gate, and a destructor that
        // runs the queue to its end could not return while that task is blocked.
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
    // Both lookups give a null pixmap, but only one of them may write a line.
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
    // In the middle case the cancel button is neither first nor last, so falling back to either
    // end would fail. With -1 and two buttons the answer is the last index, 1.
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
        // runModal does not return until the dialog is answered, so the key press is queued
        // beforehand and delivered by the dialog's own event loop.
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
        // Waits nest. The work is handed in during the inner wait, and events are processed once
        // inside it and once after it; neither may run the work while this outer wait lasts.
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
        // Still 1: the work posted just before this wait was not run by processEvents.
        EXPECT_EQ(order.size(), 1u);
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return order.size() == 2; }));
}

namespace {
// A count-down in the alert's informative text, as the format alert runs it:
// one second steps shortened for the test, the button enabled at the end.
struct CountDown {
    QPointer<RunLoopTimer> timer;
    QStringList shown;

    // The timer's callback keeps references to this object and to the alert handle, so both must
    // stay alive until the last tick.
    void start(AlertHandle& alert)
    {
        // A modal-panel timer is needed because the ticks have to arrive while the alert is open;
        // default-mode timers are held back during a modal run.
        timer = RunLoopTimer::schedule(0.03, true, RunLoopTimer::ModalPanelMode, [this, &alert](RunLoopTimer* self) {
            const int n = alert.informative().toInt();
            // From "3" the ticks show "2", then "1"; the third reads 1, clears the text and
            // enables the button. Text that is no number reads as 0 and ends the count as well.
            if (n < 2) {
                alert.setInformative(QString());
                alert.setMessage(QStringLiteral("done"));
                alert.setButtonEnabled(0, true);
                self->invalidate();
            } else {
                alert.setInformative(QString::number(n - 1));
            }
            // Runs after invalidate() on the last tick too, so the closing empty string is
            // recorded.
            shown << alert.informative();
        });
    }
};

AlertRequest countDownAlert(CountDown& countDown)
{
    AlertRequest alert;
    alert.message = QStringLiteral("Format");
    alert.informative = QStringLiteral("3");
    alert.buttons = {QStringLiteral("OK")};
    alert.firstButtonDisabled = true;
    // Holds countDown by reference; the caller keeps it alive for as long as the alert can be
    // shown.
    alert.onShown = [&countDown](AlertHandle& handle) { countDown.start(handle); };
    return alert;
}

QString dropAmpersand(const QString& typed, int)
{
    QString kept = typed;
    kept.remove(QLatin1Char('&'));
    return kept;
}

// Null when no modal is open or it has too few line edits, so callers check before typing.
QLineEdit* modalField(int index = 0)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    const auto edits = modal->findChildren<QLineEdit*>();
    return index < edits.size() ? edits[index] : nullptr;
}
}

TEST(QtAlertPresenter, DisabledOnlyButtonIgnoresEscapeAndCloseUntilTheCountDownEnablesIt)
{
    CountDown countDown;
    const AlertRequest alert = countDownAlert(countDown);
    bool openAfterEarlyEscape = false;
    bool buttonWasDisabled = false;
    // At 10 ms the first 30 ms tick is still to come, so the button should be found disabled.
    QTimer::singleShot(10, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        const auto buttons = modal->findChildren<QPushButton*>();
        buttonWasDisabled = buttons.size() == 1 && !buttons[0]->isEnabled();
        QTest::keyClick(modal, Qt::Key_Escape);
        modal->close();   // the close box
        QCoreApplication::processEvents();
        openAfterEarlyEscape = QApplication::activeModalWidget() == modal && modal->isVisible();
        // Once enabled, Escape answers with the only button.
        testutil::waitUntil([&] { return buttons[0]->isEnabled(); });
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QtAlertPresenter presenter;
    EXPECT_EQ(presenter.runModal(alert).button, 0);
    EXPECT_TRUE(buttonWasDisabled);
    EXPECT_TRUE(openAfterEarlyEscape);
    EXPECT_EQ(countDown.shown, (QStringList{QStringLiteral("2"), QStringLiteral("1"), QString()}));
}

TEST(QtAlertPresenter, FilterKeepsTheCursorAndOkWaitsForText)
{
    AlertRequest alert;
    alert.message = QStringLiteral("Network");
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    alert.accessory = AlertRequest::Accessory::SecureField;
    alert.accessoryTag = 7;
    alert.firstButtonNeedsTextInTag = 7;
    QList<int> tagsSeen;
    alert.textFilter = [&](const QString& typed, int tag) {
        tagsSeen << tag;
        return dropAmpersand(typed, tag);
    };
    // Each flag starts as the opposite of what is expected, so the checks fail if the timer's
    // lambda never gets that far.
    struct Seen {
        bool okAtStart = true, okWithText = false, okCleared = true;
        QString text;
        int cursor = -1;
    } seen;
    QTimer::singleShot(10, [&] {
        QLineEdit* edit = modalField();
        ASSERT_NE(edit, nullptr);
        auto* ok = QApplication::activeModalWidget()->findChildren<QPushButton*>().value(0);
        seen.okAtStart = ok->isEnabled();
        QTest::keyClicks(edit, QStringLiteral("ab"));
        seen.okWithText = ok->isEnabled();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace);
        seen.okCleared = ok->isEnabled();
        QTest::keyClicks(edit, QStringLiteral("abcd"));
        edit->setCursorPosition(2);
        // With "abcd" and the cursor at 2, dropping the "&" must leave the cursor at 2; "x" then
        // gives "abxcd" with the cursor at 3. A cursor thrown to the end would give "abcdx".
        QTest::keyClicks(edit, QStringLiteral("&x"));   // the "&" goes, the "x" lands where the user types
        seen.text = edit->text();
        seen.cursor = edit->cursorPosition();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QtAlertPresenter presenter;
    const AlertResponse answer = presenter.runModal(alert);
    EXPECT_FALSE(seen.okAtStart);
    EXPECT_TRUE(seen.okWithText);
    EXPECT_FALSE(seen.okCleared);
    EXPECT_EQ(seen.text, QStringLiteral("abxcd"));
    EXPECT_EQ(seen.cursor, 3);
    EXPECT_EQ(answer.button, 0);
    EXPECT_EQ(answer.text, QStringLiteral("abxcd"));
    ASSERT_FALSE(tagsSeen.isEmpty());
    EXPECT_EQ(tagsSeen.count(7), tagsSeen.size());
}

TEST(ScriptedAlertPresenter, ActTypesThroughTheFilterAndPressesOnlyEnabledButtons)
{
    ScriptedAlertPresenter alerts;
    AlertRequest alert;
    alert.message = QStringLiteral("Other...");
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    alert.accessory = AlertRequest::Accessory::Form;
    alert.fields = {{QStringLiteral("Network SSID"), {}, false, 1000}, {QStringLiteral("Password"), {}, true, 0}};
    // Ties the OK button to the SSID field by its tag, 1000; the password field has tag 0 and does
    // not affect it.
    alert.firstButtonNeedsTextInTag = 1000;
    alert.textFilter = dropAmpersand;
    bool pressedEmpty = true;
    alerts.pushAct([&](AlertHandle& handle) {
        pressedEmpty = handle.press(0);   // no SSID yet: refused
        // typeInto passes the filter one character at a time, while editField below replaces the
        // whole text in one edit.
        handle.typeInto(handle.fieldIndex(1000), QStringLiteral("Ho&me"));
        handle.editField(1, QStringLiteral("pa&ss"));
        EXPECT_TRUE(handle.press(0));
        EXPECT_FALSE(handle.press(1));   // closed already
    });
    const AlertResponse answer = alerts.runModal(alert);
    EXPECT_FALSE(pressedEmpty);
    EXPECT_EQ(answer.button, 0);
    EXPECT_EQ(answer.fieldValues, (QStringList{QStringLiteral("Home"), QStringLiteral("pass")}));
    const auto edits = alerts.edits();
    ASSERT_EQ(edits.size(), 6);   // five keystrokes and one paste
    // The third keystroke: the filter sees "Ho&" and keeps "Ho", and the next letter is added to
    // that.
    EXPECT_EQ(edits[2].typed, QStringLiteral("Ho&"));
    EXPECT_EQ(edits[2].kept, QStringLiteral("Ho"));
    EXPECT_EQ(edits[5].fieldTag, 0);
    EXPECT_EQ(edits[5].kept, QStringLiteral("pass"));
}

TEST(ScriptedAlertPresenter, CountDownRunsInsideTheScriptedModal)
{
    ScriptedAlertPresenter alerts;
    CountDown countDown;
    const AlertRequest alert = countDownAlert(countDown);
    bool earlyPress = true;
    QString finalMessage;
    alerts.pushAct([&](AlertHandle& handle) {
        earlyPress = handle.press(0);
        // Waiting inside the act turns the event loop, which lets the count-down tick while the
        // scripted modal is open.
        ASSERT_TRUE(testutil::waitUntil([&] { return handle.buttonEnabled(0); }));
        finalMessage = handle.message();
        handle.press(0);
    });
    EXPECT_EQ(alerts.runModal(alert).button, 0);
    EXPECT_FALSE(earlyPress);
    EXPECT_EQ(finalMessage, QStringLiteral("done"));
    EXPECT_EQ(countDown.shown, (QStringList{QStringLiteral("2"), QStringLiteral("1"), QString()}));
}
