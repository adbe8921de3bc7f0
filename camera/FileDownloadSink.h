#pragma once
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
        Status,      // not a 2xx reply
        NoSpace,     // the announced length does not fit
        Cancelled,   // *cancel became true
        Write,       // the temporary file could not be made or written
    };

    // transport: the receiver of the request, whose reply header is read at
    // the first byte. progress: (bytes written, announced length or -1).
    FileDownloadSink(const QString& target, const HttpAccess* transport, CameraFiles::Progress progress = {},
                     const std::atomic<bool>* cancel = nullptr);
    ~FileDownloadSink() override;

    // Once the transfer ended whole with the reply's header: puts the file in
    // place (an empty body makes an empty file). False when refused or the
    // file could not be put there.
    bool commit(const std::optional<HttpResponse>& reply);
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

    QString m_target;
    const HttpAccess* m_transport;
    CameraFiles::Progress m_progress;
    const std::atomic<bool>* m_cancel;
    std::unique_ptr<QTemporaryFile> m_file;
    Refusal m_refusal = Refusal::None;
    QString m_error;
    qint64 m_written = 0;
    qint64 m_total = -1;
};
