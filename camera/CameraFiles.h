#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class KorvexCameraAccess;
class QWidget;

// One file of the camera's card, as the list pages give it.
struct CameraFileRecord {
    QString name;
    QString uri;
    QString thumbnail;
    QString time;
    QString size;   // bytes, as text
    QString resolution;
};

// What listing one kind of file came to.
struct CameraFileListing {
    bool any = false;       // the first page came: the count succeeded and there are files of the kind
    long count = 0;         // the camera's count, from this listing's own requests
    int pages = 0;          // list requests made
    bool stopped = false;   // onPage asked to stop
};

// The album's and the command line's file operations on the camera's card.
class CameraFiles {
public:
    // Thumbnails: a few seconds at most, at most this many bytes.
    static constexpr double kThumbnailTimeOut = 4.0;
    static constexpr qint64 kThumbnailMaxBytes = 1024 * 1024;

    // Lists the videos (or photos) page by page from the first, through
    // access (and its gate). After each page that brings records, onPage gets
    // them and says whether to go on. The listing ends when the count is
    // reached, at a page that adds nothing (no page is asked for twice), or
    // when onPage says stop.
    static CameraFileListing list(KorvexCameraAccess& access, bool videos,
                                  const std::function<bool(const QList<CameraFileRecord>& page)>& onPage);

    // A plain GET of the thumbnail path at the camera's address: no gate, no
    // session cookie, kThumbnailTimeOut. None when it failed, was cut, is
    // larger than kThumbnailMaxBytes, or *cancel became true meanwhile.
    static std::optional<QByteArray> fetchThumbnail(const QString& address, const QString& path,
                                                    const std::atomic<bool>* cancel = nullptr);
    // A JPEG as the camera sends it: at least 2,000 bytes, from FF D8 to FF D9.
    static bool isDataValid(const QByteArray& data);

    enum class SaveResult { Saved, Failed, Cancelled, NoSpace };
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Copies the current camera's file at uri to target, on a transport of
    // its own (a long save does not hold the command gate). The body goes to
    // a temporary file beside target that replaces target (a symbolic link
    // there is replaced, never written through) only when the whole body of
    // a 2xx reply arrived; otherwise nothing is written and target stays as
    // it was. progress: called as bytes arrive (total -1 when unknown).
    // cancel: polled while waiting. window: shown application-modal while
    // waiting (main thread). error (optional): plain words on failure.
    static SaveResult save(const QString& uri, const QString& target, const Progress& progress = {},
                           const std::atomic<bool>* cancel = nullptr, QWidget* window = nullptr,
                           QString* error = nullptr);
};
