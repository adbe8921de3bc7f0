// The quad view's four tiles: filling them while cameras are enrolled, the
// loading overlay, the previews, each camera's status, and a double click
// that opens one camera in the single live view.
#include "AlertPresenter.h"
#include "CameraConfig.h"
#include "CameraStatus.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainWindow.h"
#include "NamedImage.h"
#include "NuvolanCamera.h"
#include "QuadPreview.h"
#include "QuadRules.h"
#include "mImageView.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

namespace {
// Border colours: a tile, and the selected tile or the loading overlay.
const QColor kGrey = QColor::fromRgbF(0.78125f, 0.78125f, 0.78125f, 1.0f);
// This colour also marks selection: setBorder compares against it to set the "selected" property
// that Esc looks for.
const QColor kGreen = QColor::fromRgbF(0.4961f, 0.707f, 0.1523f, 1.0f);
// A tile whose camera sent no picture for this long is dimmed.
constexpr qint64 kStaleMs = 5000;

// Returns a reference to the member pointer so that makeSlot can store a new tile through it.
// Slots count from 1, and any number outside 2 to 4 means the first view.
mImageView*& slotView(KorvexAppDelegate* c, int slot)
{
    switch (slot) {
    case 2:
        return c->secondView;
    case 3:
        return c->thirdView;
    case 4:
        return c->fourthView;
    default:
        return c->firstView;
    }
}

QLabel* slotLabel(KorvexAppDelegate* c, int slot)
{
    switch (slot) {
    case 2:
        return c->secondQuadCameraName;
    case 3:
        return c->thirdQuadCameraName;
    case 4:
        return c->fourthQuadCameraName;
    default:
        return c->firstQuadCameraName;
    }
}

void setBorder(QWidget* view, const QColor& colour)
{
    if (!view)
        return;
    view->setStyleSheet(QStringLiteral("border: 2px solid %1;").arg(colour.name()));
    // The property must change together with the border, because the Esc shortcut finds the
    // selected tile by it and not by the style sheet.
    view->setProperty("selected", colour == kGreen);
}

// A new tile in slot n; whatever an earlier visit left there goes.
mImageView* makeSlot(KorvexAppDelegate* c, int slot, const QColor& border)
{
    QWidget* background = c->quardBackgroundViewr;
    const int tag = QuadRules::slotTag(slot);
    for (QObject* child : background->children()) {
        auto* old = qobject_cast<QWidget*>(child);
        if (old && old->property("tag").toInt() == tag) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    // The slot must be 1 to 4, since it indexes this table directly.
    static const char* const kNames[] = {"firstView", "secondView", "thirdView", "fourthView"};
    auto* view = new mImageView(background);
    view->setObjectName(QString::fromLatin1(kNames[slot - 1]));
    view->setAccessibleName(QStringLiteral("Camera %1").arg(slot));
    view->setGeometry(QuadRules::slotFrame(slot, background->size()));
    view->setPixmap(NamedImage::pixmap(QStringLiteral("bg_black_patten.png")));
    view->setProperty("tag", tag);
    setBorder(view, border);
    // The tile's handler holds a guarded pointer, so a double click that arrives after the
    // delegate is gone does nothing.
    QPointer<KorvexAppDelegate> self(c);
    view->setQuadViewDoubleClick([self](int quarter) {
        if (self)
            self->QuadViewDoubleClick(quarter);
    });
    slotView(c, slot) = view;
    view->show();
    // A new child widget is stacked on top of its siblings, so a visible loading overlay and the
    // slot's name label have to be raised above the tile again.
    if (c->quadViewIndicatorView && c->quadViewIndicatorView->isVisible())
        c->quadViewIndicatorView->raise();
    slotLabel(c, slot)->raise();
    return view;
}

void setDimmed(QWidget* view, bool dimmed)
{
    // The property remembers the current state. The refresh tick calls this twice a second, and
    // without the test a dimmed tile would get a new effect each time.
    if (!view || view->property("dimmed").toBool() == dimmed)
        return;
    view->setProperty("dimmed", dimmed);
    if (dimmed) {
        auto* effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(0.4);
        view->setGraphicsEffect(effect);
    } else {
        view->setGraphicsEffect(nullptr);
    }
}

bool tileDown(KorvexAppDelegate* c, int slot)
{
    // Tiles count from 1 and the failure counters from 0, hence the shift by one.
    return c->quadFailures.trouble(slot - 1) != QuadStatusFailures::Trouble::None;
}

// The slot's picture; a fresh one also counts as a sign of life (a tile
// whose camera's status is in trouble stays dimmed).
void showImage(KorvexAppDelegate* c, int slot, const QImage& image)
{
    mImageView* view = slotView(c, slot);
    if (!view || image.isNull())
        return;
    view->setPixmap(QPixmap::fromImage(image));
    // This timestamp drives the stale test in getFourScreenView and showTileState; zero there
    // means that no picture has been shown yet.
    c->quadFreshAt[slot - 1] = QDateTime::currentMSecsSinceEpoch();
    setDimmed(view, tileDown(c, slot));
}

// Name, then battery (or the plug on the adaptor) and a REC mark once the
// camera's status is known; a tile that is down names its trouble instead.
void updateLabel(KorvexAppDelegate* c, int slot)
{
    QLabel* label = slotLabel(c, slot);
    QString text = label->property("cameraName").toString();
    const int i = slot - 1;
    const QuadStatusFailures::Trouble trouble = c->quadFailures.trouble(i);
    label->setProperty("trouble", int(trouble));
    if (trouble != QuadStatusFailures::Trouble::None) {
        text += QStringLiteral("  ") +
                Localized(trouble == QuadStatusFailures::Trouble::BatteryLow ? "Quad_BatteryLow" : "Quad_NoAnswer");
    } else if (label->property("statusKnown").toBool() && i < c->quadCameraStatusList.size() &&
               c->quadCameraStatusList[i]) {
        const CameraStatus& s = *c->quadCameraStatusList[i];
        text += s.adaptor != 0 ? QStringLiteral("  \u26A1") : QStringLiteral("  %1%").arg(s.battery);
        if (s.recording != 0)
            text += QStringLiteral("  \u25CF REC");
    }
    label->setText(text);
}

void setLabelName(KorvexAppDelegate* c, int slot, const QString& name)
{
    QLabel* label = slotLabel(c, slot);
    label->setProperty("cameraName", name);
    // initQuadView stores a default status before the camera has answered. Until
    // getQuadCameraStatusSuccess sets this property, updateLabel leaves those placeholder values
    // off the label.
    label->setProperty("statusKnown", false);
    updateLabel(c, slot);
    if (mImageView* view = slotView(c, slot))
        view->setAccessibleName(name);
}

// Esc acts as a double click on the selected (green) tile.
void ensureEscape(KorvexAppDelegate* c)
{
    // The shortcut is found by its object name, so repeated visits to the quad view share one
    // instead of stacking several on the same key.
    if (c->quardBackgroundViewr->findChild<QShortcut*>(QStringLiteral("quadEscape")))
        return;
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), c->quardBackgroundViewr);
    esc->setObjectName(QStringLiteral("quadEscape"));
    esc->setContext(Qt::WindowShortcut);
    QObject::connect(esc, &QShortcut::activated, c, [c] {
        for (int slot = 1; slot <= 4; ++slot) {
            mImageView* view = slotView(c, slot);
            if (view && view->property("selected").toBool()) {
                c->QuadViewDoubleClick(slot);
                return;
            }
        }
    });
}

// "Photo on all" and "Record on all" under the tiles (and Esc), while the
// tiles show.
void showActionBar(KorvexAppDelegate* c, bool show)
{
    // The bar is built on the first request to show it; a request to hide it before that has
    // nothing to do. Later calls only refresh its texts and visibility.
    if (!c->quadActionBar) {
        if (!show)
            return;
        QWidget* area = c->quardBackgroundViewr->parentWidget();
        const QRect bg = c->quardBackgroundViewr->geometry();
        auto* bar = new QWidget(area);
        bar->setObjectName(QStringLiteral("quadActionBar"));
        // bottom() is the last row inside the rectangle: a background at y 100 with height 400
        // ends at row 499, so the bar starts at 511.
        bar->setGeometry(bg.x(), bg.bottom() + 12, bg.width(), 36);
        auto make = [bar](const char* name, int x) {
            auto* b = new QPushButton(bar);
            b->setObjectName(QString::fromLatin1(name));
            b->setGeometry(x, 2, 200, 32);
            b->setFocusPolicy(Qt::StrongFocus);
            return b;
        };
        c->BtnQuadPhotoAll = make("BtnQuadPhotoAll", 16);
        // The 216 is the button's width of 200 plus a margin of 16. On a bar 640 wide the button
        // runs from 424 up to 624, mirroring the left one.
        c->BtnQuadRecordAll = make("BtnQuadRecordAll", bg.width() - 216);
        QObject::connect(c->BtnQuadPhotoAll, &QPushButton::clicked, c, [c] { c->onQuadPhotoAll(); });
        QObject::connect(c->BtnQuadRecordAll, &QPushButton::clicked, c, [c] { c->onQuadRecordAll(); });
        QWidget::setTabOrder(c->BtnQuadPhotoAll, c->BtnQuadRecordAll);
        c->makeQuadSyncAllButton(bar);
        c->quadActionBar = bar;
    }
    c->BtnQuadPhotoAll->setText(Localized("Quad_PhotoAll"));
    // The caption is set on every call, so callers that change quadRecordingAll call showActionBar
    // afterwards to make it visible.
    c->BtnQuadRecordAll->setText(Localized(c->quadRecordingAll ? "Quad_StopAll" : "Quad_RecordAll"));
    for (QPushButton* b : {c->BtnQuadPhotoAll, c->BtnQuadRecordAll})
        b->setAccessibleName(b->text());
    c->showQuadClockButton(show);
    c->quadActionBar->setVisible(show);
    if (show)
        c->quadActionBar->raise();
    // Esc belongs to the tiles only while they show.
    if (auto* esc = c->quardBackgroundViewr->findChild<QShortcut*>(QStringLiteral("quadEscape")))
        esc->setEnabled(show);
}

// One action on every listed camera; the ones that refused are named in one
// alert. True when at least one camera took it.
bool actionOnAll(KorvexAppDelegate* c, const QString& action)
{
    if (!c->m_CamAccess)
        return false;
    QStringList refused;
    bool any = false;
    // The loop runs over its own list of at most four cameras, so a change of quadviewCameraList
    // during a request does not disturb it.
    const auto cameras = c->quadviewCameraList.mid(0, 4);
    for (const auto& camera : cameras) {
        const long result = c->m_CamAccess->quadRemoteAction(camera, action);
        // The state is tested again after each request, because the access object may be gone or
        // the application ending by then. What was achieved so far is returned and no alert is
        // shown.
        if (!c->m_CamAccess || c->m_ExitApp)
            return any;
        // Only a result of 1 counts as accepted. Any other value goes into the alert next to the
        // camera's name, as in "cam (-7)".
        if (result == 1)
            any = true;
        else
            refused << QStringLiteral("%1 (%2)").arg(camera->wifiId).arg(result);
    }
    if (!refused.isEmpty()) {
        AlertRequest alert;
        alert.message = FormatText(Localized("Quad_Refused %@"), refused.join(QStringLiteral(", ")));
        alert.buttons = {Localized("OK")};
        c->alertPresenter().runModal(alert);
    }
    return any;
}

RunLoopTimer* scheduleSlotTimer(KorvexAppDelegate* c, double seconds, int modes, int slotIndex,
                                void (KorvexAppDelegate::*method)(RunLoopTimer*))
{
    // A one-shot for one slot. The handlers read the zero-based slot index back from the timer's
    // user info.
    return c->scheduleMethod(seconds, false, modes, KorvexAppDelegate::OnEnding::Skip, method, slotIndex);
}

// A tile's state changed: its label and dimming follow.
void showTileState(KorvexAppDelegate* c, int slot)
{
    updateLabel(c, slot);
    if (mImageView* view = slotView(c, slot)) {
        const qint64 fresh = c->quadFreshAt[slot - 1];
        // A tile without any picture yet is not stale. With a limit of 5000 ms, a picture exactly
        // 5000 ms old stays bright and one of 5001 ms is dimmed.
        const bool stale = fresh != 0 && QDateTime::currentMSecsSinceEpoch() - fresh > kStaleMs;
        setDimmed(view, tileDown(c, slot) || stale);
    }
}

bool hasSession(const NuvolanCamera& camera)
{
    // An absent key and an empty one are treated alike; getQuadCameraStatusRefused relies on that
    // when it empties the key to force a new login.
    const std::optional<QString> key = camera.getSession();
    return key && !key->isEmpty();
}

RunLoopTimer* repeating(KorvexAppDelegate* c, double seconds, int modes, void (KorvexAppDelegate::*method)())
{
    return c->scheduleMethod(seconds, true, modes, KorvexAppDelegate::OnEnding::Skip, method);
}
}

// ---- filling the slots --------------------------------------------------------------

void KorvexAppDelegate::initQuadView()
{
    // Each call fills the first free slot only, then lets startFourScreen decide whether another
    // listed camera must be enrolled or the view is complete. With all four slots filled it goes
    // straight to that decision.
    ShowIndicator(QStringLiteral(""), false);
    int slot = 1;
    while (slot <= 4 && slotView(this, slot))
        ++slot;
    if (slot <= 4) {
        makeSlot(this, slot, kGrey);
        loginGetImgIdx = slot - 1;
        totalQuadCameraNum = slot;
        // getSingleView returns at once unless this flag is set, so it is opened just around the
        // call. loginGetImgIdx must be set before, since it names the camera and the slot.
        bAllowSingleView = true;
        getSingleView();
        bAllowSingleView = false;

        const auto camera = slot == 1 ? videoCamera() : quadviewCameraList.value(slot - 1);
        // The list is padded with null entries up to this slot, so the assignment by index below
        // stays in range.
        while (quadCameraStatusList.size() < slot)
            quadCameraStatusList.append(nullptr);
        quadCameraStatusList[slot - 1] = std::make_shared<CameraStatus>();
        setLabelName(this, slot, camera ? camera->wifiId : QString());
        slotLabel(this, slot)->show();

        // The overlay announces the next slot only if a camera is listed for it: after slot 1 with
        // two cameras it covers slot 2, and after slot 2 it is not moved on.
        if (slot <= 3 && quadviewCameraList.size() > slot)
            showLoadingIdnicator(slot + 1);
        if (slot == 1) {
            // One status timer serves all slots. It starts with the first tile, and later rounds
            // take in more slots as totalQuadCameraNum grows.
            RunLoopTimer::invalidateAndClear(quadViewCameraStatusTimer);
            quadViewCameraStatusTimer =
                repeating(this, 3.0, RunLoopTimer::CommonModes, &KorvexAppDelegate::getQuadViewCameraStatus);
        }
    }
    startFourScreen(0);
}

void KorvexAppDelegate::startFourScreen(int mode)
{
    if (m_ExitApp)
        return;
    const qsizetype cameras = quadviewCameraList.size();
    // Mode 0 continues the enrolment and completes the view once no listed camera lacks a tile.
    // Any other mode builds the tiles anew for the cameras already listed and keeps viewPointer as
    // the selection.
    if (mode == 0) {
        const QuadRules::NextStep next = QuadRules::nextStep(
            cameras, {firstView != nullptr, secondView != nullptr, thirdView != nullptr, fourthView != nullptr});
        if (!next.complete) {
            selectQuadCamera(next.index);
            return;
        }
        disableLoadingIdnicator();
        // Anything beyond the four tiles is dropped here, after the enrolment, so later index
        // checks against the list also bound the slots.
        if (cameras > 4)
            quadviewCameraList.resize(4);
        loginGetImgIdx = 0;
        for (int slot = 1; slot <= 4; ++slot)
            setBorder(slotView(this, slot), slot == 1 ? kGreen : kGrey);
        pointerToSelectCamera(0);
        bFourScreenView = true;
        ensureEscape(this);
        showActionBar(this, true);
        // The first refresh is started by hand, because the repeating timer fires only after its
        // first half second. Being registered for the default mode alone, it pauses while an alert
        // is open, unlike the status timer.
        getFourScreenView();
        RunLoopTimer::invalidateAndClear(fourScreenViewTimer);
        fourScreenViewTimer = repeating(this, 0.5, RunLoopTimer::DefaultMode, &KorvexAppDelegate::getFourScreenView);
        isGetCameraStatus = true;
        return;
    }

    for (QLabel* l : {firstQuadCameraName, secondQuadCameraName, thirdQuadCameraName, fourthQuadCameraName})
        l->show();
    // Slot 1 gets a tile even with an empty list; the others need a listed camera.
    for (int slot = 1; slot <= 4; ++slot) {
        if (slot == 1 || cameras >= slot)
            makeSlot(this, slot, slot - 1 == viewPointer ? kGreen : kGrey);
    }
    bFourScreenView = true;
    ensureEscape(this);
    showActionBar(this, true);
    getFourScreenView();
    ShowIndicator(QStringLiteral(""), false);
    RunLoopTimer::invalidateAndClear(fourScreenViewTimer);
    fourScreenViewTimer = repeating(this, 0.5, RunLoopTimer::DefaultMode, &KorvexAppDelegate::getFourScreenView);
}

void KorvexAppDelegate::showLoadingIdnicator(int slot)
{
    disableLoadingIdnicator();
    if (!quadViewIndicatorView) {
        Log::write(QStringLiteral("quadViewIndicatorView is nil, creat it"));
        auto* overlay = new QLabel(quardBackgroundViewr);
        overlay->setObjectName(QStringLiteral("quadViewIndicatorView"));
        overlay->setGeometry(QuadRules::slotFrame(2, quardBackgroundViewr->size()));
        // The selector names the overlay itself, so the progress bar inside it does not inherit
        // the green border.
        overlay->setStyleSheet(
            QStringLiteral("QLabel#quadViewIndicatorView { border: 2px solid %1; }").arg(kGreen.name()));
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* bar = new QProgressBar(overlay);
        bar->setObjectName(QStringLiteral("quadViewIndicatorBar"));
        bar->setRange(0, 0);   // busy
        bar->setTextVisible(false);
        // Centres a 100 by 40 bar: in an overlay of 320 by 240 it lands at 110, 100.
        bar->setGeometry((overlay->width() - 100) / 2, (overlay->height() - 40) / 2, 100, 40);
        bar->show();
        quadViewIndicatorView = overlay;
    }
    // The overlay is created once and then moved. A slot outside 2 to 4 leaves it where it was
    // last placed.
    if (slot >= 2 && slot <= 4)
        quadViewIndicatorView->setGeometry(QuadRules::slotFrame(slot, quardBackgroundViewr->size()));
    quadViewIndicatorView->show();
    quadViewIndicatorView->raise();
}

void KorvexAppDelegate::disableLoadingIdnicator()
{
    if (quadViewIndicatorView)
        quadViewIndicatorView->hide();
}

// ---- previews -------------------------------------------------------------------------

QImage KorvexAppDelegate::previewImageFor(const QString& address)
{
    // The picture is returned by value under the lock; an address without an entry yields a null
    // image, which callers test for.
    std::lock_guard lock(previewCameraImageLock);
    return previewCameraImageDictionary.value(address);
}

void KorvexAppDelegate::getSingleView()
{
    if (!bAllowSingleView)
        return;
    const int64_t index = loginGetImgIdx;
    // value() gives a null pointer for an index beyond the list, which the next test catches.
    const auto camera = index == 0 ? videoCamera() : quadviewCameraList.value(index);
    if (!camera)
        return;
    // The picture goes to the slot it was fetched for, whatever was filled
    // since.
    const int slot = int(index) + 1;
    const QString address = camera->getIpAddress();
    QPointer<KorvexAppDelegate> self(this);
    // The success flag is ignored here: if the fetch fails but the dictionary holds an earlier
    // picture for this address, that one is shown. updateQuadImageByIndex insists on a fresh one.
    getVideoCameraImage(camera, [self, slot, address](bool) {
        if (!self)
            return;
        const QImage image = self->previewImageFor(address);
        if (image.isNull()) {
            Log::write(QStringLiteral("return image object is nil !!!!"));
            return;
        }
        if (slot == 1 && self->bPhotoing)
            return;
        showImage(self, slot, image);
    });
}

void KorvexAppDelegate::getVideoCameraImage(const std::shared_ptr<NuvolanCamera>& camera,
                                            std::function<void(bool fresh)> done)
{
    // In these cases done is never called, and the same holds when fetch() declines because a
    // request for the address is still out. Callers must not wait for it.
    if (!camera || m_ExitApp)
        return;
    if (!quadPreviews)
        quadPreviews = new QuadPreviewFetcher(this);
    quadPreviews->setPort(CameraConfig::httpPort());
    const QString address = camera->getIpAddress();
    QPointer<KorvexAppDelegate> self(this);
    quadPreviews->fetch(address, [self, address, done](bool ok, const QImage& image) {
        if (!self)
            return;
        // The picture is stored before done runs, because callers read it back through
        // previewImageFor. The lock ends with this block, so that call can take it again.
        if (ok) {
            std::lock_guard lock(self->previewCameraImageLock);
            self->previewCameraImageDictionary.insert(address, image);
        }
        if (done)
            done(ok);
    });
}

bool KorvexAppDelegate::isDataValid(const QByteArray& data) { return QuadPreview::isDataValid(data); }

void KorvexAppDelegate::getFourScreenView()
{
    if (!m_isQuardView)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int slot = 1; slot <= 4; ++slot) {
        const qint64 fresh = quadFreshAt[slot - 1];
        // Dimming is judged on every tick and not only when a picture arrives; otherwise a camera
        // that fell silent would stay bright.
        setDimmed(slotView(this, slot), tileDown(this, slot) || (fresh != 0 && now - fresh > kStaleMs));
    }
    // The fetches are spread at 0.12, 0.24, 0.36 and 0.48 s, so all four start before the next
    // tick at 0.5 s.
    for (int i : QuadRules::refreshedSlots(totalQuadCameraNum))
        scheduleSlotTimer(this, QuadRules::previewDelay(i), RunLoopTimer::DefaultMode, i,
                          &KorvexAppDelegate::updateQuadImageByIndex);
}

void KorvexAppDelegate::updateQuadImageByIndex(RunLoopTimer* timer)
{
    if (!timer || !timer->userInfo().isValid())
        return;
    const int64_t i = timer->userInfo().toLongLong();
    if (i < 0 || i >= quadviewCameraList.size())
        return;
    const auto camera = quadviewCameraList[i];
    const int slot = i <= 3 ? int(i) + 1 : 1;
    const QString address = camera->getIpAddress();
    QPointer<KorvexAppDelegate> self(this);
    getVideoCameraImage(camera, [self, slot, address](bool fresh) {
        if (!self)
            return;
        const QImage image = self->previewImageFor(address);
        if (image.isNull()) {
            Log::write(QStringLiteral("imgObject don't have image"));
            return;
        }
        // A failed fetch leaves the tile and its timestamp alone, so the old picture ages until
        // the stale test dims it.
        if (fresh)
            showImage(self, slot, image);
    });
}

// ---- status ---------------------------------------------------------------------------

void KorvexAppDelegate::getQuadViewCameraStatus()
{
    // The requests go out at 0.2, 0.7, 1.2 and 1.7 s, which fits one round into the 3 s period of
    // the status timer.
    for (int i : QuadRules::refreshedSlots(totalQuadCameraNum)) {
        RunLoopTimer* t = scheduleSlotTimer(this, QuadRules::statusDelay(i), RunLoopTimer::CommonModes, i,
                                            &KorvexAppDelegate::getOneOfQuadStatusByIndex);
        if (t)
            t->setObjectName(QStringLiteral("quadStatusOneShot"));   // tests fire a round at once
    }
}

void KorvexAppDelegate::getOneOfQuadStatusByIndex(RunLoopTimer* timer)
{
    if (!timer || !timer->userInfo().isValid() || !m_CamAccess)
        return;
    const int64_t i = timer->userInfo().toLongLong();
    if (i < 0 || i >= quadviewCameraList.size() || i > 3)
        return;
    const std::shared_ptr<NuvolanCamera> camera = quadviewCameraList[i];
    const bool joined = i == 0;
    if (!joined) {
        // A tile that is down is asked less often; a camera whose login
        // failed is logged in to first (polls without a session would only
        // be refused).
        if (quadLoginUnderway[i] || !quadFailures.ask(int(i)))
            return;
        if (!camera || !hasSession(*camera)) {
            // Another status round can reach this slot while the login waits. The flag turns it
            // away, and since it is tested before ask(), that round does not use up a retry.
            quadLoginUnderway[i] = true;
            Log::f("quad status: logging in to the camera of slot %ld again", static_cast<long>(i + 1));
            m_CamAccess->quadCameraLogin(camera);
            quadLoginUnderway[i] = false;
            if (!m_CamAccess || m_ExitApp || i >= quadviewCameraList.size() || quadviewCameraList[i] != camera)
                return;   // the list changed while the login waited
            // Still no session: the round counts as a failure without sending a request that needs
            // one.
            if (!camera || !hasSession(*camera)) {
                getQuadCameraStatusFailed(i);
                return;
            }
        }
    }
    // Finished requests are dropped before a new one is added, so the list stays short and
    // stopQuadTraffic finds the ones still under way.
    quadStatusRequests.removeIf([](const HttpRequest& r) { return !r || r->isFinished(); });
    QPointer<KorvexAppDelegate> self(this);
    // For the joined camera this handler stays empty; only the other slots get one that receives
    // an error code.
    std::function<void(long)> refused;
    if (!joined) {
        refused = [self, i](long code) {
            if (self && !self->m_ExitApp)
                self->getQuadCameraStatusRefused(i, code);
        };
    }
    quadStatusRequests.append(m_CamAccess->getQuadViewStatus(
        camera,
        [self, i](const CameraStatus& status) {
            if (self && !self->m_ExitApp)
                self->getQuadCameraStatusSuccess(i, status);
        },
        [self, i] {
            if (self && !self->m_ExitApp)
                self->getQuadCameraStatusFailed(i);
        },
        std::move(refused)));
}

void KorvexAppDelegate::getQuadCameraStatusSuccess(int64_t index, const CameraStatus& status)
{
    if (index < 0 || index > 3)
        return;
    // Answers can arrive in any order, so the list is padded with null entries until the index
    // exists.
    while (quadCameraStatusList.size() <= index)
        quadCameraStatusList.append(nullptr);
    quadCameraStatusList[index] = std::make_shared<CameraStatus>(status);
    if (quadFailures.succeeded(int(index)))
        Log::f("quad camera of slot %ld answers again", static_cast<long>(index + 1));
    quadStatusFailCnt = quadFailures.total();
    // The property is set after the status is stored and before the label is rebuilt, so
    // updateLabel shows the values that just arrived.
    slotLabel(this, int(index) + 1)->setProperty("statusKnown", true);
    showTileState(this, int(index) + 1);
}

void KorvexAppDelegate::getQuadCameraStatusFailed(int64_t index) { getQuadCameraStatusRefused(index, 0); }

void KorvexAppDelegate::getQuadCameraStatusRefused(int64_t index, long code)
{
    if (index < 0 || index > 3)
        return;
    // Only the joined camera's silence means that the network is gone; any
    // other camera's trouble stays on its tile.
    const QuadStatusFailures::Verdict verdict = quadFailures.failed(int(index), index == 0 ? 0 : code);
    // The total is read after the verdict. When the session is lost the counters have already been
    // cleared, so the log line then shows 0.
    quadStatusFailCnt = quadFailures.total();
    const auto camera = quadviewCameraList.value(index);
    Log::f("getQuadCameraStatusFailed %ld (%ld) code %ld %s at %s", static_cast<long>(index),
           static_cast<long>(quadStatusFailCnt), code, camera ? qUtf8Printable(camera->getWifiId()) : "",
           camera ? qUtf8Printable(camera->getIpAddress()) : "");
    if (code == -2 && index > 0 && camera) {
        // The camera no longer knows its key: the next round logs in again.
        auto guard = camera->lock();
        // An empty key makes hasSession false, which sends the slot through the login branch of
        // getOneOfQuadStatusByIndex. It is written under the camera's lock.
        camera->session = QString(QLatin1String(""));
    }
    switch (verdict) {
    case QuadStatusFailures::Verdict::SessionLost:
        connectionLostHandle();
        return;
    case QuadStatusFailures::Verdict::TileDown:
        Log::f("quad camera of slot %ld is down", static_cast<long>(index + 1));
        [[fallthrough]];
    case QuadStatusFailures::Verdict::Counted:
        showTileState(this, int(index) + 1);
        return;
    }
}

// ---- the single view ------------------------------------------------------------------

void KorvexAppDelegate::pointerToSelectCamera(int64_t index)
{
    // The selection copies the listed camera's values into the object behind videoCamera() and
    // does not swap pointers, so whoever holds that object now talks to the chosen camera. An
    // index outside the list changes nothing.
    if (index < 0 || index >= quadviewCameraList.size())
        return;
    const auto camera = videoCamera();
    if (!camera)
        return;
    *camera = *quadviewCameraList[index];
    // Commands that carry the client's own key (the data form) go to this
    // camera now, so they need its key too.
    if (m_CamAccess)
        m_CamAccess->setSessionKey(camera->getSession());
}

void KorvexAppDelegate::QuadViewDoubleClick(int quarter)
{
    Log::f("QuadViewDoubleClick on index - %ld", static_cast<long>(quarter));
    if (!QuadRules::doubleClickActs(quarter, quadviewCameraList.size(), m_isQuardView && bFourScreenView))
        return;
    // quarter counts from 1 and viewPointer from 0. With viewPointer 1, a double click on quarter
    // 2 picks the same camera again and keeps the file lists.
    if (quarter != viewPointer + 1) {
        // The album must not show the previous camera's files.
        if (TabVideo && TabVideo->isChecked()) {
            std::lock_guard lock(m_VideoListLock);
            m_VideoList.clear();
        } else {
            std::lock_guard lock(m_PhotoListLock);
            m_PtotoList.clear();
        }
    }
    viewPointer = quarter - 1;
    // The camera is selected before the view switches, because the switch changes the stream type
    // and then starts the stream.
    pointerToSelectCamera(quarter - 1);
    returnToSingleViewFromQuadCamera();
}

void KorvexAppDelegate::returnToSingleViewFromQuadCamera()
{
    // Only the preview timer ends here; the status timer is left running and is stopped by
    // stopQuadTraffic.
    RunLoopTimer::invalidateAndClear(fourScreenViewTimer);
    ShowIndicator(QStringLiteral(""), true);
    loginGetImgIdx = 0;
    m_isQuardView = false;
    bFourScreenView = false;

    QIcon icon = NamedImage::icon(QStringLiteral("btn_screen_on.png"));
    icon.addPixmap(NamedImage::pixmap(QStringLiteral("btn_screen_off.png")), QIcon::Active, QIcon::On);
    BtnQuardView->setIcon(icon);
    for (QPushButton* b : {BtnZoomIn, BtnZoomOut, BtnCamera, BtnVideo, BtnQuardView})
        b->show();

    quardBackgroundViewr->hide();
    showActionBar(this, false);
    for (int slot = 1; slot <= 4; ++slot) {
        // Tiles are hidden and not deleted; makeSlot replaces them when the quad view is built
        // again.
        if (mImageView* view = slotView(this, slot))
            view->hide();
        slotLabel(this, slot)->hide();
    }
    if (m_CamAccess)
        m_CamAccess->RemoteActionChangeStreamType(QStringLiteral("RTP_H264_WQVGA"));
    QPointer<KorvexAppDelegate> self(this);
    // The stream starts one second after the request to change its type. The timer is a child of
    // the delegate and goes with it, and it waits while an alert is open.
    RunLoopTimer::schedule(
        1.0, false, RunLoopTimer::DefaultMode,
        [self](RunLoopTimer*) {
            if (self && !self->m_ExitApp)
                self->excuteRtspStream();
        },
        {}, this);
}

void KorvexAppDelegate::onQuadPhotoAll()
{
    if (!bFourScreenView)
        return;
    actionOnAll(this, QStringLiteral("PHOTO"));
}

void KorvexAppDelegate::onQuadRecordAll()
{
    if (!bFourScreenView)
        return;
    // The state flips if at least one camera accepted, so a mixed result still turns the button
    // into its opposite. If all refuse, the next click repeats the same action.
    if (actionOnAll(this, quadRecordingAll ? QStringLiteral("VIDEO_STOP") : QStringLiteral("VIDEO_START")))
        quadRecordingAll = !quadRecordingAll;
    // The flag is read again here because the quad view may have been left while the requests or
    // the alert ran.
    showActionBar(this, bFourScreenView);
}

void KorvexAppDelegate::stopQuadTraffic()
{
    stopQuadSyncAll();
    // The timers go first, so none of them starts a request after the cancelling below. The list
    // holds pointers to the members, so each member itself is set to null.
    for (QPointer<RunLoopTimer>* t : {&quadViewScanTimer, &quadRescanRetryTimer, &getApToStaTimer, &cameraFinderTimer,
                                      &fourScreenViewTimer, &quadViewCameraStatusTimer})
        RunLoopTimer::invalidateAndClear(*t);
    removeAllHttp();
    for (const HttpRequest& r : std::as_const(quadStatusRequests)) {
        if (r) {
            // The failure handler is detached before the cancel, so that a deliberate stop is not
            // counted as a failure of the camera.
            r->detachFailure();
            r->cancel();
        }
    }
    quadStatusRequests.clear();
    if (quadPreviews)
        quadPreviews->cancelAll();
    stopQuadClocks();
}
