#pragma once
#include "BodyStartCheck.h"
#include "CameraFiles.h"
#include "HttpAccess.h"

#include <QIODevice>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QTemporaryFile;

// A reply's body on its way to a file that appears whole or not at all; the
// one safe write of CameraFiles::save and KorvexCameraAccess::SaveContentTo.
//
// Bytes go to a temporary file beside the target, made when the first byte
// of a 2xx reply arrives that the file system has room for (by the reply's
// Content-Length and CameraFiles::freeSpace). commit() puts it in the
// target's place with rename(2), which replaces whatever is there, a symbolic
// link included, and never writes through a link. Without commit() the
// temporary file goes away and the target stays as it was.
class FileDownloadSink final : public QIODevice {
public:
    enum class Refusal {
        None,
        Status,          // not a 2xx reply
        NoSpace,         // the announced length does not fit
        Cancelled,       // *cancel became true
        Write,           // the temporary file could not be made or written
        Size,            // the reply's length is not the listed size, or it was cut
        ErrorDocument,   // the body is the camera's error document, not the file
    };

    // transport: the receiver of the request, whose reply header is read at
    // the first byte. progress: (bytes written, announced length or -1).
    // expectedSize: the size the camera's list gives (-1: none); a reply
    // that announces another length is refused before a byte is written,
    // and the file is named only when exactly that many bytes came.
    FileDownloadSink(const QString& target, const HttpAccess* transport, CameraFiles::Progress progress = {},
                     const std::atomic<bool>* cancel = nullptr, qint64 expectedSize = -1);
    ~FileDownloadSink() override;

    // Once the transfer ended with the reply's header: puts the file in place.
    // False when refused, when the body is the camera's error document, when
    // fewer bytes came than the list or the reply announced, or when the file
    // could not be put there. endedAtClose: the body had no length of its own
    // (HttpAccess::lastEndedAtClose); with no listed size either, the file
    // is placed but unconfirmed().
    bool commit(const std::optional<HttpResponse>& reply, bool endedAtClose = false);
    // The file was placed, but nothing but the connection's end said it was whole.
    bool unconfirmed() const { return m_unconfirmed; }
    Refusal refusal() const { return m_refusal; }
    // Plain words on a refusal or a failed commit.
    QString errorText() const { return m_error; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    bool begin(const std::optional<HttpResponse>& reply);
    bool refuse(Refusal why, const QString& words);
    bool writeOut(const QByteArray& bytes);

    QString m_target;
    const HttpAccess* m_transport;
    CameraFiles::Progress m_progress;
    const std::atomic<bool>* m_cancel;
    std::unique_ptr<QTemporaryFile> m_file;
    Refusal m_refusal = Refusal::None;
    QString m_error;
    qint64 m_written = 0;
    qint64 m_total = -1;
    qint64 m_expected = -1;
    qint64 m_arrived = 0;   // body bytes taken, held ones included
    BodyStartCheck m_start;
    bool m_unconfirmed = false;
};
