#pragma once
#include "PictureAssembler.h"
#include "RtspClient.h"
#include "RtspDelegate.h"
#include "RunLoopTimer.h"
#include "StallWatch.h"
#include "StreamFigures.h"
#include "StreamUnits.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The camera's live stream, once for every user (the View page, the
// command-line tool, benchmarks): the RTSP session, picture assembly under
// the drop rules, both decoders, the figures of the last second and the
// restart of a stream that stalled. It hands out whole decoded pictures and
// blocks of decoded sound through the hooks below, and what arrived, as it
// came, to any number of unit sinks.
//
// The RTSP client reads its datagrams, assembles pictures and calls the unit
// sinks on the thread that calls start() (the owner's). Decoding runs on a
// thread of the stream's own, so that the owner's thread (the window's main
// thread) only reads datagrams and shows pictures: a whole picture goes to
// the decoding thread at once, and the decoded picture comes back to the
// owner's thread in one queued call, where the hooks are called; only
// onSound may be called on the decoding thread (soundOnDecodingThread).
class LiveStream final : public QObject, public RtspDelegate {
    Q_OBJECT
public:
    static constexpr double kHealthSeconds = 0.5;

    explicit LiveStream(QObject* parent = nullptr);
    ~LiveStream() override;

    // ---- hooks, set before start() ----
    // Asked before a stalled stream is restarted (the View page restarts
    // only while its camera still answers); unset: always.
    std::function<bool()> mayRestart;
    // Each whole decoded picture (QImage::Format_RGB32); the owner shows it
    // (and then calls pictureShown()) or not.
    std::function<void(const QImage&)> onPicture;
    // Each block of decoded sound: interleaved signed 16-bit at soundRate()
    // and soundChannels().
    std::function<void(const QByteArray&)> onSound;
    // When set, onSound is called on the decoding thread, as soon as the
    // sound is decoded, and must be safe there; it is never called once
    // stop() or a restart has begun. Otherwise on the owner's thread.
    bool soundOnDecodingThread = false;
    // After each health check (twice a second while running).
    std::function<void()> onHealthCheck;

    // Streams from the camera at address (RTSP on rtspPort); datagrams are
    // accepted from cameraIp (default: address).
    void start(const QString& address, quint16 rtspPort, const QString& cameraIp = {});
    // TEARDOWN; nothing is handed out after it returns.
    void stop();
    // Waits until everything handed to the decoding thread is decoded, then
    // hands out what is ready on this thread at once (tests that feed
    // packets by hand, to see at which packet a picture was whole).
    void finishDecoding();
    bool isRunning() const { return m_running; }
    // A new stream without asking the camera: start() and restarts begin
    // with it; tests and benchmarks that feed packets by hand call it alone.
    void beginStream();
    // The stalled-stream restart: the client's start sends the old session's
    // TEARDOWN and sets up a new one.
    void restart();
    // One health check now: a stall restarts the stream if mayRestart allows.
    void checkHealth();

    void didReceiveRtp(const RtpPacket& packet) override;
    // The owner put the picture last handed out on the screen (the figures'
    // "shown" and their delay).
    void pictureShown();
    // For the picture last handed out: when its last packet arrived, and
    // when it was handed to the decoding thread (streamClockNs; 0 unknown).
    qint64 pictureLastPacketNs() const { return m_pictureEndNs; }
    qint64 pictureDecidedNs() const { return m_pictureDecidedNs; }

    // Outputs that keep or pass on the camera's H.264 and AAC. Safe from any
    // thread; a removed sink is never called after removeUnitSink returns
    // (it may wait for a call under way). Each sink gets streamStarted() at
    // every start and restart, streamEnded() at stop, and its units from
    // the stream's next whole key picture on; one added while the stream
    // runs gets streamStarted() just before its first unit.
    void addUnitSink(StreamUnitSink* sink);
    void removeUnitSink(StreamUnitSink* sink);

    // ---- state for owners, tests and benchmarks ----
    RtspClient& client() { return *m_client; }
    PictureAssembler& assembler() { return m_assembler; }
    const PictureAssembler& assembler() const { return m_assembler; }
    // The sound's format as last decoded (0 before the first block).
    int soundRate() const { return m_soundRate.load(); }
    int soundChannels() const { return m_soundChannels.load(); }
    StallWatch& stallWatch() { return m_stall; }
    const StallWatch& stallWatch() const { return m_stall; }
    StreamFigures& figures() { return m_figures; }
    // The last second at this moment.
    StreamFigures::Snapshot snapshot() const;
    // The last picture handed out (null before the first of a start).
    QImage lastPicture() const { return m_lastPicture; }
    // Running: the health check's timer (tests fire it); otherwise null.
    RunLoopTimer* healthTimer() const { return m_healthTimer; }
    int nextAudioSeq() const { return m_nextAudioSeq; }
    void setNextAudioSeq(int seq) { m_nextAudioSeq = seq; }

    struct Counters {
        quint64 videoPackets = 0;
        quint64 audioPackets = 0;
        quint64 picturesDecoded = 0;
        quint64 picturesNotDecoded = 0;   // passed the drop rules, decoded to nothing
        quint64 audioFramesDecoded = 0;
        quint64 audioPacketsLost = 0;
        quint64 bytesReceived = 0;   // RTP datagrams, both tracks
    };
    Counters counters() const;

private:
    class Decoding;
    friend class Decoding;
    struct SinkEntry {
        StreamUnitSink* sink = nullptr;
        bool started = false;   // streamStarted() delivered for this stream, no streamEnded() yet
        bool keySeen = false;   // units flow from its first key picture
    };
    void handVideo(const RtpPacket& packet);
    void handAudio(const RtpPacket& packet);
    void sendVideoUnits(std::vector<VideoUnit> units);
    void sendAudioUnit(const AudioUnit& unit);
    void sinksStreamStarted();
    void sinksStreamEnded();
    // On the owner's thread: what the decoding thread has ready.
    void deliverDecoded();

    // The client first: its datagrams must not reach a half-destroyed stream.
    std::unique_ptr<RtspClient> m_client;
    PictureAssembler m_assembler;
    StreamFigures m_figures;
    StallWatch m_stall;
    QPointer<RunLoopTimer> m_healthTimer;
    QImage m_lastPicture;
    qint64 m_pictureEndNs = 0;
    qint64 m_pictureDecidedNs = 0;
    Counters m_counters;   // audioFramesDecoded: see m_audioFramesDecoded
    std::atomic<quint64> m_audioFramesDecoded{0};
    std::atomic<int> m_soundRate{0};
    std::atomic<int> m_soundChannels{0};
    int m_nextAudioSeq = 0;
    bool m_running = false;

    // Held while a sink is called, so that removal waits for a call under
    // way; recursive, so that a sink may remove itself from its own call.
    std::recursive_mutex m_sinksLock;
    std::vector<SinkEntry> m_sinks;
    std::atomic<bool> m_hasSinks{false};
    bool m_streamOpen = false;   // between a stream's start and its end (sinks' view)

    // Last: its thread must end before anything it hands to goes away.
    std::unique_ptr<Decoding> m_decoding;
};
