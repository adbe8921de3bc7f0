// The live-video side of the controller: camera modes and their icons, the
// live stream's start and stop, display of its decoded pictures and the
// hand-over of its decoded sound to the audio output.
#include "CameraConfig.h"
#include "DaxopenALsound.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "LiveStream.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NamedImage.h"
#include "NuvolanCamera.h"
#include "PictureView.h"
#include "RtpPacket.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVariantMap>
#include <utility>

namespace {
// Tag of the label shown over the picture in modes without a live stream.
constexpr int kNotSupportTag = 30001;

// The label with the tag: the window's outlet, or one made earlier inside
// the picture view.
QLabel* findNotSupportLabel(KorvexAppDelegate* c)
{
    if (c->NotSupportView)
        return c->NotSupportView;
    if (!c->displayView)
        return nullptr;
    const auto labels = c->displayView->findChildren<QLabel*>();
    for (QLabel* l : labels) {
        if (l->property("tag").toInt() == kNotSupportTag)
            return l;
    }
    return nullptr;
}

QLabel* makeNotSupportLabel(KorvexAppDelegate* c)
{
    auto* l = new QLabel(c->displayView);
    l->setObjectName(QStringLiteral("NotSupportView"));
    const int h = 50;
    l->setGeometry(0, (c->displayView->height() - h) / 2, c->displayView->width(), h);
    c->NotSupportView = l;
    return l;
}

// Centred, white, bold, on a clear background, not selectable.
void styleNotSupportLabel(QLabel* l)
{
    l->setProperty("tag", kNotSupportTag);
    // 16 points of the window's coordinates, which are pixels here.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(16);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);   // longer translations take a second line
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
    l->setFrameShape(QFrame::NoFrame);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent; border: none;"));
}

// A visit's streaming check (checkIsStreaming) is a chain of one-shot timers,
// children of the controller under this name. One chain at a time: a new
// visit and stopStreaming end the chain of the one before.
constexpr auto kStreamingCheck = QLatin1String("streamingCheck");

void scheduleStreamingCheck(KorvexAppDelegate* c, double elapsed)
{
    RunLoopTimer* t = c->scheduleMethod(0.5, false, RunLoopTimer::DefaultMode, KorvexAppDelegate::OnEnding::Call,
                                        &KorvexAppDelegate::checkIsStreaming, QVariant(elapsed));
    t->setObjectName(kStreamingCheck);
}

void endStreamingCheck(KorvexAppDelegate* c)
{
    const auto timers = c->findChildren<RunLoopTimer*>(kStreamingCheck, Qt::FindDirectChildrenOnly);
    for (RunLoopTimer* t : timers) {
        if (t->isValid())
            t->invalidate();
    }
}
}

void KorvexAppDelegate::checkVideoMode()
{
    endStreamingCheck(this);
    QVariantMap settings;
    settings.insert(QStringLiteral("VIDEO_MODE"), QStringLiteral(""));
    settings.insert(QStringLiteral("PHOTO_MODE"), QStringLiteral(""));
    QLabel* label = findNotSupportLabel(this);

    const bool read = m_CamAccess && m_CamAccess->GetCameraSettings(settings);
    if (read) {
        const QString v = settings.value(QStringLiteral("VIDEO_MODE")).toString();
        const QString p = settings.value(QStringLiteral("PHOTO_MODE")).toString();
        Log::write(QStringLiteral("checkVideoMode VIDEO_MODE: %1 PHOTO_MODE: %2").arg(v, p));
        showOSD(v, p);
        isInPhotoTimeLapseMode = p == QLatin1String("PHOTO_TIME_LAPSE");

        static const QStringList kNoStream = {QStringLiteral("VIDEO_TIME_LAPSE"), QStringLiteral("VIDEO_EFFECTS"),
                                              QStringLiteral("VIDEO_PHOTO"), QStringLiteral("HIGH_SPEED")};
        if (kNoStream.contains(v)) {
            if (!label && displayView)
                label = makeNotSupportLabel(this);
            if (label) {
                styleNotSupportLabel(label);
                label->setText(Localized("NotSupportView"));
                label->show();
                label->raise();
            }
            if (displayView)
                displayView->setImage(NamedImage::pixmap(QStringLiteral("bg_black_patten.png")).toImage());
            if (BtnQuardView)
                BtnQuardView->setEnabled(false);
            isDisplayInVideoMode = false;
            return;
        }
    } else {
        isInPhotoTimeLapseMode = false;
    }

    // A mode with a live stream, or modes that could not be read: stream.
    isDisplayInVideoMode = true;
    if (label)
        label->hide();
    const auto camera = videoCamera();
    playWithUrl(camera ? camera->ipAddress : QString());
    disableBtn();
    QPointer<KorvexAppDelegate> self(this);
    MainThread::post([self] {
        // The visit may have ended, or a later one begun, meanwhile.
        if (!self || !self->isRtspStart)
            return;
        self->ShowIndicator(QStringLiteral(""), true);
        endStreamingCheck(self);
        scheduleStreamingCheck(self, 0.0);
    });
}

void KorvexAppDelegate::showOSD(const QString& videoMode, const QString& photoMode)
{
    static const QMap<QString, QString> kVideoIcons = {
        {QStringLiteral("VIDEO"), QStringLiteral("ico_videomode_osd.png")},
        {QStringLiteral("ENDLESS_REC"), QStringLiteral("ico_endless_rec__osd.png")},
        {QStringLiteral("VIDEO_TIME_LAPSE"), QStringLiteral("ico_video_time_lapse_osd.png")},
        {QStringLiteral("VIDEO_EFFECTS"), QStringLiteral("ico_video_effects_osd.png")},
        {QStringLiteral("VIDEO_PHOTO"), QStringLiteral("ico_video_photo_osd.png")},
        {QStringLiteral("HIGH_SPEED"), QStringLiteral("ico_video_high _speed__osd.png")},
    };
    static const QMap<QString, QString> kPhotoIcons = {
        {QStringLiteral("PHOTO"), QStringLiteral("ico_photomode_osd.png")},
        {QStringLiteral("BURST"), QStringLiteral("ico_burst_osd.png")},
        {QStringLiteral("PHOTO_TIME_LAPSE"), QStringLiteral("ico_photo_time_lapse_osd.png")},
    };
    NamedImage::setOn(imgVMode, kVideoIcons.value(videoMode, QStringLiteral("ico_videomode_osd.png")));
    NamedImage::setOn(imgPMode, kPhotoIcons.value(photoMode, QStringLiteral("ico_photomode_osd.png")));
}

void KorvexAppDelegate::makeLiveStream()
{
    liveStream = std::make_unique<LiveStream>();
    liveStream->mayRestart = [this] { return streamMayRestart(); };
    liveStream->onPicture = [this](const QImage& picture) {
        pictureDecoded(picture);
        imageList.append(picture);
        displayVideo();
    };
    // The hand-over drops while busy and only posts to the sound worker, so
    // it is safe on the decoding thread and keeps sound off the main thread.
    liveStream->onSound = [this](const QByteArray& samples) { playAudio2(samples); };
    liveStream->soundOnDecodingThread = true;
    liveStream->onHealthCheck = [this] { updateStreamOverlay(); };
}

void KorvexAppDelegate::playWithUrl(const QString& address)
{
    if (isRtspStart)
        return;
    isRtspStart = true;

    if (!mySound)
        mySound = std::make_unique<DaxopenALsound>();
    mySound->cleanUpOpenAL();
    mySound->initOpenAL();

    imageList.clear();
    Log::f("playWithUrl addr - %s", qUtf8Printable(address));
    const auto camera = videoCamera();
    liveStream->start(address, CameraConfig::rtspPort(), camera ? camera->ipAddress : address);
    isUpdateRtspImg = true;
    startStreamHealth();
}

void KorvexAppDelegate::stopStreaming()
{
    endStreamingCheck(this);
    // Leaving the page, quad view, a lost camera and quitting all end here:
    // the file is completed and gets its name, the players are disconnected.
    stopRecordingToFile();
    if (!isRtspStart)
        return;
    isRtspStart = false;
    stopSharing();
    stopStreamHealth();
    updateRecordToFileAction();
    liveStream->stop();
    imageList.clear();
    isStreaming = false;
    if (displayView)
        displayView->setImage(QImage());
    // No hand-over is accepted any more (the stream stopped); the queued ones
    // still feed the player, so they end before it stops. They never wait
    // for the main thread, so blocking it here is safe.
    soundWorker.waitForIdle();
    if (mySound) {
        mySound->stopSound();
        mySound->cleanUpOpenAL();
    }
}

void KorvexAppDelegate::didReceiveRtp(const RtpPacket& packet) { liveStream->didReceiveRtp(packet); }

void KorvexAppDelegate::playAudio2(const QByteArray& samples)
{
    bool idle = false;
    if (!m_audioBusy.compare_exchange_strong(idle, true))
        return;   // the previous hand-over is still queued or running: drop these
    soundWorker.post([this, samples] {
        if (mySound && !samples.isEmpty())
            mySound->openAudioFromQueue(samples.constData(), static_cast<quint32>(samples.size()));
        ++soundHandedOver;
        m_audioBusy.store(false);
    });
}

void KorvexAppDelegate::displayVideo()
{
    static bool running = false;
    if (running || imageList.isEmpty())
        return;
    running = true;
    const QImage image = imageList.takeFirst();
    if (isUpdateRtspImg && !bPhotoing && displayView) {
        displayView->setImage(image);
        liveStream->pictureShown();
        isStreaming = true;
    }
    running = false;
}

void KorvexAppDelegate::checkIsStreaming(RunLoopTimer* timer)
{
    const double elapsed = timer ? timer->userInfo().toDouble() : 0.0;
    if (isStreaming && elapsed > 3) {
        enableBtn();
        Log::write(QStringLiteral("checkIsStreaming YES"));
        return;
    }
    scheduleStreamingCheck(this, elapsed + 0.5);
}

void KorvexAppDelegate::excuteRtspStream()
{
    checkVideoMode();
    tabbarDisable(false);
    hideStatusIcon(false);
    isGetCameraStatus = true;
}

void KorvexAppDelegate::switchToMJPEG()
{
    Log::write(QStringLiteral("switchToMJPEG"));
    if (m_CamAccess)
        m_CamAccess->RemoteActionChangeStreamType(QStringLiteral("HTTP_JPEG_WQVGA"));
}
