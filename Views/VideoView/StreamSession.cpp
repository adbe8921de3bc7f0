/*
 * Routes what a live stream delivers to its outputs: decoded pictures and sound come in through
 * two callbacks, the received H.264 through a unit sink. Pictures are timed and signalled; sound
 * goes to the WAV file, the sound output if asked, and a signal; H.264 units go to a plain file.
 * Write failures from both files meet in one place that keeps the first. Outputs are set up before
 * the start, and stopping ends the stream before it closes them.
 */
#include "StreamSession.h"

#include "Log.h"

#include <algorithm>

// The received H.264 into the session's file, from the first key picture on.
class StreamSession::H264Copy final : public StreamUnitSink {
public:
    explicit H264Copy(StreamSession* s) : m_s(s) {}
    void videoUnit(const VideoUnit& unit) override { m_s->saveUnit(unit); }
    void audioUnit(const AudioUnit&) override {}

private:
    StreamSession* m_s;
};

StreamSession::StreamSession(QObject* parent) : QObject(parent)
{
    m_stream.onPicture = [this](const QImage& image) { picture(image); };
    m_stream.onSound = [this](const QByteArray& pcm) { sound(pcm); };
}

StreamSession::~StreamSession()
{
    m_stream.stop();
    if (m_copy)
        m_stream.removeUnitSink(m_copy.get());
    m_wav.close();
}

bool StreamSession::setSaveH264(const QString& path, QString* error)
{
    // Closed first because a QFile must not be renamed while open.
    m_h264.close();
    m_h264.setFileName(path);
    // Unbuffered: a failed write shows at once, not at a later flush.
    if (m_h264.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // The sink is added once; after a second call with another path it writes to whatever
        // m_h264 then has open.
        if (!m_copy) {
            m_copy = std::make_unique<H264Copy>(this);
            m_stream.addUnitSink(m_copy.get());
        }
        return true;
    }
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
    // One slot serves both files: once either has failed, a later failure of the other is neither
    // logged nor signalled.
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
    // The output is opened only here, while sound() reads the flag at each block, so the flag must
    // be set beforehand.
    if (m_playAudio)
        m_sound.initOpenAL();
    m_stream.start(address, rtspPort);
}

void StreamSession::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_stream.stop();
    m_sound.stopSound();
    m_sound.cleanUpOpenAL();
    if (m_wav.isOpen() && !m_wav.close())
        saveFailedOnce(QStringLiteral("%1: %2").arg(m_wav.path(), m_wav.error()));
    // A file that saveUnit() closed after a failed write is skipped here; otherwise the close
    // itself may fail, hence the check after it.
    if (m_h264.isOpen()) {
        m_h264.close();
        if (m_h264.error() != QFileDevice::NoError)
            saveFailedOnce(QStringLiteral("%1: %2").arg(m_h264.fileName(), m_h264.errorString()));
    }
}

StreamSession::Counters StreamSession::counters() const
{
    const LiveStream::Counters& s = m_stream.counters();
    const PictureAssembler& a = m_stream.assembler();
    Counters c;
    c.videoPackets = s.videoPackets;
    c.audioPackets = s.audioPackets;
    c.picturesDecoded = s.picturesDecoded;
    c.picturesDropped = s.picturesNotDecoded + a.picturesDropped;
    c.videoPacketsLost = a.packetsLost;
    c.audioFramesDecoded = s.audioFramesDecoded;
    c.audioPacketsLost = s.audioPacketsLost;
    c.bytesReceived = s.bytesReceived;
    c.restarts = m_stream.stallWatch().restarts();
    if (!m_delaysMs.empty()) {
        // Sorts a copy, as m_delaysMs keeps arrival order. With 200 delays the median is element
        // 100 and the 99th percentile element 198; with none, both stay -1.
        std::vector<double> d = m_delaysMs;
        std::sort(d.begin(), d.end());
        c.delayMedianMs = d[d.size() / 2];
        c.delayP99Ms = d[std::min(d.size() - 1, d.size() * 99 / 100)];
    }
    return c;
}

StreamFigures::Snapshot StreamSession::lastSecond() const { return m_stream.snapshot(); }

void StreamSession::picture(const QImage& image)
{
    // Without a window a decoded picture counts as shown.
    m_stream.pictureShown();
    const qint64 lastPacketNs = m_stream.pictureLastPacketNs();
    if (lastPacketNs > 0)
        m_delaysMs.push_back(double(streamClockNs() - lastPacketNs) / 1e6);
    emit pictureDecoded(image);
}

void StreamSession::sound(const QByteArray& pcm)
{
    if (m_wav.isOpen() && !m_wav.failed()) {
        // Rate and channels are taken from the stream until the file holds data.
        if (m_wav.dataBytes() == 0)
            m_wav.setFormat(m_stream.soundRate(), m_stream.soundChannels());
        if (!m_wav.write(pcm))
            saveFailedOnce(QStringLiteral("%1: %2").arg(m_wav.path(), m_wav.error()));
    }
    if (m_playAudio)
        m_sound.openAudioFromQueue(pcm.constData(), static_cast<quint32>(pcm.size()));
    emit audioDecoded(pcm);
}

void StreamSession::saveUnit(const VideoUnit& unit)
{
    if (!m_h264.isOpen())
        return;
    // A short write counts as a failure too. The message is built before close(), which can reset
    // the file's error.
    if (m_h264.write(unit.annexB) != unit.annexB.size()) {
        saveFailedOnce(QStringLiteral("%1: %2").arg(m_h264.fileName(), m_h264.errorString()));
        m_h264.close();
    }
}
