#include "StreamSession.h"

#include "Log.h"

#include <algorithm>

StreamSession::StreamSession(QObject* parent)
    : QObject(parent), m_client(std::make_unique<RtspClient>()), m_video(0, 0, 1, 1)
{
    m_client->delegate = this;
    m_health.setInterval(500);
    connect(&m_health, &QTimer::timeout, this, [this] {
        if (!m_running || !m_stall.restartDue(streamClockNs() / 1'000'000))
            return;
        Log::f("StreamSession: no whole picture, restart %d", m_stall.restarts());
        m_assembler.reset();
        m_nextAudioSeq = 0;
        m_client->start();
    });
}

StreamSession::~StreamSession()
{
    m_client->delegate = nullptr;
    m_wav.close();
}

bool StreamSession::setSaveH264(const QString& path, QString* error)
{
    m_h264.close();
    m_h264.setFileName(path);
    // Unbuffered: a failed write shows at once, not at a later flush.
    if (m_h264.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return true;
    if (error)
        *error = m_h264.errorString();
    return false;
}

bool StreamSession::setSaveWav(const QString& path, QString* error)
{
    if (m_wav.open(path))
        return true;
    if (error)
        *error = m_wav.error();
    return false;
}

void StreamSession::saveFailedOnce(const QString& error)
{
    if (!m_saveError.isEmpty())
        return;
    m_saveError = error;
    Log::f("StreamSession: %s", qUtf8Printable(error));
    emit saveFailed(error);
}

void StreamSession::start(const QString& address, quint16 rtspPort)
{
    if (m_running)
        return;
    m_running = true;
    if (m_playAudio)
        m_sound.initOpenAL();
    m_assembler.reset();
    m_nextAudioSeq = 0;
    m_client->remoteAddress = address;
    m_client->remotePort = rtspPort;
    m_client->url = address + QLatin1Char(':') + QString::number(rtspPort) + QStringLiteral("/live");
    m_client->setIP(RtspClient::ipFromDotted(address));
    m_client->start();
    m_stall.start(streamClockNs() / 1'000'000);
    m_health.start();
}

void StreamSession::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_health.stop();
    m_client->stop();
    m_sound.stopSound();
    m_sound.cleanUpOpenAL();
    if (m_wav.isOpen() && !m_wav.close())
        saveFailedOnce(QStringLiteral("%1: %2").arg(m_wav.path(), m_wav.error()));
    if (m_h264.isOpen()) {
        m_h264.close();
        if (m_h264.error() != QFileDevice::NoError)
            saveFailedOnce(QStringLiteral("%1: %2").arg(m_h264.fileName(), m_h264.errorString()));
    }
}

StreamSession::Counters StreamSession::counters() const
{
    Counters c = m_counters;
    c.picturesDropped += m_assembler.picturesDropped;
    c.videoPacketsLost = m_assembler.packetsLost;
    c.restarts = m_stall.restarts();
    if (!m_delaysMs.empty()) {
        std::vector<double> d = m_delaysMs;
        std::sort(d.begin(), d.end());
        c.delayMedianMs = d[d.size() / 2];
        c.delayP99Ms = d[std::min(d.size() - 1, d.size() * 99 / 100)];
    }
    return c;
}

StreamFigures::Snapshot StreamSession::lastSecond() const
{
    return m_figures.snapshot(streamClockNs(), m_assembler.packetsLost, m_assembler.picturesDropped,
                              m_stall.restarts());
}

void StreamSession::didReceiveRtp(const RtpPacket& packet)
{
    if (packet.arrivalNs > 0)
        m_figures.packetReceived(packet.arrivalNs, packet.datagramSize);
    m_counters.bytesReceived += static_cast<quint64>(packet.datagramSize);
    if (packet.streamType == RtpPacket::kVideoKey || packet.streamType == RtpPacket::kVideo) {
        ++m_counters.videoPackets;
        QByteArray au;
        for (bool got = m_assembler.addPacket(packet, &au); got; got = m_assembler.takeSecond(&au)) {
            if (m_h264.isOpen() && m_h264.write(au) != au.size()) {
                saveFailedOnce(QStringLiteral("%1: %2").arg(m_h264.fileName(), m_h264.errorString()));
                m_h264.close();
            }
            m_video.decodeFrame(au);
            QImage img = m_video.isFrameReady() ? m_video.getDecodedFrame(0) : QImage();
            if (img.isNull()) {
                Log::write(QStringLiteral("didReceiveRtp  >>> conver image error"));
                ++m_counters.picturesDropped;
            } else {
                ++m_counters.picturesDecoded;
                const qint64 now = streamClockNs();
                m_stall.pictureShown(now / 1'000'000);
                m_figures.pictureShown(now, m_assembler.lastDecidedEndNs);
                if (m_assembler.lastDecidedEndNs > 0)
                    m_delaysMs.push_back(double(now - m_assembler.lastDecidedEndNs) / 1e6);
                m_lastPicture = img;
                emit pictureDecoded(img);
            }
        }
        return;
    }
    ++m_counters.audioPackets;
    if (packet.seqNumber != m_nextAudioSeq) {
        Log::f("Audio-lost package(seq=%d, exp=%d)", packet.seqNumber, m_nextAudioSeq);
        m_counters.audioPacketsLost += static_cast<quint64>((packet.seqNumber - m_nextAudioSeq + 65536) % 65536);
    }
    m_nextAudioSeq = (packet.seqNumber + 1) % 65536;
    if (!packet.hasPayload())
        return;
    m_audio.decodeFrame(packet.payload);
    const QByteArray pcm = m_audio.getDecodedFrame();
    if (pcm.isEmpty())
        return;
    ++m_counters.audioFramesDecoded;
    if (m_wav.isOpen() && !m_wav.failed()) {
        if (m_wav.dataBytes() == 0)
            m_wav.setFormat(m_audio.sampleRate(), m_audio.channels());
        if (!m_wav.write(pcm))
            saveFailedOnce(QStringLiteral("%1: %2").arg(m_wav.path(), m_wav.error()));
    }
    if (m_playAudio)
        m_sound.openAudioFromQueue(pcm.constData(), static_cast<quint32>(pcm.size()));
    emit audioDecoded(pcm);
}
