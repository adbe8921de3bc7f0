#include "StreamSession.h"

#include "Log.h"

StreamSession::StreamSession(QObject* parent)
    : QObject(parent), m_client(std::make_unique<RtspClient>()), m_video(0, 0, 1, 1)
{
    m_client->delegate = this;
}

StreamSession::~StreamSession()
{
    m_client->delegate = nullptr;
    m_wav.close();
}

bool StreamSession::setSaveH264(const QString& path)
{
    m_h264.close();
    m_h264.setFileName(path);
    return m_h264.open(QIODevice::WriteOnly | QIODevice::Truncate);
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
}

void StreamSession::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_client->stop();
    m_sound.stopSound();
    m_sound.cleanUpOpenAL();
    m_wav.close();
    if (m_h264.isOpen())
        m_h264.flush();
}

StreamSession::Counters StreamSession::counters() const
{
    Counters c = m_counters;
    c.picturesDropped += m_assembler.picturesDropped;
    c.videoPacketsLost = m_assembler.packetsLost;
    return c;
}

void StreamSession::didReceiveRtp(const RtpPacket& packet)
{
    if (packet.streamType == RtpPacket::kVideoKey || packet.streamType == RtpPacket::kVideo) {
        ++m_counters.videoPackets;
        QByteArray au;
        if (m_assembler.addPacket(packet, &au)) {
            if (m_h264.isOpen())
                m_h264.write(au);
            m_video.decodeFrame(au);
            QImage img = m_video.isFrameReady() ? m_video.getDecodedFrame(0) : QImage();
            if (img.isNull()) {
                Log::write(QStringLiteral("didReceiveRtp  >>> conver image error"));
                ++m_counters.picturesDropped;
            } else {
                ++m_counters.picturesDecoded;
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
    if (!m_wavPath.isEmpty() && !m_wav.isOpen())
        m_wav.open(m_wavPath, m_audio.sampleRate(), m_audio.channels());
    m_wav.write(pcm);
    if (m_playAudio)
        m_sound.openAudioFromQueue(pcm.constData(), static_cast<quint32>(pcm.size()));
    emit audioDecoded(pcm);
}
