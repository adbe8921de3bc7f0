#pragma once
#include "DaxopenALsound.h"
#include "LiveStream.h"
#include "WavFileWriter.h"

#include <QFile>
#include <QImage>
#include <QObject>
#include <vector>

// The live stream for a tool without a window: a LiveStream whose pictures
// count as shown when decoded, with, if asked, the sound output, a copy of
// the H.264 byte stream and a WAV file of the decoded sound. For the
// command-line tool and tests. Runs on the thread that calls start().
class StreamSession final : public QObject {
    Q_OBJECT
public:
    explicit StreamSession(QObject* parent = nullptr);
    ~StreamSession() override;

    // Before start(): optional outputs, created here so that a path that
    // cannot be written fails before any streaming. False with *error (the
    // reason) when the file cannot be made.
    bool setSaveH264(const QString& path, QString* error = nullptr);
    bool setSaveWav(const QString& path, QString* error = nullptr);
    void setPlayAudio(bool on) { m_playAudio = on; }

    // Starts streaming from the camera at address (RTSP on rtspPort).
    void start(const QString& address, quint16 rtspPort = 554);
    void stop();

    struct Counters {
        quint64 videoPackets = 0;
        quint64 audioPackets = 0;
        quint64 picturesDecoded = 0;
        quint64 picturesDropped = 0;   // damaged or skipped, or decoded to nothing
        quint64 videoPacketsLost = 0;
        quint64 audioFramesDecoded = 0;
        quint64 audioPacketsLost = 0;
        quint64 bytesReceived = 0;   // RTP datagrams, both tracks
        int restarts = 0;            // stalled-stream restarts
        double delayMedianMs = -1;   // a picture's last packet -> decoded, all pictures (-1: none)
        double delayP99Ms = -1;
    };
    Counters counters() const;
    // The last second, as the View page's figures show it.
    StreamFigures::Snapshot lastSecond() const;
    QImage lastPicture() const { return m_stream.lastPicture(); }
    // The first write failure of a saved file ("path: reason"); empty while
    // all is well. After it that file gets nothing more.
    QString saveError() const { return m_saveError; }
    RtspClient& client() { return m_stream.client(); }
    LiveStream& stream() { return m_stream; }
    DaxopenALsound& sound() { return m_sound; }

signals:
    void pictureDecoded(const QImage& picture);
    void audioDecoded(const QByteArray& pcm);
    // Once, at the first write failure of a saved file.
    void saveFailed(const QString& error);

private:
    void saveFailedOnce(const QString& error);
    void picture(const QImage& image);
    void sound(const QByteArray& pcm);
    void saveUnit(const VideoUnit& unit);

    // Sound last: it may still be playing what the decoder produced.
    DaxopenALsound m_sound;
    QFile m_h264;
    WavFileWriter m_wav;
    QString m_saveError;
    // The stream's H.264, as it came, into m_h264.
    class H264Copy;
    std::unique_ptr<H264Copy> m_copy;
    std::vector<double> m_delaysMs;
    bool m_playAudio = false;
    bool m_running = false;
    LiveStream m_stream;   // first to go: nothing reaches the outputs then
};
