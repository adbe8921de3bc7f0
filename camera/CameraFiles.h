#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class KorvexCameraAccess;
class ModalPanel;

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
    bool counted = false;   // the first count came (any false and counted: no files of the kind)
    // Every count and page request succeeded without an error code, and the
    // records given number the camera's count. False also when stopped.
    bool complete = false;
    long listed = 0;      // records given
    long errorCode = 0;   // the camera's error code that ended it, if one did
    QString problem;      // why it is not complete, in plain words (empty when complete)
    int passes = 1;       // listings made (the count changed in between: once more)
};

// The album's and the command line's file operations on the camera's card.
class CameraFiles {
public:
    // Thumbnails: a few seconds at most, at most this many bytes.
    static constexpr double kThumbnailTimeOut = 4.0;
    static constexpr qint64 kThumbnailMaxBytes = 1024 * 1024;

    // Lists the videos (or photos) page by page from the first, through
    // access (and its gate), while start <= the count that each page's own
    // count request gave. After each page that brings new records, onPage
    // gets them and says whether to go on. The listing ends when the count
    // is reached, at a page that adds nothing (empty, failed, or only records
    // already given: no page is asked for twice), or when onPage says stop.
    // complete tells whether it is the whole card: when a page's count
    // differs from the first one's (a file was made or deleted meanwhile),
    // the kind is listed once more from the start (up to kListPasses times in
    // all); onPage then gets only the records it has not had.
    static constexpr int kListPasses = 3;
    // onRestart: called before a pass starts over; the records are then all
    // handed out again. Without it, a new pass hands out only records not
    // given before.
    static CameraFileListing list(KorvexCameraAccess& access, bool videos,
                                  const std::function<bool(const QList<CameraFileRecord>& page)>& onPage,
                                  const std::function<void()>& onRestart = {});
    // "the camera's list stopped at 12 of 600 videos: ...; nothing was
    // decided about the rest" for an incomplete listing.
    static QString incompleteText(const CameraFileListing& listing, bool videos);

    // A plain GET of the thumbnail path at the camera's address (built by
    // KorvexCameraAccess::cameraUrl: a full URL or "//host/..." as path
    // never leaves that host): no gate, no session cookie, kThumbnailTimeOut
    // in all however the bytes move. None when it failed, was cut, timed
    // out, was not a 2xx reply, is larger than kThumbnailMaxBytes, or *cancel
    // became true (looked at every 20 ms).
    static std::optional<QByteArray> fetchThumbnail(const QString& address, const QString& path,
                                                    const std::atomic<bool>* cancel = nullptr);
    // A JPEG as the camera sends it: at least 2,000 bytes, from FF D8 to FF D9.
    static bool isDataValid(const QByteArray& data);

    // The bytes free for new files on the file system that holds folder
    // (QStorageInfo; negative: unknown). save() and
    // KorvexCameraAccess::SaveContentTo refuse a reply whose Content-Length
    // is larger. Tests may put another function here.
    using FreeSpace = qint64 (*)(const QString& folder);
    static FreeSpace freeSpace;

    // A save gives up when no byte has arrived for this long.
    static constexpr double kSaveTimeOut = 10.0;
    enum class SaveResult {
        Saved,
        SavedUnconfirmed,   // placed, but neither the list nor the reply gave its size
        Failed,
        Cancelled,
        NoSpace,
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Copies the current camera's file at uri to target, on a transport of
    // its own (a long save does not hold the command gate) with the camera's
    // session. The body goes to a temporary file beside target that replaces
    // target (a symbolic link there is replaced, never written through) only
    // when the whole body of a 2xx reply arrived; otherwise nothing is
    // written, no temporary file is left and target stays as it was.
    // NoSpace: the reply's Content-Length exceeds freeSpace(); nothing is
    // written. A reply that stalls, is cut or never comes is also reported to
    // the controller (cameraUnreachable); a cancel, a non-2xx reply or a
    // local write failure is not. progress: called as bytes arrive (total -1
    // when unknown). cancel: polled while waiting and at every byte; a
    // raised flag (or window closed meanwhile) gives Cancelled. window: shown
    // application-modal while waiting (main thread). error (optional): plain
    // words on failure. expectedSize: the size the list gives (-1: none): a
    // reply announcing another length is refused before a byte is written,
    // and the file is named only when exactly that many bytes came. A body
    // that is the camera's error document is never a file (Failed, with the
    // camera's code and text). A body without a length of its own that ends
    // with its connection is whole only at the listed size; with no listed
    // size it is placed and SavedUnconfirmed.
    static SaveResult save(const QString& uri, const QString& target, const Progress& progress = {},
                           const std::atomic<bool>* cancel = nullptr, ModalPanel* window = nullptr,
                           QString* error = nullptr, qint64 expectedSize = -1);
};
