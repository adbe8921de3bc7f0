#pragma once
#include "StreamUnits.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

// Serves the camera's own H.264 and AAC, as they came, as an RTSP stream on
// this computer (rtsp://ADDR:PORT/live) that any number of players read at
// once. All players share one pipeline; the server runs on a thread of its
// own with its own main loop, so neither the window's event loop nor the
// thread that reads the camera waits for a player.
//
// A player that stops reading (its connection takes nothing for
// kStalledSeconds while data waits for it) is disconnected; the others go on.
//
// start() and stop() belong to one thread (the owner's); the sink methods are
// called on the thread that reads the camera's datagrams and never block.
class StreamShare final : public QObject, public StreamUnitSink {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8554;
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr const char* kPath = "/live";
    static constexpr int kStalledSeconds = 3;

    explicit StreamShare(QObject* parent = nullptr);
    ~StreamShare() override;

    // Listens on address:port (port 0: one the system chooses). False with
    // *error naming the address and port when it cannot listen there.
    bool start(const QString& address = QString::fromLatin1(kDefaultAddress), quint16 port = kDefaultPort,
               QString* error = nullptr);
    // Disconnects every player and frees the port; waits for the server's
    // thread to end.
    void stop();
    bool isRunning() const;

    QString url() const;    // empty while not running
    quint16 port() const;   // the bound port while running
    // Players connected now (RTSP connections).
    int clientCount() const;

    // "[ADDR:]PORT" (ADDR an IPv4 address or [IPv6]) as the command line
    // takes it; ADDR defaults to loopback. False with *error when malformed.
    static bool parseListenAddress(const QString& text, QString* address, quint16* port, QString* error);

    // For the figures: when on, each picture's delay from its last packet's
    // arrival (VideoUnit::arrivalNs) to its last RTP packet reaching the
    // server's network sink (the UDP sender or the TCP players' queue) is
    // recorded, in nanoseconds.
    void setMeasureDepartures(bool on);
    std::vector<qint64> departureDelaysNs() const;

    // StreamUnitSink
    void streamStarted() override;
    void videoUnit(const VideoUnit& unit) override;
    void audioUnit(const AudioUnit& unit) override;
    void streamEnded() override;

    struct Impl;

signals:
    // From the server's thread; connect queued (the default across threads).
    void clientCountChanged(int count);
    // A player that took nothing for kStalledSeconds was disconnected.
    void clientDropped(const QString& peer);

private:
    std::unique_ptr<Impl> d;
};
