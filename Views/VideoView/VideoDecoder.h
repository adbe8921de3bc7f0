#pragma once
#include "FFmpegPtr.h"

#include <QByteArray>
#include <QImage>

// H.264 access units (Annex-B, start codes included) in, pictures out in
// QImage::Format_RGB32, the format the raster engine paints without a
// conversion. Used from one thread.
class VideoDecoder final {
public:
    // Once per process before the first decoder (nothing is left to register
    // with the FFmpeg in use; kept as the one start-up hook).
    static void staticInitialize();

    // codec and colorSpace are not used: the decoder is always H.264. width and
    // height are the initial size; privateData, if any, becomes the extra data.
    VideoDecoder(int codec, int colorSpace, int width, int height, const QByteArray& privateData = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    void decodeFrame(const QByteArray& accessUnit);
    void decodeFrame(const uint8_t* data, int size);
    bool isFrameReady() const { return frameReady; }
    // The last decoded picture, or a null image; each call converts into a
    // buffer of its own, so the image is handed out without a copy. unused is
    // not read.
    QImage getDecodedFrame(int unused = 0);

    bool isUsable() const { return codecCtx != nullptr; }
    bool isOutputInitialised() const { return outputInit; }
    int outputWidth() const { return m_outWidth; }
    int outputHeight() const { return m_outHeight; }

private:
    bool setUpOutput();

    const AVCodec* codec = nullptr;
    ffptr::CodecContext codecCtx;
    ffptr::Frame srcFrame;
    ffptr::Frame m_received;
    ffptr::Sws convertCtx;
    ffptr::Packet m_packet;
    bool outputInit = false;
    bool frameReady = false;
    // What the output was set up for; a picture of another size or format
    // sets it up again instead of being read past its planes.
    int m_outWidth = 0;
    int m_outHeight = 0;
    int m_outFormat = -1;
};
