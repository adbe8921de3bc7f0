// How the live stream is doing: the figures over the picture (off by
// default; the picture's context menu and the "I" key show them), the
// restart of a stream that stalled while its camera still answers, and
// saving the last decoded picture.
#include "AlertPresenter.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NuvolanCamera.h"
#include "PictureFile.h"
#include "PictureView.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>

namespace {
constexpr int kViewPage = 1;
// The status poll runs every second: a success older than this means the
// camera no longer answers, which the poll itself reports.
constexpr qint64 kStatusFreshMs = 3000;

qint64 nowMs() { return streamClockNs() / 1'000'000; }

}

void KorvexAppDelegate::setUpPictureMenu()
{
    if (!displayView || pictureMenu)
        return;
    auto* overlay = new QLabel(displayView);
    overlay->setObjectName(QStringLiteral("streamOverlay"));
    overlay->setAccessibleName(Localized("StreamFigures"));
    overlay->setGeometry(6, 6, 200, 104);
    overlay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    overlay->setTextInteractionFlags(Qt::NoTextInteraction);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setStyleSheet(QStringLiteral("color: #ffffff; background: rgba(0, 0, 0, 150); border-radius: 4px; "
                                          "padding: 4px; font-size: 11px;"));
    overlay->hide();
    streamOverlay = overlay;

    pictureMenu = new QMenu(displayView);
    pictureMenu->setObjectName(QStringLiteral("pictureMenu"));
    streamFiguresAction = pictureMenu->addAction(Localized("StreamFigures"));
    streamFiguresAction->setObjectName(QStringLiteral("streamFiguresAction"));
    streamFiguresAction->setCheckable(true);
    streamFiguresAction->setShortcut(QKeySequence(Qt::Key_I));
    connect(streamFiguresAction, &QAction::toggled, this, [this](bool on) { setStreamOverlayShown(on); });
    savePictureAction = pictureMenu->addAction(Localized("SavePicture"));
    savePictureAction->setObjectName(QStringLiteral("savePictureAction"));
    connect(savePictureAction, &QAction::triggered, this, [this] { savePicture(); });
    setUpRecordToFile();
    setUpShareStream();

    displayView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(displayView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showPictureMenu(at); });

    // "I" anywhere in the window while the View page streams; a text field
    // with the focus keeps its letter (it takes the key before shortcuts).
    QWidget* top = displayView->window();
    streamFiguresShortcut = new QShortcut(QKeySequence(Qt::Key_I), top);
    streamFiguresShortcut->setObjectName(QStringLiteral("streamFiguresShortcut"));
    streamFiguresShortcut->setContext(Qt::WindowShortcut);
    streamFiguresShortcut->setEnabled(false);
    connect(streamFiguresShortcut, &QShortcut::activated, this, [this] {
        if (streamFiguresAction)
            streamFiguresAction->toggle();
    });
}

void KorvexAppDelegate::showPictureMenu(const QPoint& at)
{
    if (!pictureMenu)
        return;
    streamFiguresAction->setEnabled(isRtspStart);
    savePictureAction->setEnabled(isRtspStart && !lastDecodedPicture.isNull());
    updateRecordToFileAction();
    shareStreamAction->setEnabled(isRtspStart);
    pictureMenu->popup(displayView->mapToGlobal(at));
}

void KorvexAppDelegate::startStreamHealth()
{
    lastDecodedPicture = QImage();
    if (streamFiguresShortcut)
        streamFiguresShortcut->setEnabled(true);
    updateRecordToFileAction();
    updateStreamOverlay();
}

void KorvexAppDelegate::stopStreamHealth()
{
    if (streamFiguresShortcut)
        streamFiguresShortcut->setEnabled(false);
    if (streamOverlay)
        streamOverlay->hide();
    lastDecodedPicture = QImage();
}

void KorvexAppDelegate::pictureDecoded(const QImage& picture)
{
    // Shown or not (a photo holds the view still), it can be saved.
    lastDecodedPicture = picture;
}

StreamFigures::Snapshot KorvexAppDelegate::streamSnapshot() const { return liveStream->snapshot(); }

bool KorvexAppDelegate::streamMayRestart()
{
    // Only the View page's own stream heals (not in quad view, not in a mode
    // without a stream); a camera that stopped answering is the status
    // poll's to report.
    if (currentPage() != kViewPage || !isDisplayInVideoMode || m_isQuardView || isQuadViewing)
        return false;
    return connectLostCnt == 0 && m_statusOkAtMs > 0 && nowMs() - m_statusOkAtMs < kStatusFreshMs;
}

void KorvexAppDelegate::setStreamOverlayShown(bool on)
{
    if (streamFiguresAction && streamFiguresAction->isChecked() != on) {
        streamFiguresAction->setChecked(on);   // comes back here through toggled
        return;
    }
    updateStreamOverlay();
}

QString KorvexAppDelegate::streamOverlayText(const StreamFigures::Snapshot& f) const
{
    const QString delay = f.latencyMedianMs < 0 ? QStringLiteral("–") : QString::number(f.latencyMedianMs, 'f', 1);
    return QStringList{
        FormatText(Localized("StreamFigures_Fps %@"), {QString::number(f.picturesPerSecond, 'f', 0)}),
        FormatText(Localized("StreamFigures_Rate %@"), {QString::number(f.kbitPerSecond, 'f', 0)}),
        FormatText(Localized("StreamFigures_Lost %@"), {QString::number(f.packetsLost)}),
        FormatText(Localized("StreamFigures_Dropped %@"), {QString::number(f.picturesDropped)}),
        FormatText(Localized("StreamFigures_Delay %@"), {delay}),
        FormatText(Localized("StreamFigures_Restarts %@"), {QString::number(f.restarts)}),
    }
        .join(QLatin1Char('\n'));
}

void KorvexAppDelegate::updateStreamOverlay()
{
    if (!streamOverlay)
        return;
    const bool shown = streamFiguresAction && streamFiguresAction->isChecked() && isRtspStart;
    if (!shown) {
        streamOverlay->hide();
        return;
    }
    const QString text = streamOverlayText(streamSnapshot());
    streamOverlay->setText(text);
    streamOverlay->setAccessibleDescription(text);
    streamOverlay->show();
    streamOverlay->raise();
}

void KorvexAppDelegate::savePicture()
{
    // A copy: the stream goes on while the dialog is open.
    const QImage picture = lastDecodedPicture;
    if (picture.isNull())
        return;
    const auto camera = videoCamera();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString name = PictureFile::defaultName(camera ? camera->wifiId : QString(), QDateTime::currentDateTime());
    const QString path = alertPresenter().chooseSaveFile(Localized("SavePicture"), QDir(folder).filePath(name),
                                                         QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    if (PictureFile::writePng(picture, path, &error)) {
        Log::f("savePicture: %dx%d to %s", picture.width(), picture.height(), qUtf8Printable(path));
        return;
    }
    Log::f("savePicture failed: %s: %s", qUtf8Printable(path), qUtf8Printable(error));
    AlertRequest alert;
    alert.style = AlertRequest::Style::Warning;
    alert.message = Localized("SavePictureFailed");
    alert.informative = QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), error);
    alertPresenter().runModal(alert);
}
