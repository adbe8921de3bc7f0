/*
 * Decodes one packet at a time with FFmpeg and keeps the result as 16-bit samples in one fixed
 * buffer. decodeFrame() sends the packet, drains the decoder and passes each frame to convert(),
 * which updates the length, rate and channel count together. getDecodedFrame() copies that buffer,
 * so it must be read before the next decodeFrame() call, which starts by emptying it.
 */
#include "AudioDecoder.h"

#include "Log.h"

#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {
void printDecodeError()
{
    std::printf("Error while decoding\n");
    std::fflush(stdout);
}
}

AudioDecoder::AudioDecoder() : outputBuf(kOutputBufferBytes)
{
    codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) {
        std::printf("FFMPEG codec not found %s,%d\n", __FILE__, __LINE__);
        std::fflush(stdout);
        // codecCtx stays null here, which makes isUsable() false and decodeFrame() return at once
        // with no output.
        return;
    }
    codecCtx.reset(avcodec_alloc_context3(codec));
    if (avcodec_open2(codecCtx.get(), codec, nullptr) < 0)
        Log::write(QStringLiteral("Failed to initialize decoder"));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::decodeFrame(const QByteArray& adtsFrames)
{
    outputBufLen = 0;
    if (!codecCtx || !avcodec_is_open(codecCtx.get()) || adtsFrames.isEmpty())
        return;
    // FFmpeg may read a little past the end of a packet, so the data is copied in front of zeroed
    // padding.
    QByteArray padded(adtsFrames.size() + AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    memcpy(padded.data(), adtsFrames.constData(), static_cast<size_t>(adtsFrames.size()));
    AVPacket* pkt = m_packet.get();
    av_packet_unref(pkt);
    // The packet borrows padded without a reference count, so avcodec_send_packet() copies what it
    // has to keep and padded may go out of scope afterwards.
    pkt->data = reinterpret_cast<uint8_t*>(padded.data());
    pkt->size = static_cast<int>(adtsFrames.size());
    // The decoder walks the packet frame by frame; each frame's samples
    // overwrite the previous ones, so the last frame's remain.
    int rc = avcodec_send_packet(codecCtx.get(), pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    if (rc < 0) {
        printDecodeError();
        // A packet the decoder could not take leaves its queued frames to read.
    }
    for (;;) {
        rc = avcodec_receive_frame(codecCtx.get(), m_frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            printDecodeError();
            break;
        }
        convert(m_frame.get());
        av_frame_unref(m_frame.get());
    }
}

bool AudioDecoder::convert(const AVFrame* f)
{
    const int ch = f->ch_layout.nb_channels;
    if (ch < 1 || f->sample_rate < 1 || f->nb_samples < 1)
        return false;
    if (!m_swr || f->format != m_swrFormat || f->sample_rate != m_swrRate || ch != m_swrChannels) {
        SwrContext* s = nullptr;
        AVChannelLayout layout = f->ch_layout;   // this FFmpeg takes it non-const
        // Layout and rate are the same on both sides, so only the sample format changes; nothing
        // is resampled or mixed.
        if (swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_S16, f->sample_rate, &layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(s) < 0) {
            swr_free(&s);
            m_swr.reset();
            return false;
        }
        m_swr.reset(s);
        m_swrFormat = f->format;
        m_swrRate = f->sample_rate;
        m_swrChannels = ch;
    }
    const int bytesPerSample = 2 * ch;
    // Counted per channel: stereo takes 4 bytes a sample, so 192000 / 4 = 48000, and a 1024-sample
    // frame fills 4096 bytes.
    const int capacity = kOfferedBytes / bytesPerSample;
    uint8_t* out[1] = {outputBuf.data()};
    const int n = swr_convert(m_swr.get(), out, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n < 0)
        return false;
    outputBufLen = n * bytesPerSample;
    m_channels = ch;
    m_rate = f->sample_rate;
    return true;
}

QByteArray AudioDecoder::getDecodedFrame() const
{
    return QByteArray(reinterpret_cast<const char*>(outputBuf.data()), outputBufLen);
}
