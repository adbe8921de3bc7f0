// The live stream's health on the View page, end to end against the
// simulated camera: a stream that stops while the camera answers comes back
// by itself, the figures over the picture, and saving the picture.
#include "AlbumSave.h"
#include "AlertPresenter.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "LiveCameraFixture.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "RtspClient.h"
#include "RtspPlayer.h"
#include "SimCamera.h"
#include "SimStreamServer.h"
#include "SimWorld.h"
#include "SimulatedWiFi.h"
#include "StreamRecorder.h"
#include "StreamShare.h"
#include "TestUtil.h"
#include "window/ShareStreamWindow.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using testutil::waitUntil;

namespace {

// One line of the figures, as the translation in use writes it.
QString figure(const char* key, const QString& value) { return Localized(key).replace(QLatin1String("%@"), value); }

class StreamHealth : public LiveCameraFixture {
protected:
    StreamHealth() : LiveCameraFixture(QStringLiteral("QLT-Health")) {}

    static void SetUpTestSuite()
    {
        // This binary's own client ports for RTP.
        if (RtspClient::PORT.load() < 41800)
            RtspClient::PORT = 41800;
    }

    QString nextAddress() override
    {
        static int next = 0;
        if (next >= 2 * 250)
            return QString();
        const QString a = QStringLiteral("127.0.%1.%2").arg(180 + next / 250).arg(1 + next % 250);
        ++next;
        return a;
    }

    void streamUntilPolled()
    {
        login();
        if (HasFatalFailure())
            return;
        c->setContentView(c->CameraView);
        c->onFuncSelected(c->BtnViewHD);
        ASSERT_TRUE(waitUntil([&] { return c->isStreaming; }, 20000)) << "no picture";
        ASSERT_TRUE(finishStreamingCheck());
        ASSERT_TRUE(pollStatusNow());
        ASSERT_GE(cam->requestCount(QStringLiteral("/CGI/CameraStatus")), 1);
    }

    // True once the stall watch would restart now (asked of a copy, so that
    // the controller's own count stays as it is).
    bool restartIsDue() const
    {
        StallWatch probe = c->liveStream->stallWatch();
        return probe.restartDue(streamClockNs() / 1'000'000);
    }

    // Runs the health check now, n times.
    void checkHealth(int n)
    {
        for (int k = 0; k < n && c->liveStream->healthTimer(); ++k)
            c->liveStream->healthTimer()->fire();
    }

    int requestsStarting(const char* method) const
    {
        int n = 0;
        for (const QString& r : stream()->requestLog())
            n += r.startsWith(QLatin1String(method)) ? 1 : 0;
        return n;
    }
};

TEST_F(StreamHealth, AStreamThatStopsWhileTheCameraAnswersIsRestartedWithBackOffAndMovesAgain)
{
    streamUntilPolled();
    LogCapture log;
    const int plays = requestsStarting("PLAY ");
    stream()->pauseRtp();
    // No picture for 3 s: the first restart (a TEARDOWN, then a whole new
    // session); 1 s later, still without a picture, the second. These two
    // run on the real clock and timer (the back-off's steps are the stall
    // watch's own tests').
    ASSERT_TRUE(waitUntil([&] { return c->liveStream->stallWatch().restarts() >= 1; }, 6000));
    ASSERT_TRUE(waitUntil([&] { return requestsStarting("PLAY ") >= plays + 1; }, 2000));
    EXPECT_EQ(requestsStarting("TEARDOWN "), 1);
    ASSERT_TRUE(waitUntil([&] { return c->liveStream->stallWatch().restarts() >= 2; }, 2500));
    // The next one waits 2 s: checks before then restart nothing.
    checkHealth(5);
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), 2);
    EXPECT_EQ(log.count(QStringLiteral("restartStalledStream")), 2);
    EXPECT_TRUE(waitUntil([&] { return stream()->playingSessions() == 1; }, 3000));

    stream()->resumeRtp();
    const qint64 frozen = pictureKey();
    ASSERT_TRUE(waitUntil([&] { return pictureKey() != frozen; }, 4000)) << "the picture does not move again";
    const int restarts = c->liveStream->stallWatch().restarts();
    EXPECT_LE(restarts, 3);
    // The picture ended the back-off: the next stall waits the whole 3 s again.
    EXPECT_EQ(c->liveStream->stallWatch().backoffStep(), 0);
    checkHealth(10);
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), restarts) << "restarts go on while pictures arrive";
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(StreamHealth, NoRestartsInQuadViewOrOnceThePageIsLeft)
{
    streamUntilPolled();
    stream()->pauseRtp();
    c->m_isQuardView = true;   // as if quad view had not stopped the stream
    // Until a restart would be due, and the checks after it.
    ASSERT_TRUE(waitUntil([&] { return restartIsDue(); }, 6000));
    ASSERT_TRUE(pollStatusNow());   // the camera answers
    checkHealth(5);
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), 0);
    // Back from quad view: the stall that went on meanwhile restarts it.
    c->m_isQuardView = false;
    checkHealth(1);
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), 1);

    c->onFuncSelected(c->BtnAlbum);
    ASSERT_TRUE(waitUntil([&] { return stream()->playingSessions() == 0; }, 3000));
    const int options = requestsStarting("OPTIONS ");
    // The check is gone with the page, so nothing can restart the stream.
    EXPECT_FALSE(c->liveStream->healthTimer());
    if (c->statusPollTimer) {
        ASSERT_TRUE(pollStatusNow());
    }
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), 1);
    EXPECT_EQ(requestsStarting("OPTIONS "), options);
}

TEST_F(StreamHealth, ALostCameraEndsInTheOneNetworkErrorNotInRestarts)
{
    streamUntilPolled();
    alerts.setHandler([](const AlertRequest&) { return AlertResponse{0, {}, {}, 0}; });
    world->unserve(address);
    // A failed poll, then the stall comes due while the camera is gone.
    ASSERT_TRUE(pollStatusNow());
    ASSERT_TRUE(waitUntil(
        [&] {
            checkHealth(1);
            return restartIsDue();
        },
        6000));
    checkHealth(5);
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), 0);
    ASSERT_TRUE(pollUntilQuit(4));
    EXPECT_EQ(alerts.countMessage(Localized("NetworkError")), 1);
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(c->liveStream->stallWatch().restarts(), 0);
}

TEST_F(StreamHealth, FiguresShowWithTheIKeyAndCountTheLossTheCameraCaused)
{
    streamUntilPolled();
    QLabel* overlay = c->streamOverlay;
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isHidden()) << "off by default";
    EXPECT_FALSE(overlay->accessibleName().isEmpty());

    const quint64 lostBefore = c->liveStream->assembler().packetsLost;
    const quint64 droppedBySim = stream()->videoPacketsDropped();
    stream()->setDropEveryNth(25);
    ASSERT_TRUE(waitUntil([&] { return stream()->videoPacketsDropped() - droppedBySim > 8; }, 8000));
    // Hold the stream, and let the loss on its way arrive.
    stream()->pauseRtp();
    waitUntil(
        [&] {
            return c->liveStream->assembler().packetsLost - lostBefore + 1 >=
                   stream()->videoPacketsDropped() - droppedBySim;
        },
        2000);
    const quint64 dropped = stream()->videoPacketsDropped() - droppedBySim;
    const quint64 lost = c->liveStream->assembler().packetsLost - lostBefore;
    ASSERT_GT(dropped, 5u);
    EXPECT_LE(lost, dropped);
    EXPECT_GE(lost + 1, dropped);
    stream()->setDropEveryNth(0);
    stream()->resumeRtp();

    c->window->show();
    c->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c->window.get()));
    QTest::keyClick(c->window.get(), Qt::Key_I);
    ASSERT_TRUE(waitUntil([&] { return !overlay->isHidden(); }, 2000));
    ASSERT_TRUE(
        waitUntil([&] { return overlay->text().contains(figure("StreamFigures_Fps %@", QStringLiteral("3"))); }, 5000))
        << overlay->text().toStdString();
    c->updateStreamOverlay();   // the counts of this very moment
    const QString text = overlay->text();
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    EXPECT_EQ(lines[2], figure("StreamFigures_Lost %@", QString::number(c->liveStream->assembler().packetsLost)));
    EXPECT_EQ(lines[3],
              figure("StreamFigures_Dropped %@", QString::number(c->liveStream->assembler().picturesDropped)));
    EXPECT_EQ(lines[5], figure("StreamFigures_Restarts %@", QStringLiteral("0")));
    // About 750 kbit/s of picture and sound; a delay of a few milliseconds.
    const QRegularExpression number(QStringLiteral("([0-9]+(\\.[0-9]+)?)"));
    const double kbit = number.match(lines[1]).captured(1).toDouble();
    EXPECT_GT(kbit, 300) << lines[1].toStdString();
    EXPECT_LT(kbit, 3000) << lines[1].toStdString();
    ASSERT_TRUE(number.match(lines[4]).hasMatch()) << lines[4].toStdString();
    const double delay = number.match(lines[4]).captured(1).toDouble();
    EXPECT_GE(delay, 0) << lines[4].toStdString();
    EXPECT_LT(delay, 100) << lines[4].toStdString();
    EXPECT_EQ(overlay->accessibleDescription(), overlay->text());

    // The menu's entry is the same switch; "I" again hides the figures.
    EXPECT_TRUE(c->streamFiguresAction->isChecked());
    QTest::keyClick(c->window.get(), Qt::Key_I);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_FALSE(c->streamFiguresAction->isChecked());
    c->streamFiguresAction->trigger();
    EXPECT_FALSE(overlay->isHidden());

    // Leaving hides them; coming back shows them again, as they were left.
    c->onFuncSelected(c->BtnAlbum);
    EXPECT_TRUE(overlay->isHidden());
    QTest::keyClick(c->window.get(), Qt::Key_I);
    EXPECT_TRUE(c->streamFiguresAction->isChecked()) << "the key acts only while the View streams";
    c->onFuncSelected(c->BtnViewHD);
    ASSERT_TRUE(waitUntil([&] { return c->isStreaming; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !overlay->isHidden(); }, 2000));
}

TEST_F(StreamHealth, ThePicturesMenuOffersSavingOnlyWhileThereIsAPicture)
{
    ASSERT_TRUE(c->pictureMenu);
    QStringList texts;
    for (const QAction* a : c->pictureMenu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{Localized("StreamFigures"), Localized("SavePicture"), Localized("RecordToFile"),
                                  Localized("ShareStream")}));
    EXPECT_EQ(c->displayView->contextMenuPolicy(), Qt::CustomContextMenu);

    c->showPictureMenu(QPoint(10, 10));
    EXPECT_FALSE(c->savePictureAction->isEnabled());
    c->pictureMenu->hide();
    streamUntilPolled();
    c->showPictureMenu(QPoint(10, 10));
    EXPECT_TRUE(c->pictureMenu->isVisible());
    EXPECT_TRUE(c->savePictureAction->isEnabled());
    c->pictureMenu->hide();

    // Left and back: nothing of the last visit's stream is saved.
    c->onFuncSelected(c->BtnAlbum);
    c->showPictureMenu(QPoint(10, 10));
    EXPECT_FALSE(c->savePictureAction->isEnabled());
    c->pictureMenu->hide();
    c->savePictureAction->trigger();   // as a stale menu would
    EXPECT_TRUE(alerts.suggestedSavePaths().isEmpty());
}

TEST_F(StreamHealth, SavePictureWritesTheLastDecodedPictureAtFullSizeOrSaysWhyNot)
{
    streamUntilPolled();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.png"));
    alerts.pushSaveFile(path);
    c->savePictureAction->trigger();
    ASSERT_EQ(alerts.suggestedSavePaths().size(), 1);
    EXPECT_TRUE(QFileInfo(alerts.suggestedSavePaths().first())
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^QLT-Health_\\d{8}_\\d{6}\\.png$"))))
        << alerts.suggestedSavePaths().first().toStdString();
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(432, 240));
    EXPECT_GT(matchSimulatorPattern(saved).share, 0.75) << "not the simulator's colour bars";

    // Against a larger view, the picture keeps its own size.
    c->displayView->resize(864, 480);
    alerts.pushSaveFile(path);   // replaces the first
    c->savePictureAction->trigger();
    EXPECT_EQ(QImage(path).size(), QSize(432, 240));

    // A place that cannot take it: the user is told, nothing is left.
    const QString bad = dir.filePath(QStringLiteral("gone/x.png"));
    alerts.pushSaveFile(bad);
    c->savePictureAction->trigger();
    EXPECT_EQ(alerts.countMessage(Localized("SavePictureFailed")), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("saved.png")});

    // Cancelled: no file, no message.
    const int before = alerts.count();
    c->savePictureAction->trigger();
    EXPECT_EQ(alerts.count(), before + 1);   // only the chooser
}

// What ffprobe finds in a recording: "video h264 432x240", "audio aac".
QStringList recordedTracks(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                        QStringLiteral("-of"), QStringLiteral("json"), file});
    if (!p.waitForFinished(60000))
        return {};
    QStringList tracks;
    const QJsonArray streams =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QLatin1String("streams")).toArray();
    for (const QJsonValue& v : streams) {
        const QJsonObject st = v.toObject();
        QString t = st.value(QLatin1String("codec_type")).toString() + QLatin1Char(' ') +
                    st.value(QLatin1String("codec_name")).toString();
        if (st.value(QLatin1String("codec_type")).toString() == QLatin1String("video"))
            t += QStringLiteral(" %1x%2")
                     .arg(st.value(QLatin1String("width")).toInt())
                     .arg(st.value(QLatin1String("height")).toInt());
        tracks << t;
    }
    return tracks;
}

TEST_F(StreamHealth, RecordToFileFromThePicturesMenuAndTheRecordingEndsWhenTheViewIsLeft)
{
    streamUntilPolled();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("menu.mp4"));
    alerts.pushSaveFile(path);
    // The menu opens over the picture, its entry is chosen.
    emit c->displayView->customContextMenuRequested(QPoint(20, 20));
    ASSERT_TRUE(c->pictureMenu->isVisible());
    ASSERT_TRUE(c->recordToFileAction->isEnabled());
    EXPECT_EQ(c->recordToFileAction->text(), Localized("RecordToFile"));
    c->recordToFileAction->trigger();
    c->pictureMenu->hide();
    ASSERT_EQ(alerts.suggestedSavePaths().size(), 1);
    EXPECT_EQ(QFileInfo(alerts.suggestedSavePaths().first()).absolutePath(),
              QFileInfo(AlbumSave::mediaFolder(true)).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(alerts.suggestedSavePaths().first())
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^QLT-Health_\\d{8}_\\d{6}\\.mp4$"))));
    ASSERT_TRUE(c->fileRecorder);
    ASSERT_TRUE(waitUntil([&] { return c->fileRecorder->bytesWritten() > 100 * 1000; }, 15000));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(path));

    // The red mark tells the time and the size.
    ASSERT_TRUE(c->recordingMarkTimer);
    c->recordingMarkTimer->fire();
    EXPECT_FALSE(c->recordingMark->isHidden());
    EXPECT_FALSE(c->recordingMark->accessibleName().isEmpty());
    EXPECT_TRUE(c->recordingMark->text().contains(QRegularExpression(QStringLiteral("00:00:\\d\\d.*\\d+ kB"))))
        << c->recordingMark->text().toStdString();

    // The same entry stops it: the file is complete under its name.
    c->showPictureMenu(QPoint(20, 20));
    EXPECT_EQ(c->recordToFileAction->text(), Localized("StopRecordingToFile"));
    c->recordToFileAction->trigger();
    c->pictureMenu->hide();
    EXPECT_FALSE(c->fileRecorder);
    EXPECT_TRUE(c->recordingMark->isHidden());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
    EXPECT_EQ(recordedTracks(path), (QStringList{QStringLiteral("video h264 432x240"), QStringLiteral("audio aac")}));

    // Again with Ctrl+R; leaving the View ends it cleanly.
    const QString second = dir.filePath(QStringLiteral("left.mkv"));
    alerts.pushSaveFile(second);
    c->window->show();
    c->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c->window.get()));
    QTest::keyClick(c->window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(c->fileRecorder);
    ASSERT_TRUE(waitUntil([&] { return c->fileRecorder->bytesWritten() > 50 * 1000; }, 15000));
    c->onFuncSelected(c->BtnAlbum);
    EXPECT_FALSE(c->fileRecorder);
    EXPECT_FALSE(QFileInfo::exists(second + QStringLiteral(".part")));
    EXPECT_EQ(recordedTracks(second), (QStringList{QStringLiteral("video h264 432x240"), QStringLiteral("audio aac")}));
    EXPECT_EQ(alerts.countMessage(Localized("RecordToFileFailed")), 0);
    // Without a stream there is nothing to record.
    QTest::keyClick(c->window->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(c->fileRecorder);
    EXPECT_EQ(alerts.suggestedSavePaths().size(), 2);
}

TEST_F(StreamHealth, AFileThatCannotBeWrittenEndsTheRecordingWithAnAlertWhileThePictureGoesOn)
{
    streamUntilPolled();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.mp4"));
    alerts.pushSaveFile(path);
    c->recordToFileAction->trigger();
    ASSERT_TRUE(c->fileRecorder);
    ASSERT_TRUE(waitUntil([&] { return c->fileRecorder->bytesWritten() > 50 * 1000; }, 15000));
    alerts.setHandler([](const AlertRequest&) { return AlertResponse{0, {}, {}, 0}; });
    c->fileRecorder->injectWriteError(ENOSPC);
    ASSERT_TRUE(waitUntil([&] { return !c->fileRecorder; }, 15000));
    ASSERT_EQ(alerts.countMessage(Localized("RecordToFileFailed")), 1);
    const QString told = alerts.alerts().constLast().informative;
    EXPECT_TRUE(told.contains(path)) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told.toStdString();
    EXPECT_TRUE(c->recordingMark->isHidden());
    // What was written is kept under the name, and the picture goes on.
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(c->isRtspStart);
    const qint64 frozen = pictureKey();
    EXPECT_TRUE(waitUntil([&] { return pictureKey() != frozen; }, 3000)) << "the picture stopped";
    c->showPictureMenu(QPoint(20, 20));
    EXPECT_EQ(c->recordToFileAction->text(), Localized("RecordToFile"));
    c->pictureMenu->hide();
}

TEST_F(StreamHealth, ShareStreamServesTwoPlayersWhileThePictureMovesAndEndsWithTheView)
{
    streamUntilPolled();
    emit c->displayView->customContextMenuRequested(QPoint(20, 20));
    ASSERT_TRUE(c->shareStreamAction->isEnabled());
    EXPECT_EQ(c->shareStreamAction->text(), Localized("ShareStream"));
    c->shareStreamAction->trigger();
    c->pictureMenu->hide();
    ASSERT_TRUE(c->shareStreamWindow);
    ShareStreamWindow* w = c->shareStreamWindow;
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->addressField()->text().isEmpty());
    EXPECT_EQ(w->toggleButton()->text(), Localized("StartSharing"));
    for (QWidget* control : {static_cast<QWidget*>(w->addressField()), static_cast<QWidget*>(w->copyButton()),
                             static_cast<QWidget*>(w->toggleButton())})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();

    w->toggleButton()->click();
    const QString url = QStringLiteral("rtsp://%1:8554/live").arg(address);
    ASSERT_EQ(w->addressField()->text(), url);
    EXPECT_EQ(w->toggleButton()->text(), Localized("StopSharing"));
    w->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);

    RtspPlayer first(url);
    RtspPlayer second(url);
    // Both players decode the camera's pictures while the window's picture
    // keeps moving.
    int moves = 0;
    qint64 shown = pictureKey();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (pictureKey() != shown) {
                shown = pictureKey();
                ++moves;
            }
            return first.pictures() >= 60 && second.pictures() >= 60;
        },
        30000))
        << first.errors().toStdString() << second.errors().toStdString();
    EXPECT_GE(moves, 60) << "the window's picture stood still";
    EXPECT_GE(first.matching(), first.pictures() - 2);
    EXPECT_GE(second.matching(), second.pictures() - 2);
    ASSERT_TRUE(waitUntil(
        [&] { return w->playersLabel()->text() == FormatText(Localized("SharePlayers %@"), QStringLiteral("2")); }));
    EXPECT_EQ(w->playersLabel()->accessibleName(), w->playersLabel()->text());

    // Leaving the View ends the share: the players are disconnected, the
    // port is free, the window says so.
    c->onFuncSelected(c->BtnAlbum);
    EXPECT_FALSE(c->streamShare->isRunning());
    EXPECT_TRUE(waitUntil([&] { return !first.running() && !second.running(); }, 10000));
    EXPECT_TRUE(w->addressField()->text().isEmpty());
    EXPECT_EQ(w->toggleButton()->text(), Localized("StartSharing"));
    EXPECT_FALSE(w->toggleButton()->isEnabled());
    QTcpServer port;
    EXPECT_TRUE(port.listen(QHostAddress(address), 8554));
}

TEST_F(StreamHealth, ShareStreamOnAPortInUseSaysWhichAndThePictureGoesOn)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress(address), 8554));
    streamUntilPolled();
    alerts.setHandler([](const AlertRequest&) { return AlertResponse{0, {}, {}, 0}; });
    c->showShareStream();
    ASSERT_TRUE(c->shareStreamWindow);
    c->shareStreamWindow->toggleButton()->click();
    ASSERT_EQ(alerts.countMessage(Localized("ShareStreamFailed")), 1);
    const QString told = alerts.alerts().constLast().informative;
    EXPECT_TRUE(told.contains(address + QStringLiteral(":8554"))) << told.toStdString();
    EXPECT_TRUE(c->shareStreamWindow->addressField()->text().isEmpty());
    EXPECT_EQ(c->shareStreamWindow->toggleButton()->text(), Localized("StartSharing"));
    const qint64 frozen = pictureKey();
    EXPECT_TRUE(waitUntil([&] { return pictureKey() != frozen; }, 3000)) << "the picture stopped";
    // Once the port is free, the same button shares.
    taken.close();
    c->shareStreamWindow->toggleButton()->click();
    EXPECT_TRUE(c->streamShare->isRunning());
    EXPECT_EQ(alerts.countMessage(Localized("ShareStreamFailed")), 1);
}

}
