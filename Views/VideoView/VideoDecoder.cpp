#include "VideoDecoder.h"

#include "Log.h"

#include <cstdio>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

void VideoDecoder::staticInitialize() {}

VideoDecoder::VideoDecoder(int, int, int width, int height, const QByteArray& privateData)
{
    codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        std::printf("FFMPEG codec not found %s,%d\n", __FILE__, __LINE__);
        std::fflush(stdout);
        return;
    }
    codecCtx.reset(avcodec_alloc_context3(codec));
    codecCtx->width = width;
    codecCtx->height = height;
    // One picture out per access unit in: no frame threading, no reorder wait.
    codecCtx->thread_count = 1;
    codecCtx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (!privateData.isEmpty()) {
        codecCtx->extradata = static_cast<uint8_t*>(av_mallocz(privateData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (codecCtx->extradata) {
            memcpy(codecCtx->extradata, privateData.constData(), privateData.size());
            codecCtx->extradata_size = static_cast<int>(privateData.size());
        }
    }
    if (avcodec_open2(codecCtx.get(), codec, nullptr) < 0)
        Log::write(QStringLiteral("Failed to initialize decoder"));
    srcFrame.reset(av_frame_alloc());
    m_received.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
}

// The context frees its extra data itself; member order frees the scaler and
// buffers after the context that fed them.
VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::decodeFrame(const QByteArray& accessUnit)
{
    decodeFrame(reinterpret_cast<const uint8_t*>(accessUnit.constData()), static_cast<int>(accessUnit.size()));
}

void VideoDecoder::decodeFrame(const uint8_t* data, int size)
{
    frameReady = false;
    if (!codecCtx || !avcodec_is_open(codecCtx.get()) || size <= 0)
        return;
    // The decoder may read up to the padding size past the end.
    QByteArray padded(size + AV_INPUT_BUFFER_PADDING_SIZE, '\0');
    memcpy(padded.data(), data, static_cast<size_t>(size));
    AVPacket* pkt = m_packet.get();
    av_packet_unref(pkt);
    pkt->data = reinterpret_cast<uint8_t*>(padded.data());
    pkt->size = size;

    int rc = avcodec_send_packet(codecCtx.get(), pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
        Log::f("VideoDecoder: decoding failed (%d)", rc);
        return;
    }
    bool gotPicture = false;
    for (;;) {
        // Keep the newest picture; with low delay there is at most one.
        // Received into a scratch frame: a call that finds nothing clears it.
        rc = avcodec_receive_frame(codecCtx.get(), m_received.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            Log::f("VideoDecoder: decoding failed (%d)", rc);
            gotPicture = false;
            break;
        }
        av_frame_unref(srcFrame.get());
        av_frame_move_ref(srcFrame.get(), m_received.get());
        gotPicture = true;
    }
    if (!outputInit || (gotPicture && (srcFrame->width != m_outWidth || srcFrame->height != m_outHeight ||
                                       srcFrame->format != m_outFormat)))
        setUpOutput();
    if (gotPicture && outputInit)
        frameReady = true;
}

namespace {
// The scaler's vector code writes whole blocks: rows start 64-byte aligned
// and the buffer has slack after the last row, or an odd width would have it
// write past the end.
constexpr int kRowAlign = 64;

int rowBytes(int width) { return (width * 4 + kRowAlign - 1) / kRowAlign * kRowAlign; }

// Picture buffers used again once their image is dropped (on whichever
// thread): a fresh buffer each picture would be new pages the kernel has to
// hand over and clear, a tenth of a millisecond at 432x240. Buffers of
// another size are freed; a few are kept, enough for the pictures between
// the decoder and the screen.
class PictureBuffers {
public:
    static PictureBuffers& instance()
    {
        static auto* pool = new PictureBuffers;   // never destroyed: images may outlive everything
        return *pool;
    }

    uint8_t* take(size_t size)
    {
        {
            std::lock_guard l(m_lock);
            if (size == m_size && !m_free.empty()) {
                uint8_t* b = m_free.back();
                m_free.pop_back();
                return b;
            }
        }
        return static_cast<uint8_t*>(av_malloc(size + AV_INPUT_BUFFER_PADDING_SIZE));
    }

    void give(uint8_t* b, size_t size)
    {
        {
            std::lock_guard l(m_lock);
            if (size != m_size) {
                for (uint8_t* f : m_free)
                    av_free(f);
                m_free.clear();
                m_size = size;
            }
            if (m_free.size() < kKept) {
                m_free.push_back(b);
                return;
            }
        }
        av_free(b);
    }

private:
    static constexpr size_t kKept = 4;
    std::mutex m_lock;
    std::vector<uint8_t*> m_free;
    size_t m_size = 0;
};

struct PictureBuffer {
    uint8_t* data;
    size_t size;
};
}

bool VideoDecoder::setUpOutput()
{
    const int w = codecCtx->width;
    const int h = codecCtx->height;
    const AVPixelFormat fmt = codecCtx->pix_fmt;
    if (w < 1 || h < 1 || fmt == AV_PIX_FMT_NONE) {
        Log::write(QStringLiteral("Could not get video output dimensions"));
        return false;
    }
    if (outputInit)
        Log::f("VideoDecoder: picture changed to %dx%d, output set up again", w, h);
    outputInit = false;
    Log::f("fillSize = %d", rowBytes(w) * h);
    // AV_PIX_FMT_RGB32 is 0xAARRGGBB in the machine's byte order, as
    // QImage::Format_RGB32; the scaler sets alpha to 0xff for a picture
    // without one.
    convertCtx.reset(sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!convertCtx)
        return false;
    m_outWidth = w;
    m_outHeight = h;
    m_outFormat = fmt;
    outputInit = true;
    return true;
}

QImage VideoDecoder::getDecodedFrame(int)
{
    if (!frameReady || !outputInit)
        return {};
    if (srcFrame->width != m_outWidth || srcFrame->height != m_outHeight || srcFrame->format != m_outFormat)
        return {};
    const int stride = rowBytes(m_outWidth);
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(m_outHeight);
    auto* buf = new PictureBuffer{PictureBuffers::instance().take(size), size};
    if (!buf->data) {
        delete buf;
        return {};
    }
    auto release = [](void* p) {
        auto* b = static_cast<PictureBuffer*>(p);
        PictureBuffers::instance().give(b->data, b->size);
        delete b;
    };
    uint8_t* dst[4] = {buf->data, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(convertCtx.get(), srcFrame->data, srcFrame->linesize, 0, m_outHeight, dst, dstStride);
    if (rows <= 0) {
        release(buf);
        return {};
    }
    // The image owns the buffer from here on, whichever thread drops it last.
    return QImage(buf->data, m_outWidth, m_outHeight, stride, QImage::Format_RGB32, release, buf);
}
