// snapshot and live: the camera's live stream without a window.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"

#include <CameraConfig.h>
#include <KorvexCameraAccess.h>

#include <QEventLoop>
#include <QImageWriter>
#include <QJsonObject>
#include <QTimer>
#include <cmath>

#include <RtspClient.h>
#include <StreamSession.h>

int CliApp::cmdSnapshot()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("snapshot takes no arguments"));
    if (!optionSet(QStringLiteral("out")))
        return usage(QStringLiteral("snapshot needs --out FILE.png"));
    return streamStart(true);
}

int CliApp::cmdLive()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("live takes no arguments"));
    return streamStart(false);
}

int CliApp::streamStart(bool untilFirstPicture)
{
    bool ok = true;
    if (optionSet(QStringLiteral("rtp-port"))) {
        const uint rtp = optionValue(QStringLiteral("rtp-port")).toUInt(&ok);
        if (!ok || rtp == 0 || rtp > 65534)
            return usage(QStringLiteral("--rtp-port needs a port number"));
        RtspClient::PORT = static_cast<int>(rtp);
    }
    double seconds = 0;
    if (untilFirstPicture) {
        seconds = optionSet(QStringLiteral("timeout")) ? optionValue(QStringLiteral("timeout")).toDouble(&ok) : 10;
        if (!ok || seconds <= 0)
            return usage(QStringLiteral("--timeout needs a positive number of seconds"));
    } else {
        seconds = optionValue(QStringLiteral("seconds")).toDouble(&ok);
        if (!ok || seconds <= 0)
            return usage(QStringLiteral("--seconds needs a positive number"));
    }

    StreamSession stream;
    if (!untilFirstPicture) {
        if (optionSet(QStringLiteral("save-h264")) && !stream.setSaveH264(optionValue(QStringLiteral("save-h264"))))
            return fail(kExitFailed, 0,
                        QStringLiteral("cannot write %1").arg(optionValue(QStringLiteral("save-h264"))));
        if (optionSet(QStringLiteral("save-wav")))
            stream.setSaveWav(optionValue(QStringLiteral("save-wav")));
    }

    auto session = openSession();
    if (!session)
        return m_exit;

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (untilFirstPicture)
        QObject::connect(&stream, &StreamSession::pictureDecoded, &loop, &QEventLoop::quit);
    stream.start(m_address, CameraConfig::rtspPort());
    limit.start(static_cast<int>(seconds * 1000));
    loop.exec();
    const QImage picture = stream.lastPicture();
    const StreamSession::Counters counters = stream.counters();
    stream.stop();
    // Let the TEARDOWN leave before the session object goes.
    QEventLoop drain;
    QTimer::singleShot(50, &drain, &QEventLoop::quit);
    drain.exec();

    if (untilFirstPicture) {
        if (picture.isNull())
            return fail(kExitFailed, 0,
                        QStringLiteral("no whole picture arrived from %1 within %2 s").arg(m_address).arg(seconds));
        const QString out = optionValue(QStringLiteral("out"));
        QImageWriter writer(out, "png");
        if (!writer.write(picture))
            return fail(kExitFailed, 0, QStringLiteral("cannot write %1: %2").arg(out, writer.errorString()));
        m_result.insert(QStringLiteral("file"), out);
        m_result.insert(QStringLiteral("width"), picture.width());
        m_result.insert(QStringLiteral("height"), picture.height());
        print(QStringLiteral("saved %1 (%2x%3)").arg(out).arg(picture.width()).arg(picture.height()));
        return kExitOk;
    }

    const QJsonObject json{
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("videoPackets"), static_cast<qint64>(counters.videoPackets)},
        {QStringLiteral("videoPacketsLost"), static_cast<qint64>(counters.videoPacketsLost)},
        {QStringLiteral("picturesDecoded"), static_cast<qint64>(counters.picturesDecoded)},
        {QStringLiteral("picturesDropped"), static_cast<qint64>(counters.picturesDropped)},
        {QStringLiteral("audioPackets"), static_cast<qint64>(counters.audioPackets)},
        {QStringLiteral("audioFramesDecoded"), static_cast<qint64>(counters.audioFramesDecoded)},
        {QStringLiteral("audioPacketsLost"), static_cast<qint64>(counters.audioPacketsLost)},
        {QStringLiteral("picturesPerSecond"), std::round(double(counters.picturesDecoded) / seconds * 10) / 10},
        {QStringLiteral("kbitPerSecond"), std::round(double(counters.bytesReceived) * 8 / 1000 / seconds * 10) / 10},
        {QStringLiteral("delayMedianMs"),
         counters.delayMedianMs < 0 ? QJsonValue() : QJsonValue(std::round(counters.delayMedianMs * 100) / 100)},
        {QStringLiteral("delayP99Ms"),
         counters.delayP99Ms < 0 ? QJsonValue() : QJsonValue(std::round(counters.delayP99Ms * 100) / 100)},
        {QStringLiteral("restarts"), counters.restarts},
    };
    m_result.insert(QStringLiteral("live"), json);
    for (auto it = json.begin(); it != json.end(); ++it)
        print(QStringLiteral("%1: %2").arg(it.key(), it.value().isNull() ? QStringLiteral("-")
                                                                         : it.value().toVariant().toString()));
    if (counters.videoPackets == 0 && counters.audioPackets == 0)
        return fail(kExitFailed, 0,
                    QStringLiteral("no stream arrived from %1 within %2 s").arg(m_address).arg(seconds));
    return kExitOk;
}
