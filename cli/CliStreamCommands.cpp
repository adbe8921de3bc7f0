// snapshot and live: the camera's live stream without a window.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"

#include <CameraConfig.h>
#include <KorvexCameraAccess.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include <PictureFile.h>
#include <RtspClient.h>
#include <StreamRecorder.h>
#include <StreamSession.h>
#include <StreamShare.h>

// Plays the camera's live stream within one command-line run, either until a first picture can be
// saved as PNG, or for some seconds while the stream is saved, recorded or shared. Both commands
// check their options and hand over to streamStart(), whose flag picks the mode. It checks the
// outputs, logs in, hooks the share and the recorder to the stream as unit sinks, and waits in a
// local event loop that timers and signals end. A fixed order of teardown follows, then the report
// in m_result and as text, and last the exit code.
int CliApp::cmdSnapshot()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("snapshot takes no arguments"));
    if (!optionSet(QStringLiteral("out")))
        return usage(QStringLiteral("snapshot needs --out FILE.png"));
    return streamStart(true);
}

// Needs no output option: without any, the run just receives the stream for its time and reports
// the counters.
int CliApp::cmdLive()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("live takes no arguments"));
    return streamStart(false);
}

// Returns the exit code. With untilFirstPicture set, --out is the one output; the save, record and
// share options take effect only when it is false.
int CliApp::streamStart(bool untilFirstPicture)
{
    bool ok = true;
    if (optionSet(QStringLiteral("rtp-port"))) {
        const uint rtp = optionValue(QStringLiteral("rtp-port")).toUInt(&ok);
        // 65535 is refused as well as 0, so the port after the chosen one is still a valid number.
        // PORT is static: the value holds beyond this call and must be in place before the stream
        // starts.
        if (!ok || rtp == 0 || rtp > 65534)
            return usage(QStringLiteral("--rtp-port needs a port number"));
        RtspClient::PORT = static_cast<int>(rtp);
    }
    // A snapshot waits up to 10 s by default, live runs for 5 s. When no value comes back, m_exit
    // is the code to return.
    const std::optional<double> limit =
        untilFirstPicture ? secondsOption(QStringLiteral("timeout"), 10) : secondsOption(QStringLiteral("seconds"), 5);
    if (!limit)
        return m_exit;
    const double seconds = *limit;

    // Every output is checked before the camera is asked for anything.
    StreamSession stream;
    QString out;
    if (untilFirstPicture) {
        out = optionValue(QStringLiteral("out"));
        const QFileInfo target(out);
        const QFileInfo folder(target.absolutePath());
        // The picture is written only after the stream has ended, so a target that is a folder, or
        // whose parent is absent or read-only, is caught here and not after the wait. An existing
        // file passes, because it is replaced later.
        if (target.isDir())
            return fail(kExitFailed, 0, QStringLiteral("cannot write %1: it is a folder").arg(out));
        if (!folder.isDir() || !folder.isWritable())
            return fail(kExitFailed, 0,
                        QStringLiteral("cannot write %1: %2")
                            .arg(out, folder.isDir() ? QStringLiteral("the folder is not writable")
                                                     : QStringLiteral("no such folder")));
    } else {
        QString error;
        if (optionSet(QStringLiteral("save-h264")) &&
            !stream.setSaveH264(optionValue(QStringLiteral("save-h264")), &error))
            return fail(kExitFailed, 0,
                        QStringLiteral("cannot write %1: %2").arg(optionValue(QStringLiteral("save-h264")), error));
        if (optionSet(QStringLiteral("save-wav")) &&
            !stream.setSaveWav(optionValue(QStringLiteral("save-wav")), &error))
            return fail(kExitFailed, 0,
                        QStringLiteral("cannot write %1: %2").arg(optionValue(QStringLiteral("save-wav")), error));
        // Only the container and the name are checked here; the file is made by recorder.start()
        // after the login. Unlike a snapshot, a recording does not take the name of an existing
        // file.
        if (optionSet(QStringLiteral("record"))) {
            StreamRecorder::Container container;
            if (!StreamRecorder::containerFor(optionValue(QStringLiteral("record")), &container, &error))
                return usage(error);
            if (QFileInfo::exists(optionValue(QStringLiteral("record"))))
                return fail(kExitFailed, 0,
                            QStringLiteral("cannot record to %1: the file exists; choose another name or remove it")
                                .arg(optionValue(QStringLiteral("record"))));
        }
    }

    QString shareAddress;
    // Port 0 stands for no sharing: the share below starts only when this has become non-zero.
    quint16 sharePort = 0;
    if (!untilFirstPicture && optionSet(QStringLiteral("serve-rtsp"))) {
        QString error;
        if (!StreamShare::parseListenAddress(optionValue(QStringLiteral("serve-rtsp")), &shareAddress, &sharePort,
                                             &error))
            return usage(QStringLiteral("--serve-rtsp: %1").arg(error));
    }

    auto session = openSession();
    if (!session)
        return m_exit;
    // The share listens before the camera streams or a file is made: a port
    // in use ends the run before anything else happens.
    StreamShare share;
    if (sharePort != 0) {
        QString error;
        if (!share.start(shareAddress, sharePort, &error))
            return fail(kExitFailed, 0, error);
        stream.stream().addUnitSink(&share);
        print(QStringLiteral("sharing %1").arg(share.url()));
    }
    // Created once the camera answered, so that a refused login leaves no file.
    StreamRecorder recorder;
    const QString recordPath = optionValue(QStringLiteral("record"));
    if (!untilFirstPicture && !recordPath.isEmpty()) {
        QString error;
        if (!recorder.start(recordPath, false, &error))
            return fail(kExitFailed, 0, QStringLiteral("cannot record to %1").arg(error));
        stream.stream().addUnitSink(&recorder);
    }
    int mostPlayers = 0;
    // Keeps the peak and not the current number: counts of 1, 3 and 2 leave 3 for the report.
    QObject::connect(&share, &StreamShare::clientCountChanged, &share,
                     [&](int count) { mostPlayers = std::max(mostPlayers, count); });

    // The limit is a deadline: the timer is re-armed for what is left, an
    // hour at most at a time, so no value overflows a timer's interval.
    QEventLoop loop;
    // Rounded up, so that a tiny limit still gives a wait: 0.0004 s becomes 1 ms, 2.5 s becomes
    // 2500 ms.
    QDeadlineTimer deadline(static_cast<qint64>(std::ceil(seconds * 1000)), Qt::PreciseTimer);
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.setTimerType(Qt::PreciseTimer);
    // With two hours asked for, the first start takes 3600000 ms; its timeout finds the deadline
    // still open and arms again for the rest. A deadline already past is clamped to 0, which fires
    // as soon as the loop runs.
    auto arm = [&] { limitTimer.start(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 3600000))); };
    QObject::connect(&limitTimer, &QTimer::timeout, &loop, [&] {
        if (deadline.hasExpired())
            loop.quit();
        else
            arm();
    });
    // A signal handler may only raise a flag: look at it often enough that
    // Ctrl-C feels immediate.
    QTimer interruptPoll;
    QObject::connect(&interruptPoll, &QTimer::timeout, &loop, [&] {
        if (InterruptCancels::raised())
            loop.quit();
    });
    interruptPoll.start(50);
    // A failed recording ends the run: the worker tells it through the loop.
    std::atomic<bool> recordFailed{false};
    // Called from the recorder's worker, so it does no more than set the atomic flag. Leaving the
    // loop is up to recordWatch, whose timer runs in this thread.
    recorder.onFailed = [&](const QString&) { recordFailed = true; };
    QTimer recordWatch;
    // The recording's seconds count from its first key picture.
    bool recordClockStarted = false;
    // With a limit of 5 s and the first bytes written after 1.2 s, the run ends near 6.2 s. If
    // nothing is ever written, the first deadline stands and still ends the run.
    // recordClockStarted lets the restart happen once; without it each tick would push the
    // deadline further away.
    QObject::connect(&recordWatch, &QTimer::timeout, &loop, [&] {
        if (recordFailed)
            loop.quit();
        if (!recordClockStarted && recorder.bytesWritten() > 0) {
            recordClockStarted = true;
            deadline.setRemainingTime(static_cast<qint64>(std::ceil(seconds * 1000)), Qt::PreciseTimer);
            arm();
        }
    });
    // Without a recording the watch stays off, and the limit counts from the start of the stream.
    if (recorder.isRecording())
        recordWatch.start(20);
    QObject::connect(&stream, &StreamSession::saveFailed, &loop, &QEventLoop::quit);
    // Ends a snapshot at its first picture. In live mode pictures do not end the loop; the limit,
    // an interrupt, a failed save or a failed recording does.
    if (untilFirstPicture)
        QObject::connect(&stream, &StreamSession::pictureDecoded, &loop, &QEventLoop::quit);
    QElapsedTimer streamed;
    streamed.start();
    stream.start(m_address, CameraConfig::rtspPort());
    arm();
    // A Ctrl-C that came during the login or the start skips the loop altogether, and the teardown
    // below still runs.
    if (!InterruptCancels::raised())
        loop.exec();
    // The loop wakes slightly after its limit, so the measured time is capped: 5.003 s with a
    // limit of 5 counts as 5.
    const double elapsed = std::min(seconds, streamed.nsecsElapsed() / 1e9);
    // Picture and counters are copied before the stop, so nothing the teardown does to the session
    // can change what is reported.
    const QImage picture = stream.lastPicture();
    const StreamSession::Counters counters = stream.counters();
    stream.stop();   // TEARDOWN, files closed with their headers right
    // The stream has stopped before its sinks are unhooked, and both are unhooked before they are
    // stopped themselves. Removal also runs for a sink that was not added, as in a snapshot.
    stream.stream().removeUnitSink(&recorder);
    stream.stream().removeUnitSink(&share);
    // Read while the share is still up. The report takes an empty URL as a run without sharing.
    const QString shareUrl = share.url();
    share.stop();   // every player disconnected, the port free
    QString recordError;
    const bool recordWasOn = !recordPath.isEmpty() && !untilFirstPicture;
    // Called even when no recording ran; recordWasOn keeps the answer from counting in that case.
    const bool recorded = recorder.stop(&recordError);
    // Let the TEARDOWN leave before the session object goes.
    QEventLoop drain;
    QTimer::singleShot(50, &drain, &QEventLoop::quit);
    drain.exec();
    // Read after the drain, so an interrupt during the teardown counts too.
    const bool wasInterrupted = InterruptCancels::raised();

    if (untilFirstPicture) {
        // A picture that did arrive is saved even if Ctrl-C came as well. The interrupt matters
        // only when there is no picture, where it replaces the timeout message.
        if (picture.isNull())
            return wasInterrupted ? interrupted()
                                  : fail(kExitFailed, 0,
                                         QStringLiteral("no whole picture arrived from %1 within %2 s")
                                             .arg(m_address)
                                             .arg(seconds));
        // Whole or not at all: an existing file stays until the new one is complete.
        QString error;
        if (!PictureFile::writePng(picture, out, &error))
            return fail(kExitFailed, 0, QStringLiteral("cannot write %1: %2; nothing was written").arg(out, error));
        m_result.insert(QStringLiteral("file"), out);
        m_result.insert(QStringLiteral("width"), picture.width());
        m_result.insert(QStringLiteral("height"), picture.height());
        print(QStringLiteral("saved %1 (%2x%3)").arg(out).arg(picture.width()).arg(picture.height()));
        return kExitOk;
    }

    // Divisor for the rates. An interrupted run uses the time it really had, and the floor of
    // 0.001 s prevents a division by zero. Over 5 s, 125 pictures give 25 per second, and 2500000
    // bytes give 20000 kbit / 5 = 4000 kbit/s.
    const double span = std::max(wasInterrupted ? elapsed : seconds, 0.001);
    // Filled before any failure is decided, so a failed live run reports its figures as well. A
    // negative delay becomes null here and "-" in the text below.
    const QJsonObject json{
        {QStringLiteral("seconds"), wasInterrupted ? std::round(elapsed * 100) / 100 : seconds},
        {QStringLiteral("videoPackets"), static_cast<qint64>(counters.videoPackets)},
        {QStringLiteral("videoPacketsLost"), static_cast<qint64>(counters.videoPacketsLost)},
        {QStringLiteral("picturesDecoded"), static_cast<qint64>(counters.picturesDecoded)},
        {QStringLiteral("picturesDropped"), static_cast<qint64>(counters.picturesDropped)},
        {QStringLiteral("audioPackets"), static_cast<qint64>(counters.audioPackets)},
        {QStringLiteral("audioFramesDecoded"), static_cast<qint64>(counters.audioFramesDecoded)},
        {QStringLiteral("audioPacketsLost"), static_cast<qint64>(counters.audioPacketsLost)},
        {QStringLiteral("picturesPerSecond"), std::round(double(counters.picturesDecoded) / span * 10) / 10},
        {QStringLiteral("kbitPerSecond"), std::round(double(counters.bytesReceived) * 8 / 1000 / span * 10) / 10},
        {QStringLiteral("delayMedianMs"),
         counters.delayMedianMs < 0 ? QJsonValue() : QJsonValue(std::round(counters.delayMedianMs * 100) / 100)},
        {QStringLiteral("delayP99Ms"),
         counters.delayP99Ms < 0 ? QJsonValue() : QJsonValue(std::round(counters.delayP99Ms * 100) / 100)},
        {QStringLiteral("restarts"), counters.restarts},
    };
    m_result.insert(QStringLiteral("live"), json);
    if (recordWasOn) {
        // The duration is rounded to hundredths of a second: 12345 ms / 10 rounds to 1235, which
        // gives 12.35.
        const QJsonObject rec{
            {QStringLiteral("file"), recordPath},
            {QStringLiteral("bytes"), recorder.bytesWritten()},
            {QStringLiteral("durationSeconds"), std::round(double(recorder.durationMs()) / 10) / 100},
        };
        m_result.insert(QStringLiteral("record"), rec);
        for (auto it = rec.begin(); it != rec.end(); ++it)
            print(QStringLiteral("record %1: %2").arg(it.key(), it.value().toVariant().toString()));
    }
    if (!shareUrl.isEmpty()) {
        const QJsonObject shared{
            {QStringLiteral("url"), shareUrl},
            {QStringLiteral("mostPlayers"), mostPlayers},
        };
        m_result.insert(QStringLiteral("share"), shared);
        print(QStringLiteral("share url: %1").arg(shareUrl));
        print(QStringLiteral("share mostPlayers: %1").arg(mostPlayers));
    }
    // QJsonObject keeps its keys sorted, so these lines come out in alphabetical order and not in
    // the order written above.
    for (auto it = json.begin(); it != json.end(); ++it)
        print(QStringLiteral("%1: %2").arg(it.key(), it.value().isNull() ? QStringLiteral("-")
                                                                         : it.value().toVariant().toString()));
    // The first cause found decides the exit: a broken recording, then a failed save, then Ctrl-C,
    // then a stream without packets. An interrupted run that also lost its recording therefore
    // reports the recording.
    if (recordWasOn && !recorded)
        return fail(kExitFailed, 0, QStringLiteral("recording stopped: %1").arg(recordError));
    if (!stream.saveError().isEmpty())
        return fail(kExitFailed, 0, QStringLiteral("cannot write %1; the run stopped there").arg(stream.saveError()));
    if (wasInterrupted)
        return interrupted();
    // Packets of either kind are enough: a stream with sound only is not a failure.
    if (counters.videoPackets == 0 && counters.audioPackets == 0)
        return fail(kExitFailed, 0,
                    QStringLiteral("no stream arrived from %1 within %2 s").arg(m_address).arg(seconds));
    return kExitOk;
}
