#pragma once
#include "StreamUnits.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Keeps the camera's H.264 and AAC in a file as they came, without
// re-encoding: fragmented MP4 (.mp4, .m4v, .mov), so that a file cut short
// by a crash plays up to its last fragment, or Matroska (.mkv), by the
// name's extension. Times come from the RTP timestamps; the sound is placed
// against the picture by arrival, since the two clocks start at unrelated
// values. The file starts at the first key picture, and lost packets do
// not end it.
//
// The sink side only queues; a worker thread of its own writes. While
// recording the file is "NAME.part"; stop() completes it and renames it to
// NAME. A write failure (a full disk, a size limit) or a queue the disk
// cannot empty fast enough ends the recording with the path and the reason;
// what was written up to then is kept under NAME.
class StreamRecorder final : public StreamUnitSink {
public:
    // What may wait for the disk before the recording gives up.
    static constexpr qsizetype kQueueLimitBytes = 8 * 1024 * 1024;
    // The worker writes what arrived in batches of this long at most.
    static constexpr int kBatchMs = 100;
    // Without sound this long after the first key picture, the file gets
    // the picture only.
    static constexpr qint64 kWaitForSoundNs = 1'500'000'000;

    enum class Container { Mp4, Matroska };
    // The container for a file name; false with a message for any other
    // extension.
    static bool containerFor(const QString& path, Container* container, QString* error);
    static QString partPath(const QString& path) { return path + QStringLiteral(".part"); }

    StreamRecorder();
    ~StreamRecorder() override;   // stops
    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    // Creates NAME.part (never an existing one). An existing NAME is refused
    // unless replaceExisting (the user confirmed it); then it is replaced
    // only when the recording completes. False with the reason.
    bool start(const QString& path, bool replaceExisting, QString* error);
    // Writes what is queued, completes the file and renames it. Blocks until
    // done. False with "path: reason" when the recording had failed or the
    // end could not be written. Does nothing when not started.
    bool stop(QString* error = nullptr);

    bool isRecording() const { return m_recording.load(); }
    QString path() const { return m_path; }
    qint64 bytesWritten() const { return m_bytes.load(); }
    // Time span of what was written so far.
    qint64 durationMs() const { return m_durationMs.load(); }
    // "path: reason" once failed; empty otherwise.
    QString failure() const;
    // Called once, on the worker thread, when the recording fails.
    std::function<void(const QString& failure)> onFailed;

    // For tests: every write from the next one on fails with this errno
    // (0: none), as a full disk would.
    void injectWriteError(int error) { m_injectedError.store(error); }
    // For tests: every write takes this long, as a slow disk would.
    void injectWriteDelay(int ms) { m_injectedDelayMs.store(ms); }

    void streamStarted() override;
    void videoUnit(const VideoUnit& unit) override;
    void audioUnit(const AudioUnit& unit) override;
    void streamEnded() override {}

private:
    struct Item {
        enum Kind { Start, Video, Audio } kind = Start;
        VideoUnit video;
        AudioUnit audio;
    };
    class Muxer;
    void enqueue(Item&& item, qsizetype bytes);
    void run();
    void fail(const QString& reason);

    QString m_path;
    bool m_replace = false;
    std::unique_ptr<Muxer> m_muxer;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_stopping = false;
    QString m_failure;

    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_failed{false};
    std::atomic<qint64> m_bytes{0};
    std::atomic<qint64> m_durationMs{0};
    std::atomic<int> m_injectedError{0};
    std::atomic<int> m_injectedDelayMs{0};
    std::thread m_worker;
};
