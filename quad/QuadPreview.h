#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The quad view's JPEG previews ("/mjpeg/amba.jpg" of each camera).
class QuadPreview {
public:
    // A body longer than this is no preview: the fetch ends there.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    // A camera that sends nothing for this long has no preview this time.
    static constexpr int kTimeoutMs = 3000;

    // The sanity test: at least 2000 bytes, starting with the JPEG start
    // marker FF D8 and ending with the end marker FF D9. Logs why not.
    static bool isDataValid(const QByteArray& data);
    // The picture of a valid body, or nothing (invalid or undecodable).
    static std::optional<QImage> decode(const QByteArray& data);
};

// Fetches previews, at most one per camera address at a time: a camera that
// is slow to answer skips the ticks that come while its fetch is out, so
// fetches never pile up. Callbacks run on the main thread; none runs after
// cancelAll() or the fetcher's end.
class QuadPreviewFetcher final : public QObject {
    Q_OBJECT
public:
    // ok: a valid, decodable picture arrived (then image holds it).
    using Done = std::function<void(bool ok, const QImage& image)>;

    explicit QuadPreviewFetcher(QObject* parent = nullptr);
    ~QuadPreviewFetcher() override;

    // The port of every camera address (the cameras' HTTP port).
    void setPort(quint16 port) { m_port = port; }
    // Starts a fetch from the camera at address; false (and done is never
    // called) when one is still out for it or the address is empty.
    bool fetch(const QString& address, Done done);
    bool isFetching(const QString& address) const { return m_pending.contains(address); }
    int pendingCount() const { return int(m_pending.size()); }
    void cancelAll();

private:
    void finished(const QString& address, QNetworkReply* reply);

    QNetworkAccessManager* m_manager = nullptr;
    struct Pending {
        QPointer<QNetworkReply> reply;
        Done done;
    };
    QHash<QString, Pending> m_pending;
    quint16 m_port = 80;
};
