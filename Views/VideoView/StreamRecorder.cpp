/*
 * Records a live H.264 stream with optional AAC sound into an MP4 or Matroska file without making
 * the caller wait for the disk. Incoming units go into a byte-limited queue under m_lock; a worker
 * thread takes them in batches and hands them to the muxer, which maps RTP times onto one
 * continuous file timeline. The data goes to a partial file that receives its final name when the
 * worker ends. A failure is kept as text until the next start(), and stop() has to be called
 * between two recordings, even after a failure.
 */
#include "StreamRecorder.h"

#include "Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kVideoRate = 90000;
constexpr int kAacFrameSamples = 1024;
constexpr int kIoBufferBytes = 64 * 1024;
// Indexed by the four-bit rate field of an ADTS header; the zeros are indexes without a usable
// rate, at which adtsFrames() stops.
const int kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                            16000, 12000, 11025, 8000,  7350,  0,     0,     0};

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

QString avText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// One ADTS frame inside a unit: the raw AAC and what its header says.
struct AdtsFrame {
    const uint8_t* raw = nullptr;
    int rawSize = 0;
    int rate = 0;
    int channels = 0;
    int objectType = 0;   // AAC object type (the header's profile + 1)
    int rateIndex = 0;
};

// The frames of an ADTS sequence; stops at the first malformed header.
std::vector<AdtsFrame> adtsFrames(const QByteArray& adts)
{
    std::vector<AdtsFrame> out;
    const auto* d = reinterpret_cast<const uint8_t*>(adts.constData());
    qsizetype at = 0;
    // Seven bytes is the shortest ADTS header, so the fields read below lie inside the data.
    while (adts.size() - at >= 7) {
        const uint8_t* h = d + at;
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
            break;
        // The lowest bit of the second byte says that no checksum follows; a header with a
        // checksum is two bytes longer.
        const int headerLen = (h[1] & 0x01) ? 7 : 9;
        // The 13-bit length is spread over three bytes and includes the header: low bits 0 in
        // h[3], 0x20 in h[4] and 0x1F in h[5] give 256. Requiring more than the header length also
        // guarantees that the loop advances.
        const int frameLen = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (frameLen <= headerLen || frameLen > adts.size() - at)
            break;
        AdtsFrame f;
        f.objectType = ((h[2] >> 6) & 0x03) + 1;
        f.rateIndex = (h[2] >> 2) & 0x0F;
        f.rate = kAdtsRates[f.rateIndex];
        f.channels = ((h[2] & 0x01) << 2) | (h[3] >> 6);
        f.raw = h + headerLen;
        f.rawSize = frameLen - headerLen;
        if (f.rate == 0 || f.channels == 0)
            break;
        out.push_back(f);
        at += frameLen;
    }
    return out;
}

// The parameter sets of a key picture, each behind a start code.
QByteArray parameterSets(const QByteArray& annexB)
{
    QByteArray out;
    const auto* d = reinterpret_cast<const uint8_t*>(annexB.constData());
    const qsizetype n = annexB.size();
    qsizetype start = -1;
    auto take = [&](qsizetype from, qsizetype to) {
        if (from < 0 || from >= to)
            return;
        // The low five bits of the first byte are the H.264 NAL unit type: 7 is a sequence
        // parameter set, 8 a picture parameter set.
        const int type = d[from] & 0x1F;
        if (type == 7 || type == 8)
            out += QByteArray("\x00\x00\x00\x01", 4) + annexB.mid(from, to - from);
    };
    for (qsizetype i = 0; i + 2 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            qsizetype end = i;
            // Zeros before the three-byte pattern belong to a longer start code, not to the
            // previous unit. For 00 00 00 01 the match is at the second zero, and this loop steps
            // back over the first.
            while (end > 0 && d[end - 1] == 0 && end > start)
                --end;
            take(start, end);
            start = i + 3;
            i += 2;
        }
    }
    take(start, n);
    return out;
}

// The picture size from the parameter sets.
bool pictureSize(const QByteArray& annexB, int* width, int* height)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = false;
    if (parser && ctx) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t* out = nullptr;
        int outSize = 0;
        // FFmpeg parsers may read past the end of their input, so the picture is parsed from a
        // copy followed by zeroed padding.
        std::vector<uint8_t> data(size_t(annexB.size()) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(data.data(), annexB.constData(), size_t(annexB.size()));
        av_parser_parse2(parser, ctx, &out, &outSize, data.data(), int(annexB.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                         0);
        if (parser->width > 0 && parser->height > 0) {
            *width = parser->width;
            *height = parser->height;
            ok = true;
        }
    }
    avcodec_free_context(&ctx);
    if (parser)
        av_parser_close(parser);
    return ok;
}

// Extends a 32-bit RTP time to 64 bits by adding the signed difference from the previous value.
// Going from 4294967290 to 5 adds 11 across the wrap, and a packet from slightly earlier
// subtracts. The caller seeds *last with the first raw value, so that the first call yields 0.
qint64 unwrap(quint32 raw, quint32* last, qint64* total)
{
    *total += static_cast<qint32>(raw - *last);
    *last = raw;
    return *total;
}

}

// libavformat on the recording's file descriptor. Used by the worker thread only.
class StreamRecorder::Muxer final {
public:
    Muxer(StreamRecorder* owner, int fd, Container container) : m_owner(owner), m_fd(fd), m_container(container) {}
    ~Muxer()
    {
        // Releasing the muxer can still write through the descriptor, so it has to come before the
        // close.
        release();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString reason;

    bool add(const Item& item)
    {
        switch (item.kind) {
        case Item::Start:
            newSegment();
            return true;
        case Item::Video:
            return video(item.video);
        case Item::Audio:
            return audio(item.audio);
        }
        return true;
    }

    // Completes the file; false with the reason. Nothing recorded: false
    // with reason empty.
    bool finish()
    {
        // A recording that ended while still waiting for sound has its pictures only in m_pending;
        // the file is opened now so that they are not lost.
        if (!m_oc && !m_pending.empty() && !openFile())
            return false;
        if (!m_oc)
            return false;
        const int err = av_write_trailer(m_oc);
        // Set even when the trailer failed, so that release() does not write it a second time.
        m_trailerWritten = true;
        if (err < 0)
            return failed(err);
        avio_flush(m_oc->pb);
        if (m_oc->pb->error < 0)
            return failed(m_oc->pb->error);
        return closeFd();
    }

    // After a failure: what was written stays; no trailer is attempted on a
    // file that could not take the last write.
    void abandon() { closeFd(); }

    bool wroteAnything() const { return m_headerWritten; }

private:
    // Moves the base only if the ending stream delivered a picture, so several starts in a row add
    // no gap. With the last picture at 2000000 us the next stream begins at 2033333 us.
    void newSegment()
    {
        // The next stream's times start over: it continues the file one
        // picture interval after what was written last.
        if (m_videoSeg)
            m_segmentBaseUs = m_lastVideoUs + 1'000'000 / 30;
        m_videoSeg = false;
        m_audioSeg = false;
    }

    bool video(const VideoUnit& u)
    {
        if (!m_videoSeg) {
            if (!u.key)
                return true;   // the sink side starts at a key picture; be sure
            m_videoSeg = true;
            // The first key picture is the zero point of this stream: its RTP time counts as 0
            // ticks, and its arrival time is the reference for placing the sound and for limiting
            // the wait for it.
            m_videoLast = u.rtpTime;
            m_videoTotal = 0;
            m_keyArrivalNs = u.arrivalNs;
            // Filled from the first key picture that has parameter sets and then kept, since the
            // track is described once, in the file's header.
            if (m_extradata.isEmpty()) {
                m_extradata = parameterSets(u.annexB);
                if (!pictureSize(u.annexB, &m_width, &m_height)) {
                    m_width = 0;
                    m_height = 0;
                }
            }
        }
        const qint64 ticks = unwrap(u.rtpTime, &m_videoLast, &m_videoTotal);
        // 3000 ticks of the 90 kHz clock become 33333 us. Microseconds are the common unit in
        // which streams are joined and sound is placed against pictures.
        const qint64 us = m_segmentBaseUs + ticks * 1'000'000 / kVideoRate;
        if (m_hasVideoPts && us <= m_lastVideoUs)
            return true;   // a repeat or a step back: the file's times only go forward
        m_hasVideoPts = true;
        m_lastVideoUs = us;
        Pending p;
        p.video = true;
        p.data = u.annexB;
        // Rounds to the nearest tick, which makes up for the truncation above: 33333 us gives 3000
        // ticks again.
        p.pts = av_rescale(us, kVideoRate, 1'000'000);
        p.key = u.key;
        if (!m_oc) {
            m_pending.push_back(std::move(p));
            // The header needs the complete list of tracks, so pictures are held back until the
            // sound format is known. The wait ends by arrival time, or by the number of held items
            // when arrival times do not advance enough.
            const bool soundWaitedEnough = u.arrivalNs - m_keyArrivalNs >= kWaitForSoundNs;
            if (m_audioRate > 0 || soundWaitedEnough || m_pending.size() > 300)
                return openFile();
            return true;
        }
        return write(p);
    }

    bool audio(const AudioUnit& u)
    {
        if (!m_videoSeg)
            return true;   // sound before this stream's first picture
        const std::vector<AdtsFrame> frames = adtsFrames(u.adts);
        if (frames.empty())
            return true;
        // The sound format is fixed by the first usable frame that comes before the file is
        // opened. Once the header is written no track can be added, so later sound is dropped if
        // there was none by then.
        if (m_audioRate == 0 && !m_oc) {
            m_audioRate = frames.front().rate;
            m_audioChannels = frames.front().channels;
            // Builds the two-byte AAC configuration: five bits of object type, four of rate index,
            // four of channels. Type 2 at 48000 Hz (index 3) with two channels gives 0x1190.
            const int asc =
                (frames.front().objectType << 11) | (frames.front().rateIndex << 7) | (m_audioChannels << 3);
            m_audioConfig = QByteArray(1, char(asc >> 8)) + QByteArray(1, char(asc & 0xFF));
        }
        if (m_audioRate == 0)
            return true;   // the file was begun without sound
        if (!m_audioSeg) {
            m_audioSeg = true;
            m_audioLast = u.rtpTime;
            m_audioTotal = 0;
            // The two RTP clocks start at unrelated values: the sound is
            // placed by its arrival after the stream's first key picture.
            const qint64 afterKeyUs = std::max<qint64>(0, (u.arrivalNs - m_keyArrivalNs) / 1000);
            // Sound that arrives 40 ms after the key picture of the first stream starts at sample
            // 1920 for 48000 Hz. Arrival matters only for this first unit; from then on the
            // sound's own RTP clock drives the position, so network jitter does not shift it.
            m_audioBase = av_rescale(m_segmentBaseUs + afterKeyUs, m_audioRate, 1'000'000);
        }
        // RTP ticks are added to a sample position one to one, which relies on the sound's RTP
        // clock running at its sample rate.
        const qint64 first = m_audioBase + unwrap(u.rtpTime, &m_audioLast, &m_audioTotal);
        for (size_t k = 0; k < frames.size(); ++k) {
            const AdtsFrame& f = frames[k];
            if (f.rate != m_audioRate || f.channels != m_audioChannels)
                continue;   // another format than the file's
            // The position comes from the index in the unit, so skipped frames still take up their
            // time: the third frame starts 2048 samples after the first, whatever happened to the
            // second.
            const qint64 pts = first + qint64(k) * kAacFrameSamples;
            // Frames that overlap sound already accepted are left out, as the times within a track
            // have to increase.
            if (m_hasAudioPts && pts <= m_lastAudioPts)
                continue;
            m_hasAudioPts = true;
            m_lastAudioPts = pts;
            Pending p;
            p.video = false;
            p.data = QByteArray(reinterpret_cast<const char*>(f.raw), f.rawSize);
            p.pts = pts;
            p.key = true;
            if (!m_oc) {
                m_pending.push_back(std::move(p));
                continue;
            }
            if (!write(p))
                return false;
        }
        // Opens only after the whole unit is queued, so openFile() writes the held pictures and
        // these frames together.
        if (!m_oc && m_audioRate > 0 && !m_pending.empty())
            return openFile();
        return true;
    }

    struct Pending {
        bool video = true;
        bool key = false;
        QByteArray data;
        qint64 pts = 0;   // in the track's own time base (90 kHz or the sample rate)
    };

    // Sets up libavformat on the callbacks below, writes the header and then the held items in
    // their order. Called once, when the sound format is known or no longer awaited. If it fails
    // midway, the partly built context stays in m_oc for release() to free.
    bool openFile()
    {
        const char* format = m_container == Container::Mp4 ? "mp4" : "matroska";
        if (avformat_alloc_output_context2(&m_oc, nullptr, format, nullptr) < 0 || !m_oc) {
            reason = QStringLiteral("cannot set up the %1 writer").arg(QLatin1String(format));
            return false;
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        // Opens the context for writing, with no read callback. libavformat may replace the buffer
        // later, which is why release() frees the one found in the context and not this pointer.
        m_oc->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Muxer::writeCb, &Muxer::seekCb);
        if (!m_oc->pb) {
            av_free(buffer);
            reason = QStringLiteral("out of memory");
            return false;
        }
        m_oc->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Each fragment or cluster reaches the disk when it is complete.
        m_oc->flush_packets = 1;

        AVStream* vs = avformat_new_stream(m_oc, nullptr);
        vs->time_base = AVRational{1, kVideoRate};
        vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        vs->codecpar->codec_id = AV_CODEC_ID_H264;
        vs->codecpar->width = m_width;
        vs->codecpar->height = m_height;
        setExtradata(vs->codecpar, m_extradata);
        m_videoIndex = vs->index;
        if (m_audioRate > 0) {
            AVStream* as = avformat_new_stream(m_oc, nullptr);
            as->time_base = AVRational{1, m_audioRate};
            as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            as->codecpar->codec_id = AV_CODEC_ID_AAC;
            as->codecpar->sample_rate = m_audioRate;
            as->codecpar->frame_size = kAacFrameSamples;
            av_channel_layout_default(&as->codecpar->ch_layout, m_audioChannels);
            setExtradata(as->codecpar, m_audioConfig);
            m_audioIndex = as->index;
        }
        AVDictionary* opts = nullptr;
        // MP4 normally puts its index at the end, and a file cut short would be unreadable. With
        // an empty index up front and a fragment from each key picture, the completed fragments
        // stay playable. Matroska clusters are limited to 1000 ms for a similarly small loss.
        if (m_container == Container::Mp4)
            av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        else
            av_dict_set(&opts, "cluster_time_limit", "1000", 0);
        const int err = avformat_write_header(m_oc, &opts);
        av_dict_free(&opts);
        // Only negative values are errors; avformat_write_header() also reports success with a
        // positive value.
        if (err < 0)
            return failed(err);
        m_headerWritten = true;
        // Moved out first, so the held data is freed when this function returns; with m_oc set,
        // later units go straight to write().
        std::vector<Pending> pending = std::move(m_pending);
        m_pending.clear();
        for (const Pending& p : pending) {
            if (!p.video && m_audioIndex < 0)
                continue;
            if (!write(p))
                return false;
        }
        return true;
    }

    static void setExtradata(AVCodecParameters* par, const QByteArray& data)
    {
        if (data.isEmpty())
            return;
        // The codec parameters own this memory and libavformat releases it with the stream, so it
        // has to come from FFmpeg's allocator, with zeroed padding behind the data.
        par->extradata = static_cast<uint8_t*>(av_mallocz(size_t(data.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(par->extradata, data.constData(), size_t(data.size()));
        par->extradata_size = int(data.size());
    }

    bool write(const Pending& p)
    {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt || av_new_packet(pkt, int(p.data.size())) < 0) {
            av_packet_free(&pkt);
            reason = QStringLiteral("out of memory");
            return false;
        }
        std::memcpy(pkt->data, p.data.constData(), size_t(p.data.size()));
        // Decoding and presentation times are equal, which fits a stream whose pictures arrive in
        // display order. video() lets only increasing times through.
        pkt->pts = pkt->dts = p.pts;
        pkt->stream_index = p.video ? m_videoIndex : m_audioIndex;
        if (p.key)
            pkt->flags |= AV_PKT_FLAG_KEY;
        // A picture lasts until the next; the camera sends 30 a second.
        pkt->duration = p.video ? kVideoRate / 30 : kAacFrameSamples;
        const AVRational from = p.video ? AVRational{1, kVideoRate} : AVRational{1, m_audioRate};
        // Writing the header may change a stream's time base. Matroska counts in milliseconds, so
        // a picture at 3000 ticks of 90 kHz is written at 33.
        av_packet_rescale_ts(pkt, from, m_oc->streams[pkt->stream_index]->time_base);
        // Takes over the packet's data and may hold it until the other track has caught up, so
        // packets reach the file ordered by time. Only the emptied packet structure is left to
        // free.
        const int err = av_interleaved_write_frame(m_oc, pkt);
        av_packet_free(&pkt);
        if (err < 0)
            return failed(err);
        // The published duration is the start time of the latest picture accepted, without that
        // picture's own length.
        if (p.video)
            m_owner->m_durationMs.store(std::max<qint64>(0, av_rescale(p.pts, 1000, kVideoRate)));
        return true;
    }

    bool failed(int err)
    {
        // The first reason wins: writeCb() stores the exact system error before libavformat passes
        // on its more general code.
        if (reason.isEmpty())
            reason = avText(err);
        return false;
    }

    bool closeFd()
    {
        // Buffered data has to be flushed before the sync and the close, or it would miss the disk
        // or meet a closed descriptor.
        release();
        if (m_fd < 0)
            return reason.isEmpty();
        // Clearing m_fd keeps a second call and the destructor from closing the number again, when
        // it may already belong to another file.
        const int fd = std::exchange(m_fd, -1);
        // EINVAL means that the target does not support syncing, such as a pipe or special file,
        // and does not count as a failed recording.
        if (::fsync(fd) != 0 && reason.isEmpty() && errno != EINVAL)
            reason = errnoText(errno);
        if (::close(fd) != 0 && reason.isEmpty())
            reason = errnoText(errno);
        return reason.isEmpty();
    }

    void release()
    {
        if (!m_oc)
            return;
        // Completes a file that is left without finish(), for example when the queue overflowed
        // while the disk still accepted writes. A recorded reason means that a write failed, and
        // then the trailer is skipped.
        if (m_headerWritten && !m_trailerWritten && reason.isEmpty()) {
            m_trailerWritten = true;
            av_write_trailer(m_oc);
        }
        if (m_oc->pb) {
            avio_flush(m_oc->pb);
            av_freep(&m_oc->pb->buffer);
            avio_context_free(&m_oc->pb);
        }
        avformat_free_context(m_oc);
        m_oc = nullptr;
    }

    // Called by libavformat to put its buffer on disk. It loops because a write may take only part
    // of the data, retries when interrupted by a signal, and treats a write of zero bytes as an
    // I/O error so that it cannot loop forever.
    static int writeCb(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<Muxer*>(opaque);
        if (const int delay = self->m_owner->m_injectedDelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (const int injected = self->m_owner->m_injectedError.load()) {
            if (self->reason.isEmpty())
                self->reason = errnoText(injected);
            return AVERROR(injected);
        }
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->m_fd, buf + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int e = n < 0 ? errno : EIO;
                if (self->reason.isEmpty())
                    self->reason = errnoText(e);
                return AVERROR(e);
            }
            done += int(n);
        }
        // The file's length, not the bytes written: a muxer rewrites its
        // header at the end.
        self->m_pos += size;
        // Rewriting 50 bytes at offset 100 of a 1000-byte file moves m_pos to 150 but leaves the
        // length at 1000.
        self->m_end = std::max(self->m_end, self->m_pos);
        self->m_owner->m_bytes.store(self->m_end);
        return size;
    }

    static int64_t seekCb(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<Muxer*>(opaque);
        // AVSEEK_SIZE asks for the file's length and must not move the position.
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is a libavformat flag that lseek() does not know, so it is masked out.
        // m_pos follows the new offset, as writeCb() derives the file's length from it.
        const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        if (at < 0)
            return AVERROR(errno);
        self->m_pos = qint64(at);
        return int64_t(at);
    }

    StreamRecorder* m_owner;
    int m_fd;
    qint64 m_pos = 0;   // where the next write goes
    qint64 m_end = 0;   // the file's length
    Container m_container;
    AVFormatContext* m_oc = nullptr;
    bool m_headerWritten = false;
    bool m_trailerWritten = false;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    std::vector<Pending> m_pending;   // before the file's header: waits for the sound's format

    QByteArray m_extradata;
    int m_width = 0;
    int m_height = 0;
    int m_audioRate = 0;
    int m_audioChannels = 0;
    QByteArray m_audioConfig;

    // The file's timeline (microseconds) and the current stream's clocks.
    qint64 m_segmentBaseUs = 0;
    qint64 m_lastVideoUs = 0;
    bool m_hasVideoPts = false;
    bool m_videoSeg = false;
    quint32 m_videoLast = 0;
    qint64 m_videoTotal = 0;
    qint64 m_keyArrivalNs = 0;
    bool m_audioSeg = false;
    quint32 m_audioLast = 0;
    qint64 m_audioTotal = 0;
    qint64 m_audioBase = 0;   // samples
    qint64 m_lastAudioPts = 0;
    bool m_hasAudioPts = false;
};

bool StreamRecorder::containerFor(const QString& path, Container* container, QString* error)
{
    // Only the last suffix counts and case does not matter: clip.old.MKV is Matroska. On refusal
    // *container is left untouched.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v") || ext == QLatin1String("mov")) {
        *container = Container::Mp4;
        return true;
    }
    if (ext == QLatin1String("mkv")) {
        *container = Container::Matroska;
        return true;
    }
    if (error)
        *error =
            QStringLiteral("%1: a recording is an MP4 file (.mp4, .m4v, .mov) or a Matroska file (.mkv)").arg(path);
    return false;
}

StreamRecorder::StreamRecorder() = default;

// A thread still joinable at destruction would end the program, so the recording is completed
// here; a failure then reaches only the log.
StreamRecorder::~StreamRecorder() { stop(); }

bool StreamRecorder::start(const QString& path, bool replaceExisting, QString* error)
{
    auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The worker stays joinable after it has ended by itself on a failure, so a new recording is
    // refused until stop() has joined it.
    if (m_worker.joinable())
        return refuse(QStringLiteral("%1: a recording is under way").arg(m_path));
    Container container;
    if (!containerFor(path, &container, error))
        return false;
    // An early answer for the user; the file may still appear during the recording, which run()
    // handles when it gives the name.
    if (!replaceExisting && QFileInfo::exists(path))
        return refuse(QStringLiteral("%1: the file exists").arg(path));
    const QByteArray part = QFile::encodeName(partPath(path));
    // Never an existing file, and never through a link someone else placed.
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A partial file left by an earlier recording also ends here, because the exclusive open does
    // not reuse it.
    if (fd < 0)
        return refuse(QStringLiteral("%1: %2").arg(partPath(path), errnoText(errno)));
    m_path = path;
    m_replace = replaceExisting;
    // From here on the muxer owns the descriptor and closes it.
    m_muxer = std::make_unique<Muxer>(this, fd, container);
    {
        std::lock_guard lock(m_lock);
        m_queue.clear();
        m_queuedBytes = 0;
        m_stopping = false;
        m_failure.clear();
    }
    m_bytes = 0;
    m_durationMs = 0;
    m_failed = false;
    m_recording = true;
    // Started last, so that the worker sees the path, the muxer and the reset state.
    m_worker = std::thread([this] { run(); });
    Log::f("StreamRecorder: recording to %s", qUtf8Printable(partPath(path)));
    return true;
}

QString StreamRecorder::failure() const
{
    std::lock_guard lock(m_lock);
    return m_failure;
}

void StreamRecorder::enqueue(Item&& item, qsizetype bytes)
{
    // A cheap check without the lock for units that arrive outside a recording or after a failure;
    // m_stopping is checked again under the lock.
    if (!m_recording.load() || m_failed.load())
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        // Counts only what the worker has not yet taken; a batch being written is no longer
        // included. The unit that exceeds the limit is dropped, and the recording ends as failed.
        if (m_queuedBytes + bytes > kQueueLimitBytes) {
            // The disk does not keep up: say so instead of growing.
            if (m_failure.isEmpty())
                m_failure = QStringLiteral("%1: the disk does not keep up (more than %2 MB waiting to be written)")
                                .arg(m_path)
                                .arg(kQueueLimitBytes / (1024 * 1024));
            m_failed = true;
        } else {
            // The worker waits for the first unit of a batch only.
            wake = m_queue.empty();
            m_queue.push_back(std::move(item));
            m_queuedBytes += bytes;
        }
    }
    if (wake || m_failed.load())
        m_wake.notify_one();
}

// The start of a stream travels through the same queue as the units, so it keeps its place between
// the old stream's last unit and the new one's first. Call it before passing units of the new
// stream.
void StreamRecorder::streamStarted()
{
    Item item;
    item.kind = Item::Start;
    enqueue(std::move(item), 0);
}

void StreamRecorder::videoUnit(const VideoUnit& unit)
{
    Item item;
    item.kind = Item::Video;
    item.video = unit;
    enqueue(std::move(item), unit.annexB.size());
}

void StreamRecorder::audioUnit(const AudioUnit& unit)
{
    Item item;
    item.kind = Item::Audio;
    item.audio = unit;
    enqueue(std::move(item), unit.adts.size());
}

// The worker's whole life: it writes batches until stopped or failed, completes or abandons the
// file, gives it its name and reports the outcome.
void StreamRecorder::run()
{
    pthread_setname_np(pthread_self(), "tm-record");   // for profilers and the benchmark
    bool writing = true;
    while (writing) {
        decltype(m_queue) batch;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_stopping || m_failed.load(); });
            // What arrives meanwhile is written in one go: a wake-up of this
            // thread per unit cost more than the writing on machines where
            // a wake-up takes tens of microseconds.
            m_wake.wait_for(lock, std::chrono::milliseconds(kBatchMs), [&] { return m_stopping || m_failed.load(); });
            // After a failure the units still queued are discarded; after a stop they are written
            // first, and the loop ends on the next pass with an empty queue.
            if (m_failed.load())
                break;
            if (m_queue.empty())
                break;   // stopping, all written
            // Swapping takes the whole queue at once, so the lock is free during the slow writing
            // and callers can go on adding units.
            batch.swap(m_queue);
            m_queuedBytes = 0;
        }
        for (const Item& item : batch) {
            if (!m_muxer->add(item)) {
                std::lock_guard lock(m_lock);
                m_failure = QStringLiteral("%1: %2").arg(m_path, m_muxer->reason);
                m_failed = true;
                writing = false;
                break;
            }
        }
    }
    if (!m_failed.load()) {
        // A false result without a reason means that no picture was recorded, which is not a
        // failure.
        if (!m_muxer->finish() && !m_muxer->reason.isEmpty()) {
            std::lock_guard lock(m_lock);
            m_failure = QStringLiteral("%1: %2").arg(m_path, m_muxer->reason);
            m_failed = true;
        }
    } else {
        m_muxer->abandon();
    }
    // Has to be read before the muxer is destroyed. A file with any bytes is kept even after a
    // failure, and only an empty one is removed.
    const bool nothing = !m_muxer->wroteAnything() && m_bytes.load() == 0;
    // Destroying the muxer closes the descriptor if finish() returned early, before the file is
    // renamed or removed.
    m_muxer.reset();

    // The file gets its name: complete, or what was written before a failure.
    const QByteArray part = QFile::encodeName(partPath(m_path));
    const QByteArray name = QFile::encodeName(m_path);
    QString renameError;
    if (nothing) {
        ::unlink(part.constData());
    } else if (m_replace) {
        // rename() replaces an existing file in one step, so the old recording stays in place
        // until the new one is ready.
        if (::rename(part.constData(), name.constData()) != 0)
            renameError = errnoText(errno);
    } else if (::link(part.constData(), name.constData()) == 0) {
        // link() never replaces: a file that appeared meanwhile stays.
        ::unlink(part.constData());
    } else {
        renameError = errno == EEXIST
                          ? QStringLiteral("the file exists; the recording is kept as %1").arg(partPath(m_path))
                          : errnoText(errno);
    }
    QString failure;
    bool failedWhileRecording = false;
    {
        std::lock_guard lock(m_lock);
        // A failure during the recording explains more than a rename error that follows it, so it
        // is kept.
        if (!renameError.isEmpty() && m_failure.isEmpty())
            m_failure = QStringLiteral("%1: %2").arg(m_path, renameError);
        failure = m_failure;
        // The callback is for failures that nobody is waiting for; once stop() has been called,
        // its return value carries the message.
        failedWhileRecording = m_failed.load() && !m_stopping;
    }
    m_recording = false;
    if (!failure.isEmpty()) {
        Log::f("StreamRecorder: %s", qUtf8Printable(failure));
        if (failedWhileRecording && onFailed)
            onFailed(failure);
    } else {
        Log::f("StreamRecorder: %lld bytes, %lld ms in %s", static_cast<long long>(m_bytes.load()),
               static_cast<long long>(m_durationMs.load()), qUtf8Printable(m_path));
    }
}

bool StreamRecorder::stop(QString* error)
{
    if (!m_worker.joinable())
        return true;
    {
        std::lock_guard lock(m_lock);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
    m_recording = false;
    // Read after the join, so it includes errors from completing and naming the file, and also a
    // failure that ended the recording earlier.
    const QString f = failure();
    if (!f.isEmpty()) {
        if (error)
            *error = f;
        return false;
    }
    return true;
}
