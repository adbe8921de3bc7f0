#include "LiveStream.h"

#include "Log.h"

#include <algorithm>

namespace {
constexpr int kSeqModulo = 65536;

qint64 nowMs() { return streamClockNs() / 1'000'000; }
}

LiveStream::LiveStream(QObject* parent) : QObject(parent), m_client(std::make_unique<RtspClient>()), m_video(0, 0, 1, 1)
{
    m_client->delegate = this;
    m_assembler.keepUnits = true;
}

LiveStream::~LiveStream()
{
    stop();
    m_client->delegate = nullptr;
}

void LiveStream::beginStream()
{
    m_running = true;
    // Nothing of an earlier stream is completed or shown, and pictures
    // resume at this stream's own first whole key picture.
    m_assembler.reset();
    m_nextAudioSeq = 0;
    sinksStreamStarted();
}

void LiveStream::start(const QString& address, quint16 rtspPort, const QString& cameraIp)
{
    if (m_running)
        return;
    m_figures.clear();
    m_lastPicture = QImage();
    beginStream();
    m_client->remoteAddress = address;
    m_client->remotePort = rtspPort;
    m_client->url = address + QLatin1Char(':') + QString::number(rtspPort) + QStringLiteral("/live");
    m_client->setIP(RtspClient::ipFromDotted(cameraIp.isEmpty() ? address : cameraIp));
    m_client->start();
    m_stall.start(nowMs());
    RunLoopTimer::invalidateAndClear(m_healthTimer);
    QPointer<LiveStream> self(this);
    m_healthTimer = RunLoopTimer::schedule(
        kHealthSeconds, true, RunLoopTimer::DefaultMode,
        [self](RunLoopTimer*) {
            if (self)
                self->checkHealth();
        },
        {}, this);
}

void LiveStream::stop()
{
    RunLoopTimer::invalidateAndClear(m_healthTimer);
    if (!m_running)
        return;
    m_running = false;
    m_client->stop();
    m_assembler.reset();
    if (m_streamOpen)
        sinksStreamEnded();
}

void LiveStream::restart()
{
    Log::f("restartStalledStream: no whole picture, restart %d (next after %lld ms)", m_stall.restarts(),
           static_cast<long long>(StallWatch::waitAfter(m_stall.backoffStep())));
    beginStream();
    m_client->start();
}

void LiveStream::checkHealth()
{
    if (!m_running)
        return;
    // The hook first: a restart that is not allowed must not count.
    if ((!mayRestart || mayRestart()) && m_stall.restartDue(nowMs()))
        restart();
    if (onHealthCheck)
        onHealthCheck();
}

StreamFigures::Snapshot LiveStream::snapshot() const
{
    return m_figures.snapshot(streamClockNs(), m_assembler.packetsLost, m_assembler.picturesDropped,
                              m_stall.restarts());
}

void LiveStream::pictureShown() { m_figures.pictureShown(streamClockNs(), m_assembler.lastDecidedEndNs); }

void LiveStream::didReceiveRtp(const RtpPacket& packet)
{
    // Datagrams still in flight after a TEARDOWN would put a picture back
    // on a view that was just cleared.
    if (!m_running)
        return;
    if (packet.arrivalNs > 0)
        m_figures.packetReceived(packet.arrivalNs, packet.datagramSize);
    m_counters.bytesReceived += static_cast<quint64>(packet.datagramSize);
    if (packet.streamType == RtpPacket::kVideoKey || packet.streamType == RtpPacket::kVideo)
        handVideo(packet);
    else
        handAudio(packet);
}

void LiveStream::handVideo(const RtpPacket& packet)
{
    ++m_counters.videoPackets;
    QByteArray accessUnit;
    bool got = m_assembler.addPacket(packet, &accessUnit);
    // What arrived goes out before decoding: passing it on must not wait
    // for the decoder.
    if (m_assembler.hasUnits())
        sendVideoUnits(m_assembler.takeUnits());
    for (; got && m_running; got = m_assembler.takeSecond(&accessUnit)) {
        m_video.decodeFrame(accessUnit);
        const QImage image = m_video.isFrameReady() ? m_video.getDecodedFrame(0) : QImage();
        if (image.isNull()) {
            Log::write(QStringLiteral("didReceiveRtp  >>> conver image error"));
            ++m_counters.picturesNotDecoded;
            continue;
        }
        ++m_counters.picturesDecoded;
        // A whole picture, shown or not (a photo holds the view still): the
        // stream is alive.
        m_stall.pictureShown(nowMs());
        m_lastPicture = image;
        if (onPicture)
            onPicture(image);
    }
}

void LiveStream::handAudio(const RtpPacket& packet)
{
    ++m_counters.audioPackets;
    if (packet.seqNumber != m_nextAudioSeq) {
        Log::f("Audio-lost package(seq=%d, exp=%d)", packet.seqNumber, m_nextAudioSeq);
        m_counters.audioPacketsLost +=
            static_cast<quint64>((packet.seqNumber - m_nextAudioSeq + kSeqModulo) % kSeqModulo);
    }
    m_nextAudioSeq = (packet.seqNumber + 1) % kSeqModulo;
    if (!packet.hasPayload())
        return;
    AudioUnit unit;
    unit.adts = packet.payload;
    unit.rtpTime = packet.timeStamp;
    unit.arrivalNs = packet.arrivalNs;
    sendAudioUnit(unit);
    m_audio.decodeFrame(packet.payload);
    const QByteArray pcm = m_audio.getDecodedFrame();
    if (pcm.isEmpty())
        return;
    ++m_counters.audioFramesDecoded;
    if (onSound)
        onSound(pcm);
}

void LiveStream::addUnitSink(StreamUnitSink* sink)
{
    if (!sink)
        return;
    std::lock_guard lock(m_sinksLock);
    for (const SinkEntry& e : m_sinks) {
        if (e.sink == sink)
            return;
    }
    m_sinks.push_back({sink, false, false});
}

void LiveStream::removeUnitSink(StreamUnitSink* sink)
{
    std::lock_guard lock(m_sinksLock);
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; }),
                  m_sinks.end());
}

// The sinks are walked by a copy of their pointers: a sink may remove itself
// (or another) from its call, and one removed meanwhile is skipped.
void LiveStream::sendVideoUnits(std::vector<VideoUnit> units)
{
    std::lock_guard lock(m_sinksLock);
    if (m_sinks.empty())
        return;
    std::vector<StreamUnitSink*> targets;
    for (const SinkEntry& e : m_sinks)
        targets.push_back(e.sink);
    for (StreamUnitSink* sink : targets) {
        for (const VideoUnit& unit : units) {
            auto it = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; });
            if (it == m_sinks.end())
                break;
            if (!it->keySeen && !(unit.key && !unit.damaged))
                continue;
            if (!it->started) {
                it->started = true;
                sink->streamStarted();
            }
            it->keySeen = true;
            sink->videoUnit(unit);
        }
    }
}

void LiveStream::sendAudioUnit(const AudioUnit& unit)
{
    std::lock_guard lock(m_sinksLock);
    if (m_sinks.empty())
        return;
    std::vector<StreamUnitSink*> targets;
    for (const SinkEntry& e : m_sinks) {
        if (e.keySeen)
            targets.push_back(e.sink);
    }
    for (StreamUnitSink* sink : targets) {
        auto it = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; });
        if (it != m_sinks.end())
            sink->audioUnit(unit);
    }
}

void LiveStream::sinksStreamStarted()
{
    std::lock_guard lock(m_sinksLock);
    m_streamOpen = true;
    std::vector<StreamUnitSink*> targets;
    for (SinkEntry& e : m_sinks) {
        e.started = true;
        e.keySeen = false;
        targets.push_back(e.sink);
    }
    for (StreamUnitSink* sink : targets) {
        if (std::any_of(m_sinks.begin(), m_sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; }))
            sink->streamStarted();
    }
}

void LiveStream::sinksStreamEnded()
{
    std::lock_guard lock(m_sinksLock);
    m_streamOpen = false;
    std::vector<StreamUnitSink*> targets;
    for (SinkEntry& e : m_sinks) {
        if (e.started)
            targets.push_back(e.sink);
        e.started = false;
        e.keySeen = false;
    }
    for (StreamUnitSink* sink : targets) {
        if (std::any_of(m_sinks.begin(), m_sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; }))
            sink->streamEnded();
    }
}
