/*
 * Draws a moving test picture and a sine tone, encodes both with FFmpeg and cuts the result into
 * RTP payloads held in memory. encode() looks in a process-wide cache first, then has
 * encodeVideo() and encodeAudio() fill one SimMediaLoop in turn; a failure in either yields null.
 * Video runs from drawPicture() through the colour converter and the encoder to splitAnnexB() and
 * packetizeNal(); audio runs from computed samples through the AAC encoder to payloads with an AU
 * header in front.
 */
#include "SimMediaLoop.h"

#include "FFmpegPtr.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {
// The decoders' owning pointers serve the encoders too.
using CodecCtxPtr = ffptr::CodecContext;
using FramePtr = ffptr::Frame;
using PacketPtr = ffptr::Packet;

bool canDrawText()
{
    // Fonts need a GUI application object; a console-only host gets the
    // pattern without the name.
    auto* app = QCoreApplication::instance();
    // The test goes by class name through the meta-object, so a QApplication, which derives from
    // QGuiApplication, passes too. With no application object the answer is false.
    return app && app->inherits("QGuiApplication");
}

QImage drawPicture(int index, int width, int height, const QString& name, bool text)
{
    QImage img(width, height, QImage::Format_RGB888);
    QPainter p(&img);
    // Diagonal colour bars that move a few pixels per picture.
    const int band = 24;
    // Runs from 0 to 140 in steps of 4 and repeats after 36 pictures.
    const int shift = (index * 4) % (band * 6);
    static const QColor colours[6] = {QColor(200, 40, 40), QColor(230, 160, 30), QColor(220, 220, 40),
                                      QColor(40, 170, 60), QColor(40, 90, 200),  QColor(140, 50, 170)};
    // A bar leans right by the full height on its way down, so the first ones must start more than
    // a height left of the image. Otherwise the bottom left corner would keep the uninitialised
    // pixels of the new QImage.
    for (int x = -height - band * 6; x < width + band * 6; x += band) {
        // The remainder keeps the sign in C++, so 6 is added and the remainder taken again to land
        // in 0 to 5: x + shift = -384 gives -16, then -4, then 2.
        const int k = (((x + shift) / band) % 6 + 6) % 6;
        QPolygon poly;
        poly << QPoint(x + shift % band, 0) << QPoint(x + shift % band + band, 0)
             << QPoint(x + shift % band + band + height, height) << QPoint(x + shift % band + height, height);
        p.setPen(Qt::NoPen);
        p.setBrush(colours[k]);
        p.drawPolygon(poly);
    }
    // A ball that circles the middle.
    const double a = index * 2.0 * M_PI / 90.0;
    p.setBrush(Qt::white);
    // One turn takes 90 pictures, so with the default loop length the ball moves on smoothly where
    // the loop restarts.
    p.drawEllipse(QPointF(width / 2 + std::cos(a) * width / 3, height / 2 + std::sin(a) * height / 3), 14, 14);
    if (text) {
        p.fillRect(QRect(0, height - 40, width, 40), QColor(0, 0, 0, 170));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(8, height - 40, width - 16, 40), Qt::AlignVCenter | Qt::AlignLeft, name);
        p.drawText(QRect(8, height - 40, width - 16, 40), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("LIVE %1").arg(index % 30, 2, 10, QChar('0')));
    }
    // Painting must be over before the image is handed back, while p itself lives on to the end of
    // the function.
    p.end();
    return img;
}

bool encodeVideo(SimMediaLoop& loop, const QString& name, int mtu, int width, int height, int frames)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    CodecCtxPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, SimMediaLoop::kFps};
    ctx->framerate = AVRational{SimMediaLoop::kFps, 1};
    // With gop_size and keyint_min equal and scenecut off below, key pictures come at a fixed
    // distance of 30.
    ctx->gop_size = SimMediaLoop::kFps;
    ctx->keyint_min = SimMediaLoop::kFps;
    // Without B pictures the packets come out in display order, so collect() can append them to
    // loop.video as they arrive.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    ctx->bit_rate = width * height * 8;   // ~830 kbit/s at 432x240
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    // repeat-headers puts SPS and PPS into the stream at the key pictures. collect() reads them
    // from there, and a receiver that joins late gets them too.
    av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1:aud=0", 0);
    const int rc = avcodec_open2(ctx.get(), codec, &opts);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
    // whether or not the open succeeded.
    av_dict_free(&opts);
    if (rc < 0)
        return false;

    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    // Source and target have the same size: this converts colour and does not scale.
    ffptr::Sws sws(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr));
    PacketPtr pkt(av_packet_alloc());
    const bool text = canDrawText();

    // Takes every packet that is ready and stores it as one picture. avcodec_receive_packet ends
    // the loop with an error code both when it wants more input and when the encoder is drained.
    auto collect = [&]() {
        while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
            const QByteArray au(reinterpret_cast<const char*>(pkt->data), pkt->size);
            SimMediaLoop::VideoFrame vf;
            vf.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            for (const QByteArray& nal : SimMediaLoop::splitAnnexB(au)) {
                const int type = nal[0] & 0x1F;
                if (type == 9)   // access unit delimiters carry nothing the camera sends
                    continue;
                if (type == 7 && loop.sps.isEmpty())
                    loop.sps = nal;
                if (type == 8 && loop.pps.isEmpty())
                    loop.pps = nal;
                // The length is passed because the literal begins with zero bytes, where a plain C
                // string would end.
                loop.annexB += QByteArray("\x00\x00\x00\x01", 4) + nal;
                for (QByteArray& p : SimMediaLoop::packetizeNal(nal, mtu))
                    vf.payloads.push_back(std::move(p));
            }
            av_packet_unref(pkt.get());
            if (!vf.payloads.empty())
                loop.video.push_back(std::move(vf));
        }
    };

    for (int i = 0; i < frames; ++i) {
        const QImage img = drawPicture(i, width, height, name, text);
        // The encoder may still hold a reference to the buffer of the previous picture; this gives
        // the frame one that can be overwritten.
        av_frame_make_writable(frame.get());
        const uint8_t* src[1] = {img.constBits()};
        // QImage pads its lines to a multiple of four bytes, so the stride may exceed width * 3.
        const int srcStride[1] = {static_cast<int>(img.bytesPerLine())};
        sws_scale(sws.get(), src, srcStride, 0, height, frame->data, frame->linesize);
        frame->pts = i;
        if (i % SimMediaLoop::kFps == 0)
            frame->pict_type = AV_PICTURE_TYPE_I;   // the loop must restart on a key picture
        else
            frame->pict_type = AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0)
            return false;
        collect();
    }
    // A null frame announces the end of the input and makes the encoder release what it still
    // holds.
    avcodec_send_frame(ctx.get(), nullptr);
    collect();
    // A missing picture would shorten the loop, and without SPS and PPS it could not be described
    // to a client, so both count as failure.
    return static_cast<int>(loop.video.size()) == frames && !loop.sps.isEmpty() && !loop.pps.isEmpty();
}

bool encodeAudio(SimMediaLoop& loop)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return false;
    CodecCtxPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = SimMediaLoop::kSampleRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = 128000;
    ctx->profile = FF_PROFILE_AAC_LOW;
    ctx->time_base = AVRational{1, SimMediaLoop::kSampleRate};
    av_channel_layout_default(&ctx->ch_layout, 2);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return false;
    if (ctx->extradata && ctx->extradata_size > 0)
        loop.audioConfig = QByteArray(reinterpret_cast<const char*>(ctx->extradata), ctx->extradata_size);

    FramePtr frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = SimMediaLoop::kAudioFrameSamples;
    frame->sample_rate = SimMediaLoop::kSampleRate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    PacketPtr pkt(av_packet_alloc());

    // Encode a few frames more than the loop and keep a stretch from the
    // middle, where the encoder has settled and the signal is periodic.
    const int skip = 6;
    const int total = SimMediaLoop::kAudioFrames + skip * 2;
    std::vector<QByteArray> out;
    auto collect = [&]() {
        while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
            out.emplace_back(reinterpret_cast<const char*>(pkt->data), pkt->size);
            av_packet_unref(pkt.get());
        }
    };
    // Counts samples over the whole run, so the sine continues across frame borders and the value
    // serves as pts in units of 1/48000 s.
    qint64 sample = 0;
    for (int i = 0; i < total; ++i) {
        av_frame_make_writable(frame.get());
        for (int ch = 0; ch < 2; ++ch) {
            float* d = reinterpret_cast<float*>(frame->data[ch]);
            for (int s = 0; s < SimMediaLoop::kAudioFrameSamples; ++s)
                d[s] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * SimMediaLoop::kToneHz * double(sample + s) /
                                                          SimMediaLoop::kSampleRate));
        }
        frame->pts = sample;
        sample += SimMediaLoop::kAudioFrameSamples;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0)
            return false;
        collect();
    }
    avcodec_send_frame(ctx.get(), nullptr);
    collect();
    if (static_cast<int>(out.size()) < skip + SimMediaLoop::kAudioFrames)
        return false;
    for (int i = skip; i < skip + SimMediaLoop::kAudioFrames; ++i) {
        const QByteArray& f = out[i];
        if (f.size() > 8191)   // 13-bit AU size
            return false;
        QByteArray p;
        p.reserve(4 + f.size());
        p.append('\x00');
        p.append('\x10');   // 16 bits of AU headers
        // The AU header holds 13 bits of size and 3 bits of index, here 0. A frame of 300 bytes
        // gives 300 >> 5 = 0x09 and (300 & 0x1F) << 3 = 0x60, and 0x0960 >> 3 is 300 again.
        p.append(static_cast<char>((f.size() >> 5) & 0xFF));
        p.append(static_cast<char>((f.size() & 0x1F) << 3));
        p.append(f);
        loop.audio.push_back(std::move(p));
        loop.rawAudioFrames.push_back(f);
    }
    return true;
}
}

// Looks for the three-byte code 00 00 01; a four-byte code is the same with one more zero in
// front, which is trimmed off the preceding unit. In 00 00 00 01 65 88 00 00 00 01 41 9A the codes
// are found at 1 and 7, giving 65 88 and 41 9A. Bytes before the first code are skipped, and input
// without a code gives an empty list.
std::vector<QByteArray> SimMediaLoop::splitAnnexB(const QByteArray& s)
{
    std::vector<QByteArray> nals;
    const int n = s.size();
    auto findStart = [&](int from, int* codeLen) {
        for (int i = from; i + 2 < n; ++i) {
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
                *codeLen = 3;
                return i;
            }
        }
        *codeLen = 0;
        return n;
    };
    int len = 0;
    int start = findStart(0, &len);
    while (start < n) {
        const int dataBegin = start + len;
        int nextLen = 0;
        int next = findStart(dataBegin, &nextLen);
        int dataEnd = next;
        // Nothing of the unit is lost, since H.264 does not let a NAL unit end in a zero byte.
        while (dataEnd > dataBegin && s[dataEnd - 1] == 0)   // trailing zero of a 4-byte start code
            --dataEnd;
        if (dataEnd > dataBegin)
            nals.push_back(s.mid(dataBegin, dataEnd - dataBegin));
        start = next;
        len = nextLen;
    }
    return nals;
}

// Needs an mtu above 2, as each fragment spends two bytes on its own headers. A 3000-byte unit at
// mtu 1400 becomes payloads of 1400, 1400 and 205 bytes.
std::vector<QByteArray> SimMediaLoop::packetizeNal(const QByteArray& nal, int mtu)
{
    std::vector<QByteArray> out;
    if (nal.isEmpty())
        return out;
    if (nal.size() <= mtu) {
        out.push_back(nal);
        return out;
    }
    // Keeps the top three bits of the NAL header and puts type 28, FU-A, in place of the real
    // type, which travels in the second byte.
    const char indicator = static_cast<char>((nal[0] & 0xE0) | 28);
    const int type = nal[0] & 0x1F;
    const int chunk = mtu - 2;
    // Starts at 1 because the receiver rebuilds the NAL header from the two fragment bytes. For a
    // type 5 unit the second byte is 0x85 at the start, 0x05 in between and 0x45 at the end. Start
    // and end never fall together, as a unit this long needs at least two fragments.
    for (int pos = 1; pos < nal.size(); pos += chunk) {
        const int len = std::min(chunk, static_cast<int>(nal.size()) - pos);
        int header = type;
        if (pos == 1)
            header |= 0x80;
        if (pos + len >= nal.size())
            header |= 0x40;
        QByteArray p;
        p.reserve(2 + len);
        p.append(indicator);
        p.append(static_cast<char>(header));
        p.append(nal.constData() + pos, len);
        out.push_back(std::move(p));
    }
    return out;
}

std::shared_ptr<const SimMediaLoop> SimMediaLoop::encode(const QString& cameraName, int mtu, int width, int height,
                                                         int frames)
{
    // The same camera is set up over and over (every test, every camera of
    // a quad): the loop is immutable and the encoder deterministic, so one
    // encoding per kind serves them all.
    using Key = std::tuple<QString, int, int, int, int>;
    // Guards done. It is not held while encoding, so callers with other keys need not wait; two
    // callers with the same new key may both encode, and the first entry stays.
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const SimMediaLoop>> done;
    constexpr std::size_t kKept = 32;
    const Key key{cameraName, mtu, width, height, frames};
    {
        std::lock_guard lock(mutex);
        if (const auto it = done.find(key); it != done.end())
            return it->second;
    }
    auto loop = std::make_shared<SimMediaLoop>();
    // A failure is not remembered, so the next call with this key tries again.
    if (!encodeVideo(*loop, cameraName, mtu, width, height, frames))
        return nullptr;
    if (!encodeAudio(*loop))
        return nullptr;
    std::lock_guard lock(mutex);
    if (done.size() >= kKept)
        done.erase(done.begin());
    // The entry dropped above is the first in key order, not the oldest. Whoever still holds that
    // loop keeps it alive through the shared pointer.
    done.emplace(key, loop);
    return loop;
}
