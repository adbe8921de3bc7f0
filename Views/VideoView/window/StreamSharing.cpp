// Sharing the live stream on this computer: the picture menu's "Share
// stream…", its window, and the share's life, which ends with the stream's
// (leaving View, quad view, a lost camera, quitting all stop the stream).
#include "AlertPresenter.h"
#include "KorvexAppDelegate.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "PictureView.h"
#include "ShareStreamWindow.h"
#include "StreamShare.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

void KorvexAppDelegate::setUpShareStream()
{
    // The menu must exist first, and an existing action is kept, so a second call adds no
    // duplicate entry.
    if (!pictureMenu || shareStreamAction)
        return;
    shareStreamAction = pictureMenu->addAction(Localized("ShareStream"));
    shareStreamAction->setObjectName(QStringLiteral("shareStreamAction"));
    connect(shareStreamAction, &QAction::triggered, this, [this] { showShareStream(); });
}

void KorvexAppDelegate::showShareStream()
{
    if (!shareStreamWindow) {
        auto* window = new ShareStreamWindow(displayView ? displayView->window() : nullptr);
        // Closing only hides the window, so the stored pointer stays valid and the two connections
        // above the assignment are made once, not at each opening.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(window, &ShareStreamWindow::startRequested, this, [this] { startSharing(); });
        connect(window, &ShareStreamWindow::stopRequested, this, [this] { stopSharing(); });
        shareStreamWindow = window;
    }
    const bool sharing = streamShare && streamShare->isRunning();
    shareStreamWindow->setSharing(sharing ? streamShare->url() : QString());
    shareStreamWindow->setPlayers(sharing ? streamShare->clientCount() : 0);
    // A running share can be stopped even when the stream flag is off; starting one needs the
    // stream.
    shareStreamWindow->toggleButton()->setEnabled(sharing || isRtspStart);
    shareStreamWindow->show();
    shareStreamWindow->raise();
    shareStreamWindow->activateWindow();
}

bool KorvexAppDelegate::startSharing()
{
    if (!isRtspStart || !liveStream)
        return false;
    // Already running counts as success, and returning here keeps the same sink from being added
    // to the stream twice.
    if (streamShare && streamShare->isRunning())
        return true;
    if (!streamShare) {
        streamShare = std::make_unique<StreamShare>();
        // From the server's thread, queued to this one.
        connect(streamShare.get(), &StreamShare::clientCountChanged, this, [this](int count) {
            // A queued count can arrive after the share has stopped; dropping it keeps the zero
            // that stopSharing put in the window.
            if (shareStreamWindow && streamShare && streamShare->isRunning())
                shareStreamWindow->setPlayers(count);
        });
    }
    QString error;
    // Started before it is attached to the stream, so a failure leaves no sink to take back. The
    // share object stays for the next try, and the window still shows the unshared state.
    if (!streamShare->start(m_deps.shareAddress, m_deps.sharePort, &error)) {
        AlertRequest alert;
        alert.style = AlertRequest::Style::Warning;
        alert.message = Localized("ShareStreamFailed");
        alert.informative = error;
        alertPresenter().runModal(alert);
        return false;
    }
    liveStream->addUnitSink(streamShare.get());
    if (shareStreamWindow) {
        shareStreamWindow->setSharing(streamShare->url());
        shareStreamWindow->setPlayers(streamShare->clientCount());
    }
    return true;
}

void KorvexAppDelegate::stopSharing()
{
    if (!streamShare || !streamShare->isRunning())
        return;
    // Off the stream first: no unit reaches a share that is stopping.
    if (liveStream)
        liveStream->removeUnitSink(streamShare.get());
    streamShare->stop();
    if (shareStreamWindow) {
        // The empty address also resets the player count. The button then offers a start, which is
        // possible only while the stream runs.
        shareStreamWindow->setSharing(QString());
        shareStreamWindow->toggleButton()->setEnabled(isRtspStart);
    }
}
