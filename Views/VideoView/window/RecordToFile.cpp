// Recording the live picture and sound to a file on this computer (the
// picture's context menu and Ctrl+R): the file chooser, the red mark with
// the time and size over the picture, the end of the recording with the
// stream, and the alert when the file cannot be written. The writing itself
// is StreamRecorder's.
#include "AlbumSave.h"
#include "AlertPresenter.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "StreamRecorder.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QShortcut>

namespace {
constexpr double kMarkSeconds = 0.5;

// Whole kB, rounded down, below 1024 * 1024 bytes, then MB with one decimal: 1048575 gives 1023
// kB, 1572864 gives 1.5 MB.
QString sizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

// Part seconds are dropped: 3725900 ms gives 01:02:05.
QString elapsedText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
}

// Needs the picture view and its menu, and does its work once: a later call finds the action and
// returns.
void KorvexAppDelegate::setUpRecordToFile()
{
    if (!displayView || !pictureMenu || recordToFileAction)
        return;
    recordToFileAction = pictureMenu->addAction(Localized("RecordToFile"));
    recordToFileAction->setObjectName(QStringLiteral("recordToFileAction"));
    recordToFileAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(recordToFileAction, &QAction::triggered, this, [this] { recordToFile(); });

    // Belongs to the picture's window, so the key works with the menu closed. It starts disabled
    // and follows the action in updateRecordToFileAction.
    recordToFileShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), displayView->window());
    recordToFileShortcut->setObjectName(QStringLiteral("recordToFileShortcut"));
    recordToFileShortcut->setContext(Qt::WindowShortcut);
    recordToFileShortcut->setEnabled(false);
    connect(recordToFileShortcut, &QShortcut::activated, this, [this] { recordToFile(); });

    auto* mark = new QLabel(displayView);
    mark->setObjectName(QStringLiteral("recordingMark"));
    mark->setAccessibleName(Localized("RecordingToFileMark"));
    // Top right corner with a 6 pixel margin: in a view 640 wide the mark spans 464 to 634. The
    // position is computed once, from the width at this moment.
    mark->setGeometry(displayView->width() - 176, 6, 170, 22);
    mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mark->setTextInteractionFlags(Qt::NoTextInteraction);
    // Clicks go through to the picture, so its context menu opens under the mark too.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setStyleSheet(QStringLiteral("color: #ffffff; background: rgba(200, 0, 0, 190); border-radius: 4px; "
                                       "padding: 2px 6px; font-size: 11px; font-weight: bold;"));
    mark->hide();
    recordingMark = mark;
}

// Reads fileRecorder and isRtspStart, so call it after either has changed. A running recording
// keeps the action enabled so that it can be stopped.
void KorvexAppDelegate::updateRecordToFileAction()
{
    if (!recordToFileAction)
        return;
    const bool recording = fileRecorder != nullptr;
    recordToFileAction->setText(Localized(recording ? "StopRecordingToFile" : "RecordToFile"));
    recordToFileAction->setEnabled(recording || isRtspStart);
    if (recordToFileShortcut)
        recordToFileShortcut->setEnabled(recording || isRtspStart);
}

void KorvexAppDelegate::recordToFile()
{
    if (fileRecorder) {
        stopRecordingToFile();
        return;
    }
    if (!isRtspStart)
        return;
    const auto camera = videoCamera();
    const QString stem = camera && !camera->wifiId.isEmpty() ? camera->wifiId : QStringLiteral("live");
    const QString name =
        QStringLiteral("%1_%2.mp4").arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path =
        alertPresenter().chooseSaveFile(Localized("RecordToFile"), QDir(AlbumSave::mediaFolder(true)).filePath(name),
                                        QStringLiteral("MP4 (*.mp4 *.m4v *.mov);;Matroska (*.mkv)"));
    // The stream may have ended while the chooser was open.
    if (path.isEmpty() || !isRtspStart || fileRecorder)
        return;
    startRecordingToFile(path);
}

void KorvexAppDelegate::startRecordingToFile(const QString& path)
{
    auto recorder = std::make_unique<StreamRecorder>();
    QPointer<KorvexAppDelegate> self(this);
    // Posted rather than called directly: stopRecordingToFile destroys the recorder, which must
    // first return from this callback. The reason is not used here, as stop() hands over the text
    // for the alert.
    recorder->onFailed = [self](const QString&) {
        MainThread::post([self] {
            if (self)
                self->stopRecordingToFile();
        });
    };
    QString error;
    // The chooser asked before replacing an existing file: the user chose it.
    if (!recorder->start(path, true, &error)) {
        Log::f("recordToFile failed: %s", qUtf8Printable(error));
        AlertRequest alert;
        alert.style = AlertRequest::Style::Warning;
        alert.message = Localized("RecordToFileFailed");
        alert.informative = error;
        alertPresenter().runModal(alert);
        return;
    }
    // Stored only after a successful start; on failure the local pointer frees the recorder and
    // the controller's state is unchanged.
    fileRecorder = std::move(recorder);
    // The stream gets a plain pointer while fileRecorder keeps ownership, so the sink has to be
    // removed before the recorder is reset.
    liveStream->addUnitSink(fileRecorder.get());
    recordingClock.start();
    RunLoopTimer::invalidateAndClear(recordingMarkTimer);
    recordingMarkTimer = RunLoopTimer::schedule(
        kMarkSeconds, true, RunLoopTimer::CommonModes,
        [self](RunLoopTimer*) {
            if (self)
                self->updateRecordingMark();
        },
        {}, this);
    // Shows the mark at once instead of after the first half second.
    updateRecordingMark();
    updateRecordToFileAction();
}

// Ends the recording for the user, for a write failure and for stopStreaming. Whichever comes
// second finds no recorder and returns, so the file is finished and a failure reported once.
void KorvexAppDelegate::stopRecordingToFile()
{
    if (!fileRecorder)
        return;
    RunLoopTimer::invalidateAndClear(recordingMarkTimer);
    // First take the recorder off the stream, then finish the file, then free it: the stream must
    // not hold a pointer to a destroyed sink.
    liveStream->removeUnitSink(fileRecorder.get());
    QString error;
    const bool ok = fileRecorder->stop(&error);
    const QString path = fileRecorder->path();
    fileRecorder.reset();
    if (recordingMark)
        recordingMark->hide();
    updateRecordToFileAction();
    if (ok)
        return;
    // The picture goes on; the file holds what was written before.
    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.message = Localized("RecordToFileFailed");
    alert.informative = error;
    // Comes last because a modal alert keeps handling events: by now the recorder is gone and the
    // action updated, so a click or timer meanwhile meets a finished stop. While the application
    // quits, no alert is shown.
    if (!m_ExitApp)
        alertPresenter().runModal(alert);
}

void KorvexAppDelegate::updateRecordingMark()
{
    if (!recordingMark)
        return;
    if (!fileRecorder) {
        recordingMark->hide();
        return;
    }
    // The time is that of the clock started with the recording, not a length read from the file:
    // after 65000 ms and 3145728 bytes the values are 00:01:05 and 3.0 MB.
    const QString text = QStringLiteral("● ") +
                         FormatText(Localized("RecordingToFile %@ %@"),
                                    {elapsedText(recordingClock.elapsed()), sizeText(fileRecorder->bytesWritten())});
    recordingMark->setText(text);
    recordingMark->setAccessibleDescription(text);
    recordingMark->show();
    // Keeps the mark above other children of the picture view, such as the label for modes without
    // a stream, which raises itself too.
    recordingMark->raise();
}
