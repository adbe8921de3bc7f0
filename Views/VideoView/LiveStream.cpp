#include "LiveStream.h"

#include "AudioDecoder.h"
#include "Log.h"
#include "VideoDecoder.h"

#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace {
constexpr int kSeqModulo = 65536;

qint64 nowMs() { return streamClockNs() / 1'000'000; }
}

// The decoders and the thread they run on. Work comes in as jobs in order
// (pictures and sound interleaved as they arrived) and goes back as results,
// fetched by one queued call to the owner's thread however many are ready.
// A stream's generation tells its work from an earlier stream's: stop and
// restart move it on, and whatever is still in flight is then dropped.
class LiveStream::Decoding {
public:
    struct Job {
        bool video = true;
        QByteArray data;
        qint64 endNs = 0;       // the picture's last packet arrived
        qint64 decidedNs = 0;   // handed over
        quint64 generation = 0;
    };
    struct Result {
        enum Kind { Picture, NoPicture, Sound } kind = Picture;
        QImage image;
        QByteArray pcm;
        qint64 endNs = 0;
        qint64 decidedNs = 0;
        quint64 generation = 0;
    };

    explicit Decoding(LiveStream* owner) : m_owner(owner), m_thread([this] { run(); }) {}

    ~Decoding()
    {
        {
            std::lock_guard l(lock);
            m_quit = true;
        }
        wake.notify_all();
        m_thread.join();
    }

    void add(Job job)
    {
        {
            std::lock_guard l(lock);
            job.generation = generation;
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Drops the work of the stream so far; after it returns, no result of
    // it is handed out and the sound hook is not called for it.
    void nextGeneration()
    {
        std::lock_guard l(lock);
        ++generation;
        jobs.clear();
        results.clear();
    }

    void waitIdle()
    {
        std::unique_lock l(lock);
        idle.wait(l, [this] { return jobs.empty() && !m_busy; });
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    std::vector<Result> results;
    quint64 generation = 0;
    bool deliveryQueued = false;

private:
    void run()
    {
        std::unique_lock l(lock);
        for (;;) {
            wake.wait(l, [this] { return m_quit || !jobs.empty(); });
            if (m_quit)
                return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            m_busy = true;
            l.unlock();
            Result r = decode(job);
            l.lock();
            m_busy = false;
            if (job.generation == generation)
                handOut(std::move(r));
            if (jobs.empty())
                idle.notify_all();
        }
    }

    Result decode(const Job& job)
    {
        Result r;
        r.generation = job.generation;
        r.endNs = job.endNs;
        r.decidedNs = job.decidedNs;
        if (job.video) {
            m_video.decodeFrame(job.data);
            r.image = m_video.isFrameReady() ? m_video.getDecodedFrame(0) : QImage();
            r.kind = r.image.isNull() ? Result::NoPicture : Result::Picture;
            return r;
        }
        m_audio.decodeFrame(job.data);
        r.kind = Result::Sound;
        r.pcm = m_audio.getDecodedFrame();
        if (!r.pcm.isEmpty()) {
            m_owner->m_soundRate.store(m_audio.sampleRate());
            m_owner->m_soundChannels.store(m_audio.channels());
        }
        return r;
    }

    // Called with the lock held, for the current generation only.
    void handOut(Result r)
    {
        if (r.kind == Result::Sound) {
            if (r.pcm.isEmpty())
                return;
            m_owner->m_audioFramesDecoded.fetch_add(1);
            if (m_owner->soundOnDecodingThread) {
                // Under the lock: stop() cannot pass nextGeneration() while
                // the hook runs, so the hook is never called after it.
                if (m_owner->onSound)
                    m_owner->onSound(r.pcm);
                return;
            }
        }
        results.push_back(std::move(r));
        if (deliveryQueued)
            return;   // the queued call takes this one too
        deliveryQueued = true;
        QMetaObject::invokeMethod(
            m_owner, [o = m_owner] { o->deliverDecoded(); }, Qt::QueuedConnection);
    }

    LiveStream* m_owner;
    VideoDecoder m_video{0, 0, 1, 1};
    AudioDecoder m_audio;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;   // last: started once everything above is made
};

LiveStream::LiveStream(QObject* parent)
    : QObject(parent), m_client(std::make_unique<RtspClient>()), m_decoding(std::make_unique<Decoding>(this))
{
    m_client->delegate = this;
}

LiveStream::~LiveStream()
{
    stop();
    m_client->delegate = nullptr;
}

LiveStream::Counters LiveStream::counters() const
{
    Counters c = m_counters;
    c.audioFramesDecoded = m_audioFramesDecoded.load();
    return c;
}

void LiveStream::beginStream()
{
    m_running = true;
    m_decoding->nextGeneration();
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
    m_decoding->nextGeneration();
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

void LiveStream::pictureShown() { m_figures.pictureShown(streamClockNs(), m_pictureEndNs); }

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
    // Copies of what arrived only while someone takes them.
    m_assembler.keepUnits = m_hasSinks.load(std::memory_order_relaxed);
    QByteArray accessUnit;
    bool got = m_assembler.addPacket(packet, &accessUnit);
    // What arrived goes out before decoding: passing it on must not wait
    // for the decoder.
    if (m_assembler.hasUnits())
        sendVideoUnits(m_assembler.takeUnits());
    for (; got && m_running; got = m_assembler.takeSecond(&accessUnit)) {
        Decoding::Job job;
        job.data = accessUnit;
        job.endNs = m_assembler.lastDecidedEndNs;
        job.decidedNs = streamClockNs();
        m_decoding->add(std::move(job));
    }
}

void LiveStream::finishDecoding()
{
    m_decoding->waitIdle();
    deliverDecoded();
}

void LiveStream::deliverDecoded()
{
    std::vector<Decoding::Result> ready;
    quint64 generation = 0;
    {
        std::lock_guard l(m_decoding->lock);
        ready.swap(m_decoding->results);
        m_decoding->deliveryQueued = false;
        generation = m_decoding->generation;
    }
    for (Decoding::Result& r : ready) {
        // A hook may stop or restart the stream: the rest is then stale.
        if (!m_running || r.generation != generation)
            return;
        switch (r.kind) {
        case Decoding::Result::NoPicture:
            Log::write(QStringLiteral("didReceiveRtp  >>> conver image error"));
            ++m_counters.picturesNotDecoded;
            break;
        case Decoding::Result::Picture:
            ++m_counters.picturesDecoded;
            // A whole picture, shown or not (a photo holds the view still):
            // the stream is alive.
            m_stall.pictureShown(nowMs());
            m_lastPicture = r.image;
            m_pictureEndNs = r.endNs;
            m_pictureDecidedNs = r.decidedNs;
            if (onPicture)
                onPicture(r.image);
            break;
        case Decoding::Result::Sound:
            if (onSound)
                onSound(r.pcm);
            break;
        }
        std::lock_guard l(m_decoding->lock);
        generation = m_decoding->generation;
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
    if (m_hasSinks.load(std::memory_order_relaxed)) {
        AudioUnit unit;
        unit.adts = packet.payload;
        unit.rtpTime = packet.timeStamp;
        unit.arrivalNs = packet.arrivalNs;
        sendAudioUnit(unit);
    }
    Decoding::Job job;
    job.video = false;
    job.data = packet.payload;
    m_decoding->add(std::move(job));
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
    m_hasSinks = true;
}

void LiveStream::removeUnitSink(StreamUnitSink* sink)
{
    std::lock_guard lock(m_sinksLock);
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; }),
                  m_sinks.end());
    m_hasSinks = !m_sinks.empty();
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
