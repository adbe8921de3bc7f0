/*
 * Ties each FFmpeg object to its own release call through a unique_ptr, so leaving a scope, reset
 * or a move assignment frees it once. A null pointer never reaches a deleter. Buffer is for memory
 * from FFmpeg's own allocator, not from new.
 */
#pragma once
// Owning pointers for the FFmpeg objects of the decoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <memory>

namespace ffptr {
struct CodecContextDeleter {
    // The call nulls the pointer it is given, here just the deleter's copy.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct AvFreeDeleter {
    void operator()(uint8_t* p) const { av_free(p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using Buffer = std::unique_ptr<uint8_t, AvFreeDeleter>;
}
