#include "StreamShare.h"

#include "Log.h"
#include "StreamFigures.h"

#include <QHostAddress>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// GLib names a struct member "signals", Qt's keyword.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#pragma pop_macro("signals")

namespace {

// Nothing is parsed, decoded or encoded on the way: the camera's access
// units go to the H.264 payloader as they are (with their parameter sets
// before each key picture), and its AAC frames, their ADTS headers taken
// off, to the AAC payloader, whose configuration comes from the first
// header (the sound source's caps are set then). Parsers would cost more
// CPU time than the rest of the pipeline together. Both sources are live and
// leak their oldest data should the pipeline ever stop taking it, so a push
// never waits.
const char* const kLaunch =
    "( appsrc name=vsrc is-live=true format=time do-timestamp=false max-bytes=4194304 leaky-type=downstream"
    " caps=video/x-h264,stream-format=byte-stream,alignment=au"
    " ! rtph264pay name=pay0 pt=96 config-interval=0 aggregate-mode=none"
    "  appsrc name=asrc is-live=true format=time do-timestamp=false max-bytes=1048576 leaky-type=downstream"
    " ! rtpmp4gpay name=pay1 pt=97 )";

constexpr int kVideoPt = 96;
constexpr int kAudioPt = 97;
constexpr GstClockTime kTickMs = 500;
// A unit's time more than this behind the present means a gap in the
// camera's stream (or its clock drifted): take up the present again.
constexpr GstClockTimeDiff kMaxLag = GST_SECOND;

bool initGStreamer(QString* error)
{
    static std::once_flag once;
    static bool ok = false;
    static QString why;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) {
            why = QString::fromUtf8(err ? err->message : "GStreamer could not be initialised");
            g_clear_error(&err);
        }
    });
    if (!ok && error)
        *error = why;
    return ok;
}

// One AAC frame behind its ADTS header.
struct AdtsFrame {
    int objectType = 0;   // profile + 1 (2: AAC-LC)
    int rateIndex = 0;
    int channels = 0;
    qsizetype payloadAt = 0;
    qsizetype payloadSize = 0;
    qsizetype next = 0;   // where the next frame's header starts

    int rate() const
    {
        static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
        return rateIndex < 13 ? rates[rateIndex] : 0;
    }
    // The AudioSpecificConfig the payloader announces.
    quint16 config() const { return quint16((objectType << 11) | (rateIndex << 7) | (channels << 3)); }
};

bool readAdts(const QByteArray& b, qsizetype at, AdtsFrame* f)
{
    if (at + 7 > b.size() || quint8(b[at]) != 0xFF || (quint8(b[at + 1]) & 0xF6) != 0xF0)
        return false;
    const qsizetype header = (quint8(b[at + 1]) & 0x01) ? 7 : 9;   // 9: with a CRC
    const qsizetype length = ((quint8(b[at + 3]) & 0x03) << 11) | (quint8(b[at + 4]) << 3) | (quint8(b[at + 5]) >> 5);
    if (length <= header || at + length > b.size())
        return false;
    f->objectType = ((quint8(b[at + 2]) >> 6) & 0x03) + 1;
    f->rateIndex = (quint8(b[at + 2]) >> 2) & 0x0F;
    f->channels = ((quint8(b[at + 2]) & 0x01) << 2) | (quint8(b[at + 3]) >> 6);
    f->payloadAt = at + header;
    f->payloadSize = length - header;
    f->next = at + length;
    return f->rate() > 0 && f->channels > 0;
}

}   // namespace

namespace shareimpl {

// One track's timing: RTP timestamps unwrapped and laid on the pipeline's
// running time, anchored at the unit's arrival. A time is never in the future
// (the network sinks would hold it back) and never more than kMaxLag behind.
struct TrackClock {
    bool anchored = false;
    quint32 lastRtp = 0;
    qint64 ticks = 0;   // unwrapped, from the anchor's unit
    GstClockTimeDiff base = 0;
    int rate = 90000;

    void reset() { anchored = false; }

    GstClockTime ptsFor(quint32 rtp, GstClockTime now)
    {
        if (!anchored) {
            anchored = true;
            ticks = 0;
            base = GstClockTimeDiff(now);
        } else {
            ticks += qint32(rtp - lastRtp);
        }
        lastRtp = rtp;
        GstClockTimeDiff pts =
            base +
            GstClockTimeDiff(gst_util_uint64_scale_int_round(quint64(ticks < 0 ? -ticks : ticks), GST_SECOND, rate)) *
                (ticks < 0 ? -1 : 1);
        const GstClockTimeDiff present = GstClockTimeDiff(now);
        if (pts > present || present - pts > kMaxLag) {
            base += present - pts;
            pts = present;
        }
        return GstClockTime(pts < 0 ? 0 : pts);
    }
};

}   // namespace shareimpl

namespace {

GstBuffer* wrap(const QByteArray& bytes, qsizetype offset = 0, qsizetype size = -1)
{
    // The buffer keeps a shallow copy of the bytes: no copy of the data.
    auto* keep = new QByteArray(bytes);
    return gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<char*>(keep->constData()), gsize(keep->size()), gsize(offset),
        gsize(size < 0 ? keep->size() - offset : size), keep, [](gpointer p) { delete static_cast<QByteArray*>(p); });
}

}   // namespace

// Everything the server's callbacks touch. Callbacks hold a reference, so one
// that runs late (a pipeline torn down after stop()) finds it alive and idle.
struct SharedState {
    using TrackClock = shareimpl::TrackClock;

    std::mutex mutex;
    StreamShare* owner = nullptr;   // null once stopped

    // One track's way into the pipeline. Its live source (appsrc) starts it:
    // while the server sets up the first player's session it holds the data
    // back (blocking whoever pushes), and only the source's own thread may
    // wait there. Once a unit handed to the source has left through a network
    // sink, units are pushed straight onto the source's pad on the calling
    // thread instead, saving a hand-over and a thread wake-up per unit (on
    // this kind of machine a wake-up costs tens of microseconds). Whenever the
    // server holds data back again (a gate is shut), the source takes over.
    struct Track {
        GstElement* src = nullptr;
        GstPad* pad = nullptr;   // the source's own
        GstPad* gates[2] = {};   // where the server holds data back: the payloader's output, the session's
        bool direct = false;
        bool lookingUp = false;   // the gates are being looked up (or were not found: the source keeps the track)
        GstClockTime lastQueued = GST_CLOCK_TIME_NONE;   // the last unit handed to the source

        bool gatesOpen() const
        {
            return gates[0] && gates[1] && !GST_PAD_IS_BLOCKED(gates[0]) && !GST_PAD_IS_BLOCKED(gates[1]);
        }
        void drop()
        {
            for (GstPad*& p : gates) {
                if (p)
                    gst_object_unref(p);
                p = nullptr;
            }
            if (pad)
                gst_object_unref(pad);
            if (src)
                gst_object_unref(src);
            pad = nullptr;
            src = nullptr;
            direct = lookingUp = false;
            lastQueued = GST_CLOCK_TIME_NONE;
        }
    };

    // The pipeline players read now (null while no one reads).
    GstElement* pipeline = nullptr;
    Track video;
    Track audio;
    GstClock* clock = nullptr;
    bool waitingForKey = true;
    int audioConfig = -1;   // the AudioSpecificConfig the sound source's caps carry (-1: none yet)
    TrackClock videoClock;
    TrackClock audioClock;
    std::vector<GstRTSPMedia*> medias;   // connected to, for disconnecting at stop

    // Figures.
    bool measure = false;
    std::deque<std::pair<GstClockTime, qint64>> pending;   // video pts -> arrival
    std::vector<qint64> delaysNs;

    std::atomic<int> clients{0};

    void dropPipelineLocked()
    {
        video.drop();
        audio.drop();
        if (clock)
            gst_object_unref(clock);
        if (pipeline)
            gst_object_unref(pipeline);
        pipeline = nullptr;
        clock = nullptr;
        pending.clear();
    }

    // The pipeline's running time now; false before it runs.
    bool runningTimeLocked(GstClockTime* now)
    {
        if (!clock) {
            clock = gst_element_get_clock(pipeline);
            if (!clock)
                return false;
        }
        const GstClockTime base = gst_element_get_base_time(pipeline);
        const GstClockTime t = gst_clock_get_time(clock);
        if (!GST_CLOCK_TIME_IS_VALID(t) || t < base)
            return false;
        *now = t - base;
        return true;
    }
};

using StateRef = std::shared_ptr<SharedState>;

struct StreamShare::Impl {
    StateRef state = std::make_shared<SharedState>();
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GstRTSPServer* server = nullptr;
    GSource* listener = nullptr;
    GSource* ticker = nullptr;
    std::thread thread;
    QString address;
    quint16 port = 0;

    // Server thread only: each connection's progress.
    struct Progress {
        quint64 acked = 0;
        gint64 stuckSinceUs = 0;   // 0: moving (or nothing waiting)
    };
    std::unordered_map<GstRTSPClient*, Progress> progress;
    int ticks = 0;
};

namespace {

StateRef* newRef(const StateRef& s) { return new StateRef(s); }

void deleteRef(gpointer p, GClosure*) { delete static_cast<StateRef*>(p); }

void emitCount(SharedState& s)
{
    std::lock_guard lock(s.mutex);
    if (s.owner)
        emit s.owner->clientCountChanged(s.clients.load());
}

void onClientClosed(GstRTSPClient*, gpointer data)
{
    SharedState& s = **static_cast<StateRef*>(data);
    --s.clients;
    emitCount(s);
}

// The pad that takes what `out` sends, through the ghost pads on the way out
// of a bin (the payloaders sit in a bin of their own).
GstPad* takerOf(GstPad* out)
{
    GstPad* peer = gst_pad_get_peer(out);
    while (peer && GST_IS_PROXY_PAD(peer) && !GST_IS_GHOST_PAD(peer)) {
        // The inner side of a bin's ghost output.
        GstPad* ghost = GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(peer)));
        gst_object_unref(peer);
        peer = ghost ? gst_pad_get_peer(ghost) : nullptr;
        if (ghost)
            gst_object_unref(ghost);
    }
    return peer;
}

// The pads where the server holds a track's data back while it sets up a
// session: the payloader's output and the RTP session's output (the
// payloader follows the source, the session manager the payloader).
bool findGates(GstPad* sourcePad, GstPad* gates[2])
{
    GstPad* paySink = gst_pad_get_peer(sourcePad);
    GstElement* pay = paySink ? gst_pad_get_parent_element(paySink) : nullptr;
    GstPad* payOut = pay ? gst_element_get_static_pad(pay, "src") : nullptr;
    GstPad* sessionIn = payOut ? takerOf(payOut) : nullptr;
    GstElement* session = sessionIn ? gst_pad_get_parent_element(sessionIn) : nullptr;
    GstPad* sessionOut = nullptr;
    if (session) {
        gchar* name = gst_pad_get_name(sessionIn);
        unsigned id = 0;
        if (std::sscanf(name, "send_rtp_sink_%u", &id) == 1) {
            const QByteArray out = "send_rtp_src_" + QByteArray::number(id);
            sessionOut = gst_element_get_static_pad(session, out.constData());
        }
        g_free(name);
    }
    for (GstObject* o :
         {GST_OBJECT_CAST(paySink), GST_OBJECT_CAST(pay), GST_OBJECT_CAST(sessionIn), GST_OBJECT_CAST(session)}) {
        if (o)
            gst_object_unref(o);
    }
    if (!payOut || !sessionOut) {
        if (payOut)
            gst_object_unref(payOut);
        if (sessionOut)
            gst_object_unref(sessionOut);
        return false;
    }
    gates[0] = payOut;
    gates[1] = sessionOut;
    return true;
}

// At the network sinks: a track whose unit handed to its source has come out
// goes direct from now on (see SharedState::Track); and, for the figures,
// each picture's departure.
GstPadProbeReturn onDeparture(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const StateRef& ref = *static_cast<StateRef*>(data);
    SharedState& s = *ref;
    GstBuffer* buffer = nullptr;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        buffer = n ? gst_buffer_list_get(list, n - 1) : nullptr;
    } else {
        buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    }
    guint8 head[2];
    if (!buffer || gst_buffer_extract(buffer, 0, head, 2) != 2 || (head[0] & 0xC0) != 0x80)
        return GST_PAD_PROBE_OK;   // not RTP
    const int pt = head[1] & 0x7F;
    const bool pictureEnd = head[1] == (0x80 | kVideoPt);
    const qint64 now = streamClockNs();
    const GstClockTime pts = GST_BUFFER_PTS(buffer);

    std::unique_lock lock(s.mutex);
    SharedState::Track* track = pt == kVideoPt ? &s.video : pt == kAudioPt ? &s.audio : nullptr;
    if (track && !track->direct && track->pad && GST_CLOCK_TIME_IS_VALID(track->lastQueued) &&
        GST_CLOCK_TIME_IS_VALID(pts) && pts >= track->lastQueued) {
        if (track->gates[0]) {
            track->direct = true;
        } else if (!track->lookingUp) {
            track->lookingUp = true;
            GstPad* pad = GST_PAD(gst_object_ref(track->pad));
            lock.unlock();
            GstPad* gates[2] = {};
            const bool found = findGates(pad, gates);
            lock.lock();
            // Still the same pipeline's track?
            if (track->pad == pad && track->lookingUp) {
                if (found) {
                    track->lookingUp = false;
                    track->gates[0] = gates[0];
                    track->gates[1] = gates[1];
                    track->direct = true;
                    gates[0] = gates[1] = nullptr;
                }
            }
            for (GstPad* g : gates) {
                if (g)
                    gst_object_unref(g);
            }
            gst_object_unref(pad);
        }
    }
    if (!pictureEnd || !s.measure)
        return GST_PAD_PROBE_OK;
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        if (it->first == pts) {
            s.delaysNs.push_back(now - it->second);
            s.pending.erase(s.pending.begin(), it + 1);
            break;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Where the data leaves: the server adds a UDP sender and a sink for the TCP
// players to the pipeline (when the first player sets up). They send at once
// instead of waiting for each packet's time (which has come when it gets
// there: no unit's time lies ahead of its arrival); each gets a probe.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    const StateRef& ref = *static_cast<StateRef*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
    if (!g_str_equal(name, "multiudpsink") && !g_str_equal(name, "appsink"))
        return;
    g_object_set(element, "sync", FALSE, nullptr);
    if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onDeparture,
                          newRef(ref), [](gpointer p) { delete static_cast<StateRef*>(p); });
        gst_object_unref(pad);
    }
}

void onMediaUnprepared(GstRTSPMedia* media, gpointer data)
{
    SharedState& s = **static_cast<StateRef*>(data);
    GstElement* pipeline = gst_rtsp_media_get_element(media);
    std::lock_guard lock(s.mutex);
    if (pipeline == s.pipeline)
        s.dropPipelineLocked();
    std::erase(s.medias, media);
    gst_object_unref(pipeline);
}

void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data)
{
    const StateRef& ref = *static_cast<StateRef*>(data);
    GstElement* pipeline = gst_rtsp_media_get_element(media);
    GstElement* video = gst_bin_get_by_name_recurse_up(GST_BIN(pipeline), "vsrc");
    GstElement* audio = gst_bin_get_by_name_recurse_up(GST_BIN(pipeline), "asrc");
    g_signal_connect_data(media, "unprepared", G_CALLBACK(onMediaUnprepared), newRef(ref), deleteRef, GConnectFlags(0));
    if (GstObject* top = gst_object_get_parent(GST_OBJECT(pipeline))) {
        g_signal_connect_data(top, "deep-element-added", G_CALLBACK(onElementAdded), newRef(ref), deleteRef,
                              GConnectFlags(0));
        gst_object_unref(top);
    }
    std::lock_guard lock(ref->mutex);
    ref->dropPipelineLocked();
    ref->pipeline = pipeline;
    ref->video.src = video;
    ref->video.pad = video ? gst_element_get_static_pad(video, "src") : nullptr;
    ref->audio.src = audio;
    ref->audio.pad = audio ? gst_element_get_static_pad(audio, "src") : nullptr;
    ref->waitingForKey = true;
    ref->audioConfig = -1;
    ref->videoClock.reset();
    ref->audioClock.reset();
    ref->medias.push_back(media);
}

void onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data)
{
    const StateRef& ref = *static_cast<StateRef*>(data);
    ++ref->clients;
    g_signal_connect_data(client, "closed", G_CALLBACK(onClientClosed), newRef(ref), deleteRef, GConnectFlags(0));
    emitCount(*ref);
}

GstRTSPFilterResult collectStalled(GstRTSPServer*, GstRTSPClient* client, gpointer data)
{
    auto* d = static_cast<StreamShare::Impl*>(data);
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    GSocket* socket = connection ? gst_rtsp_connection_get_write_socket(connection) : nullptr;
    if (!socket)
        return GST_RTSP_FILTER_KEEP;
    const int fd = g_socket_get_fd(socket);
    int queued = 0;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return GST_RTSP_FILTER_KEEP;
    auto& p = d->progress[client];
    const gint64 now = g_get_monotonic_time();
    if (queued == 0 || info.tcpi_bytes_acked != p.acked) {
        p.acked = info.tcpi_bytes_acked;
        p.stuckSinceUs = 0;
        return GST_RTSP_FILTER_KEEP;
    }
    if (p.stuckSinceUs == 0)
        p.stuckSinceUs = now;
    return now - p.stuckSinceUs >= gint64(StreamShare::kStalledSeconds) * G_USEC_PER_SEC ? GST_RTSP_FILTER_REF
                                                                                         : GST_RTSP_FILTER_KEEP;
}

gboolean onTick(gpointer data)
{
    auto* d = static_cast<StreamShare::Impl*>(data);
    GList* stalled = gst_rtsp_server_client_filter(d->server, collectStalled, d);
    for (GList* l = stalled; l; l = l->next) {
        auto* client = GST_RTSP_CLIENT(l->data);
        GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
        const QString peer = QString::fromUtf8(connection ? gst_rtsp_connection_get_ip(connection) : "?");
        Log::f("StreamShare: a player at %s took nothing for %d s; disconnected", qUtf8Printable(peer),
               StreamShare::kStalledSeconds);
        d->progress.erase(client);
        gst_rtsp_client_close(client);
        std::lock_guard lock(d->state->mutex);
        if (d->state->owner)
            emit d->state->owner->clientDropped(peer);
    }
    g_list_free_full(stalled, gst_object_unref);
    // Sessions of players that left without a word end after their time-out.
    if (++d->ticks % 4 == 0) {
        GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(d->server);
        gst_rtsp_session_pool_cleanup(pool);
        g_object_unref(pool);
    }
    return G_SOURCE_CONTINUE;
}

GstRTSPFilterResult closeEach(GstRTSPServer*, GstRTSPClient* client, gpointer)
{
    gst_rtsp_client_close(client);
    return GST_RTSP_FILTER_REMOVE;
}

}   // namespace

StreamShare::StreamShare(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}

StreamShare::~StreamShare() { stop(); }

bool StreamShare::parseListenAddress(const QString& text, QString* address, quint16* port, QString* error)
{
    QString host = QString::fromLatin1(kDefaultAddress);
    QString portText = text.trimmed();
    if (portText.startsWith(QLatin1Char('['))) {
        const int close = portText.indexOf(QLatin1String("]:"));
        if (close < 0) {
            *error = QStringLiteral("\"%1\" is not [ADDR:]PORT").arg(text);
            return false;
        }
        host = portText.mid(1, close - 1);
        portText = portText.mid(close + 2);
    } else if (const int colon = portText.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = portText.left(colon);
        portText = portText.mid(colon + 1);
    }
    bool ok = false;
    const uint value = portText.toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        *error = QStringLiteral("\"%1\" is not [ADDR:]PORT (PORT 1-65535)").arg(text);
        return false;
    }
    // Dotted IPv4 in full: the shorthand forms ("1.2.3") are typing mistakes here.
    QHostAddress parsed;
    const bool dotted = host.contains(QLatin1Char(':')) || host.count(QLatin1Char('.')) == 3;
    if (!dotted || !parsed.setAddress(host)) {
        *error = QStringLiteral("\"%1\" is not an IP address").arg(host);
        return false;
    }
    *address = parsed.toString();
    *port = quint16(value);
    return true;
}

bool StreamShare::start(const QString& address, quint16 port, QString* error)
{
    if (isRunning())
        return true;
    const QString where =
        (address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address) +
        QLatin1Char(':') + QString::number(port);
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("cannot share the stream on %1: %2").arg(where, why);
        Log::f("StreamShare: cannot listen on %s: %s", qUtf8Printable(where), qUtf8Printable(why));
        return false;
    };
    QString why;
    if (!initGStreamer(&why))
        return fail(why);
    {
        std::lock_guard lock(d->state->mutex);
        d->state->owner = this;
    }

    d->context = g_main_context_new();
    d->loop = g_main_loop_new(d->context, FALSE);
    d->server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(d->server, address.toUtf8().constData());
    gst_rtsp_server_set_service(d->server, QByteArray::number(port).constData());

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, kLaunch);
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_set_protocols(factory,
                                         GstRTSPLowerTrans(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP));
    g_signal_connect_data(factory, "media-configure", G_CALLBACK(onMediaConfigure), newRef(d->state), deleteRef,
                          GConnectFlags(0));
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(d->server);
    gst_rtsp_mount_points_add_factory(mounts, kPath, factory);
    g_object_unref(mounts);
    g_signal_connect_data(d->server, "client-connected", G_CALLBACK(onClientConnected), newRef(d->state), deleteRef,
                          GConnectFlags(0));

    GError* err = nullptr;
    d->listener = gst_rtsp_server_create_source(d->server, nullptr, &err);
    if (!d->listener) {
        why = QString::fromUtf8(err ? err->message : "unknown error");
        g_clear_error(&err);
        stop();
        return fail(why);
    }
    d->address = address;
    d->port = quint16(gst_rtsp_server_get_bound_port(d->server));
    g_source_attach(d->listener, d->context);
    d->ticker = g_timeout_source_new(kTickMs);
    g_source_set_callback(d->ticker, onTick, d.get(), nullptr);
    g_source_attach(d->ticker, d->context);

    d->thread = std::thread([ctx = d->context, loop = d->loop] {
        pthread_setname_np(pthread_self(), "tm-share");   // for profilers and the benchmark
        // Players' connections attach to this thread's default context.
        g_main_context_push_thread_default(ctx);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(ctx);
    });
    Log::f("StreamShare: serving %s", qUtf8Printable(url()));
    return true;
}

void StreamShare::stop()
{
    if (d->thread.joinable()) {
        // On the server's thread: players disconnected, the port closed.
        g_main_context_invoke(
            d->context,
            [](gpointer data) -> gboolean {
                auto* impl = static_cast<Impl*>(data);
                gst_rtsp_server_client_filter(impl->server, closeEach, nullptr);
                g_source_destroy(impl->listener);
                g_source_destroy(impl->ticker);
                g_main_loop_quit(impl->loop);
                return G_SOURCE_REMOVE;
            },
            d.get());
        d->thread.join();
        Log::f("StreamShare: stopped serving %s", qUtf8Printable(url()));
    }
    {
        std::lock_guard lock(d->state->mutex);
        d->state->owner = nullptr;
        d->state->dropPipelineLocked();
        // Pipelines still being torn down call back into the state, which
        // outlives them; they no longer find an owner or a pipeline.
        d->state->medias.clear();
    }
    if (d->listener)
        g_source_unref(d->listener);
    if (d->ticker)
        g_source_unref(d->ticker);
    d->listener = d->ticker = nullptr;
    if (d->server)
        g_object_unref(d->server);
    d->server = nullptr;
    if (d->loop)
        g_main_loop_unref(d->loop);
    d->loop = nullptr;
    if (d->context)
        g_main_context_unref(d->context);
    d->context = nullptr;
    d->progress.clear();
    d->port = 0;
    // A fresh state for a later start (callbacks of this run keep theirs);
    // the figures go on.
    auto next = std::make_shared<SharedState>();
    {
        std::lock_guard lock(d->state->mutex);
        next->measure = d->state->measure;
        next->delaysNs = std::move(d->state->delaysNs);
    }
    d->state = std::move(next);
}

bool StreamShare::isRunning() const { return d->thread.joinable(); }

QString StreamShare::url() const
{
    if (!d->server)
        return {};
    const QString host =
        d->address.contains(QLatin1Char(':')) ? QLatin1Char('[') + d->address + QLatin1Char(']') : d->address;
    return QStringLiteral("rtsp://%1:%2%3").arg(host).arg(d->port).arg(QLatin1String(kPath));
}

quint16 StreamShare::port() const { return d->port; }

int StreamShare::clientCount() const { return d->state->clients.load(); }

void StreamShare::setMeasureDepartures(bool on)
{
    std::lock_guard lock(d->state->mutex);
    d->state->measure = on;
}

std::vector<qint64> StreamShare::departureDelaysNs() const
{
    std::lock_guard lock(d->state->mutex);
    return d->state->delaysNs;
}

void StreamShare::streamStarted()
{
    std::lock_guard lock(d->state->mutex);
    d->state->waitingForKey = true;
    d->state->videoClock.reset();
    d->state->audioClock.reset();
}

void StreamShare::streamEnded() { streamStarted(); }

namespace {

// Hands one buffer to a track (see SharedState::Track); called with the lock
// held, returns with it released.
void pushTrack(SharedState::Track& t, GstBuffer* buffer, std::unique_lock<std::mutex>& lock)
{
    if (t.direct && t.gatesOpen()) {
        GstPad* pad = GST_PAD(gst_object_ref(t.pad));
        // Unlocked: the probes at the network sinks take the lock on this thread.
        lock.unlock();
        gst_pad_push(pad, buffer);
        gst_object_unref(pad);
        return;
    }
    t.direct = false;
    t.lastQueued = GST_BUFFER_PTS(buffer);
    gst_app_src_push_buffer(GST_APP_SRC(t.src), buffer);
    lock.unlock();
}

}   // namespace

void StreamShare::videoUnit(const VideoUnit& unit)
{
    SharedState& s = *d->state;
    std::unique_lock lock(s.mutex);
    if (!s.video.src)
        return;   // no one reads
    // A player needs the parameter sets and a key picture first.
    if (s.waitingForKey && !unit.key)
        return;
    GstClockTime now = 0;
    if (!s.runningTimeLocked(&now))
        return;
    s.waitingForKey = false;
    GstBuffer* buffer = wrap(unit.annexB);
    const GstClockTime pts = s.videoClock.ptsFor(unit.rtpTime, now);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = pts;
    if (!unit.key)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    if (s.measure && unit.arrivalNs > 0) {
        s.pending.emplace_back(pts, unit.arrivalNs);
        if (s.pending.size() > 256)
            s.pending.pop_front();
    }
    pushTrack(s.video, buffer, lock);
}

void StreamShare::audioUnit(const AudioUnit& unit)
{
    SharedState& s = *d->state;
    AdtsFrame frame;
    for (qsizetype at = 0, index = 0; readAdts(unit.adts, at, &frame); at = frame.next, ++index) {
        std::unique_lock lock(s.mutex);
        // Sound starts with the pictures, so that a player's first second holds both.
        if (!s.audio.src || s.waitingForKey)
            return;
        GstClockTime now = 0;
        if (!s.runningTimeLocked(&now))
            return;
        if (frame.config() != s.audioConfig) {
            s.audioConfig = frame.config();
            const guint8 config[2] = {guint8(s.audioConfig >> 8), guint8(s.audioConfig & 0xFF)};
            GstBuffer* codecData = gst_buffer_new_memdup(config, 2);
            GstCaps* caps =
                gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING, "raw",
                                    "rate", G_TYPE_INT, frame.rate(), "channels", G_TYPE_INT, frame.channels,
                                    "codec_data", GST_TYPE_BUFFER, codecData, nullptr);
            // New caps go in order through the source: it takes over until
            // its data has come out again.
            s.audio.direct = false;
            gst_app_src_set_caps(GST_APP_SRC(s.audio.src), caps);
            gst_caps_unref(caps);
            gst_buffer_unref(codecData);
        }
        s.audioClock.rate = frame.rate();
        GstBuffer* buffer = wrap(unit.adts, frame.payloadAt, frame.payloadSize);
        // A frame holds 1024 samples.
        GST_BUFFER_PTS(buffer) = s.audioClock.ptsFor(unit.rtpTime + quint32(index * 1024), now);
        pushTrack(s.audio, buffer, lock);
    }
}
