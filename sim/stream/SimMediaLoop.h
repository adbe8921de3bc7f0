#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// A few seconds of live picture and sound, encoded once and packetized into
// RTP payloads (without the 12-byte RTP header), so that serving a session
// only copies bytes.
struct SimMediaLoop {
    static constexpr int kWidth = 432;
    static constexpr int kHeight = 240;
    static constexpr int kFps = 30;
    static constexpr int kVideoFrames = 90;   // 3 s, key picture every 30
    static constexpr int kSampleRate = 48000;
    static constexpr int kAudioFrameSamples = 1024;
    // 141 frames of 1024 samples hold a whole number of 1 kHz periods, so the
    // tone loops without a phase jump.
    static constexpr int kAudioFrames = 141;
    static constexpr int kToneHz = 1000;

    struct VideoFrame {
        std::vector<QByteArray> payloads;   // the last one carries the marker bit
        bool key = false;
    };
    std::vector<VideoFrame> video;
    std::vector<QByteArray> audio;            // AU-headers-length, AU header, raw AAC frame
    std::vector<QByteArray> rawAudioFrames;   // the same frames without the AU header
    QByteArray sps, pps;
    QByteArray audioConfig;   // AudioSpecificConfig
    // The whole video loop as an H.264 byte stream (for benchmarks and tools).
    QByteArray annexB;

    // Encodes the loop; the picture shows a moving pattern and the name.
    // Null when an encoder is missing.
    static std::shared_ptr<const SimMediaLoop> encode(const QString& cameraName, int mtu = 1400, int width = kWidth,
                                                      int height = kHeight, int frames = kVideoFrames);

    // Splits an Annex-B byte stream into NAL units (without start codes).
    static std::vector<QByteArray> splitAnnexB(const QByteArray& stream);
    // RTP payloads for one NAL unit: itself, or FU-A fragments of at most mtu bytes.
    static std::vector<QByteArray> packetizeNal(const QByteArray& nal, int mtu);
};
