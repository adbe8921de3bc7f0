#pragma once
#include "FFmpegPtr.h"

#include <QByteArray>
#include <vector>

// AAC frames behind ADTS headers in, interleaved signed 16-bit PCM out. The
// rate, channel count and profile come from each frame's ADTS header. Used
// from one thread; getDecodedFrame() hands out a copy.
class AudioDecoder final {
public:
    static constexpr int kOutputBufferBytes = 384000;
    static constexpr int kOfferedBytes = 192000;   // capacity offered per frame

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // One or more ADTS frames; only the last frame's samples are kept.
    void decodeFrame(const QByteArray& adtsFrames);
    QByteArray getDecodedFrame() const;

    bool isUsable() const { return codecCtx != nullptr; }
    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }

private:
    bool convert(const AVFrame* frame);

    const AVCodec* codec = nullptr;
    ffptr::CodecContext codecCtx;
    ffptr::Frame m_frame;
    ffptr::Packet m_packet;
    ffptr::Swr m_swr;
    std::vector<uint8_t> outputBuf;
    int outputBufLen = 0;
    // The converter's input; set up again when a frame differs.
    int m_swrFormat = -1;
    int m_swrRate = 0;
    int m_swrChannels = 0;
    int m_channels = 0;
    int m_rate = 0;
};
