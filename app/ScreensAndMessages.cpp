// Page switching, the shared busy indicator, the function bar, the error
// alert and the texts of the window's controls.
#include "AlertPresenter.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Localization.h"
#include "Log.h"
#include "MainThread.h"
#include "NamedImage.h"
#include "NuvolanCamera.h"
#include "SetButtonTitleColor.h"
#include "myDTString.h"

#include <QAbstractItemView>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {
// The shared indicator's text carries this tag once it left the scanning screen.
constexpr int kIndicatorTag = 20001;
const char* const kTagProperty = "tag";

// A screen reader speaks a button's title as it stands; titles padded with
// blanks or line breaks to make room for a glyph are named by their words.
void nameByTitle(QAbstractButton* button) { button->setAccessibleName(button->text().trimmed()); }

// Buttons that show only a picture or a sign get a spoken name and the same
// words as their tooltip.
void nameAndTip(QAbstractButton* button, const QString& name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

// The icon grid that a list controller put into its container.
void nameList(QWidget* container, const QString& name)
{
    if (auto* list = container->findChild<QAbstractItemView*>())
        list->setAccessibleName(name);
}

bool holdsTaggedView(const QWidget* area, int tag)
{
    const auto children = area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* w : children) {
        if (w->property(kTagProperty).toInt() == tag)
            return true;
    }
    return false;
}
}

void KorvexAppDelegate::onFuncSelected(QAbstractButton* button)
{
    // 1. Button states.
    for (QPushButton* b : {BtnViewHD, BtnAlbum, BtnSettings})
        b->setChecked(b == button);

    // 2. The current page's button changes nothing else.
    const int page = currentPage();
    if ((button == BtnSettings && page == 3) || (button == BtnAlbum && page == 2) || (button == BtnViewHD && page == 1))
        return;

    // 3.
    isGetCameraStatus = false;
    ShowIndicator(QString(), false);

    auto moveIndicatorInto = [this](QWidget* area, int centreY) {
        if (holdsTaggedView(area, kIndicatorTag))
            return;
        ScanningIndicator->setParent(area);
        ScanningText->setParent(area);
        ScanningText->setProperty(kTagProperty, kIndicatorTag);
        ScanningIndicator->move((area->width() - ScanningIndicator->width()) / 2, centreY - 8);
        ScanningText->move((area->width() - ScanningText->width()) / 2, centreY + 12);
        ScanningIndicator->raise();
        ScanningText->raise();
        // Hidden, as ShowIndicator(false) left them; reparenting must not show them.
        ScanningIndicator->hide();
        ScanningText->hide();
    };

    QWidget* area = nullptr;
    if (button == BtnSettings) {
        // 4. Setup
        setCurrentPage(3);
        isGetCameraStatus = true;
        stopStreaming();
        const double top = SCUStreamNewUser->isChecked() ? 1474.0 : 1474.0 - 2.3 * SCUStreamPassword->height();
        scrollSettingsToY(top);
        onBtnUStreamNewUserClick(nullptr);
        tabbarDisable(true);
        GetCameraSettings();
        tabbarDisable(false);
        area = SettingsArea;
    } else if (button == BtnAlbum) {
        // 5. Album
        setCurrentPage(2);
        stopStreaming();
        moveIndicatorInto(AlbumArea, 236);
        // One poll chain at a time: a poll still pending from an earlier visit
        // would otherwise run next to the new one.
        scheduleFilePoll();
        long videos = 0, photos = 0;
        bool changed = false;
        if (!m_CamAccess || !m_CamAccess->GetFileNumbers(&videos, &photos, &changed)) {
            videos = photos = 0;
            changed = false;
        }
        if (TabVideo->isChecked()) {
            std::lock_guard lock(m_VideoListLock);
            if (m_VideoList.isEmpty() || (m_VideoList.size() != videos && changed))
                m_GetVideoList = true;
        } else {
            std::lock_guard lock(m_PhotoListLock);
            if (m_PtotoList.isEmpty() || (m_PtotoList.size() != photos && changed))
                m_GetPhotoList = true;
        }
        area = AlbumArea;
    } else if (button == BtnViewHD) {
        // 6. View
        setCurrentPage(1);
        if (m_CamAccess) {
            QPointer<KorvexAppDelegate> self(this);
            m_CamAccess->getCameraStatus(
                true,
                [self](const CameraStatus& status) {
                    if (self)
                        self->showCameraStatusOnView(status);
                },
                [] {});
        }
        if (auto camera = videoCamera())
            CameraID->setText(camera->getWifiId());
        moveIndicatorInto(ViewHDArea, 148);
        // One status loop at a time: this visit's replaces a loop that is
        // still running from an earlier one.
        closeRefreshStatus();
        scheduleStatusPoll(5.0);
        checkVideoMode();
        area = ViewHDArea;
    }

    // 7.
    if (area) {
        for (QWidget* a : {ViewHDArea, AlbumArea, static_cast<QWidget*>(SettingsArea)})
            a->setVisible(a == area);
    }
    isGetCameraStatus = true;
}

void KorvexAppDelegate::showCameraStatusOnView(const CameraStatus& status)
{
    if (status.adaptor != 0) {
        BatteryValue->hide();
        BatteryIcon->setPixmap(NamedImage::pixmap(QStringLiteral("ico_plug.png")));
    } else {
        BatteryValue->setText(QString::number(status.battery));
    }
    if (status.remainningTime >= 0) {
        const long t = status.remainningTime;
        RecordTime->setText(QString::asprintf("%02ld:%02ld:%02ld", t / 3600, (t / 60) % 60, t % 60));
    }
    ZoomValue->setText(FormatText(QStringLiteral("%@X"), status.digitalZoom));
    const bool zoomed = status.digitalZoom != QLatin1String("1.0");
    ZoomValue->setVisible(zoomed);
    ZoomIcon->setVisible(zoomed);
    const bool dzoom = status.DZoomEnable != 0;
    if (dzoom != isDZoomEnable) {
        isDZoomEnable = dzoom;
        disableBtn();
        enableBtn();
        Log::f("onFuncSelected isDZoomEnable %d", int(isDZoomEnable));
    }
    videoResolution = status.videoResolution;
}

void KorvexAppDelegate::ShowIndicator(const QString& text, bool show)
{
    if (show) {
        ScanningIndicator->setRange(0, 0);   // animating
        ScanningIndicator->show();
        ScanningText->setText(text);
        ScanningText->show();
    } else {
        ScanningIndicator->setRange(0, 1);   // still
        ScanningIndicator->hide();
        ScanningText->hide();
        ScanningText->setText(text);
    }
}

void KorvexAppDelegate::tabbarDisable(bool disable)
{
    for (QPushButton* b : {BtnViewHD, BtnAlbum, BtnSettings}) {
        b->setEnabled(!disable);
        if (disable && m_isQuardView)
            b->hide();
        else if (!disable && !m_isQuardView)
            b->show();
    }
}

void KorvexAppDelegate::showErrorAlert(long code)
{
    if (!MainThread::isMainThread()) {
        QMetaObject::invokeMethod(
            this, [this, code] { showErrorAlert(code); }, Qt::QueuedConnection);
        return;
    }
    ++m_errorAlertsAsked;
    // One error alert at a time; later ones are dropped.
    if (isShowingAlertWindow.exchange(true))
        return;
    Log::f("showErrorAlert %ld", code);

    AlertRequest alert;
    alert.message = Localized(QStringLiteral("ErrorCode_%1").arg(code));
    alert.buttons = {Localized("OK")};
    alertPresenter().runModal(alert);
    isShowingAlertWindow = false;

    switch (code) {
    case -7:   // battery low
        returnToRefresh();
        break;
    case -8:
        if (bRecord) {
            bRecord = false;
            BtnVideo->setIcon(NamedImage::icon(QStringLiteral("btn_video_on.png")));
        }
        enableBtn();
        break;
    case -10:
        onFuncSelected(BtnViewHD);
        break;
    default:
        break;
    }
}

void KorvexAppDelegate::setLocalizedString()
{
    BtnViewHD->setText(FormatText(QStringLiteral("\n\n%@"), Localized("View")));
    BtnAlbum->setText(FormatText(QStringLiteral("\n\n%@"), Localized("Album")));
    BtnSettings->setText(FormatText(QStringLiteral("\n\n%@"), Localized("Setup")));
    for (QPushButton* b : {BtnViewHD, BtnAlbum, BtnSettings})
        SetButtonTitleColor(b, TitleColor::gray());
    for (QPushButton* b : {BtnViewHD, BtnAlbum, BtnSettings})
        nameByTitle(b);

    ScanningText->setText(Localized("Scanning"));
    RefreshText->setText(Localized("Refresh"));
    VerText->setText(FormatText(Localized("Ver.%@"), QStringLiteral(TM_APP_VERSION)));

    const QString tabTitle = QStringLiteral("              %@");   // 14 blanks leave room for the icon
    TabVideo->setText(FormatText(tabTitle, Localized("Video")));
    TabPhoto->setText(FormatText(tabTitle, Localized("Photo")));
    BtnSelectAll->setText(Localized("SelectAll"));
    BtnDelete->setText(Localized("Delete"));
    BtnSaveToPC->setText(Localized("SaveToPC"));
    BtnSyncToFolder->setText(Localized("SyncToFolder"));
    nameByTitle(BtnSyncToFolder);
    nameByTitle(TabVideo);
    nameByTitle(TabPhoto);
    SetButtonTitleColor(TabVideo, TitleColor::orange());
    for (QPushButton* b : {TabPhoto, BtnSelectAll, BtnDelete, BtnSaveToPC, BtnSyncToFolder})
        SetButtonTitleColor(b, TitleColor::gray());

    const struct {
        QLabel* label;
        const char* key;
    } labels[] = {
        {SLabelCameraSetting, "CameraSettingTitle"},
        {SLabelIDPasswd, "ID_Password"},
        {SLabelCameraID, "CameraID"},
        {SLabelCameraName, "CameraName"},
        {SLabelPasswd, "Password"},
        {SLabelConfirm, "Confirm"},
        {SLabelVideoOption, "VideoModeOptions"},
        {SLabelVideo, "SetupVideo"},
        {SLabelEndlessRec, "Endless REC"},
        {SLabelVideoTimeLapse, "VideoTimeLapse"},
        {SLabelVideoEffects, "VideoEffects"},
        {SLabelVideoPhoto, "VideoAndPhoto"},
        {SLabelHighSpeed, "HighSpeed"},
        {SLabelPhotoOption, "PhotoModeOptions"},
        {SLabelPhoto, "SetupPhoto"},
        {SLabelBurst, "Burst"},
        {SLabelPhotoTimeLapse, "PhotoTimeLapse"},
        {SLabelDateTime, "DateAndTime"},
        {SLabelOperationSound, "OperationSound"},
    };
    for (const auto& l : labels)
        l.label->setText(Localized(l.key));
    SCSoundON->setText(Localized("ON"));
    SCSoundOFF->setText(Localized("OFF"));
    // The mode buttons' words stand in labels beside them; the sound buttons
    // say on or off and their row says what.
    const struct {
        QRadioButton* button;
        QLabel* label;
    } modes[] = {
        {SCMVideo, SLabelVideo},
        {SCMVideoEndlessREC, SLabelEndlessRec},
        {SCMVideoTimeLpase, SLabelVideoTimeLapse},
        {SCMVideoEffects, SLabelVideoEffects},
        {SCMVideoPhoto, SLabelVideoPhoto},
        {SCMVideoHighSpeed, SLabelHighSpeed},
        {SCMPhoto, SLabelPhoto},
        {SCMPhotoBurst, SLabelBurst},
        {SCMPhotoTimeLapse, SLabelPhotoTimeLapse},
    };
    for (const auto& m : modes)
        m.button->setAccessibleName(m.label->text());
    for (QRadioButton* r : {SCSoundON, SCSoundOFF})
        r->setAccessibleDescription(SLabelOperationSound->text());
    // The date field is named by its label (its buddy); the time field beside
    // it shares the label.
    SCCameraTime->setAccessibleName(SLabelDateTime->text());
    SCDateTimePicker->setAccessibleName(SLabelDateTime->text());
    SLabelFormat->setText(Localized("FormatSDCard"));
    SCBtnFormat->setText(Localized("Format"));
    SLabelDefault->setText(Localized("QLT_Setup_Default"));
    SCBtnReset->setText(Localized("Reset"));
    SCBtnCameraSave->setText(Localized("SaveToCamera"));
    SLabelAccountSetting->setText(Localized("AccountSetting"));
    SLabelAPSetting->setText(Localized("AccessPointSetting"));
    SCLabelYoutubeUsername->setText(Localized("Username"));
    SCLabelYoutubePassword->setText(Localized("Password"));

    // The new-account box's pictures are localized: their names are texts.
    QIcon newAccount;
    newAccount.addPixmap(NamedImage::pixmap(Localized("btn_setup_new_account.png")), QIcon::Normal, QIcon::Off);
    newAccount.addPixmap(NamedImage::pixmap(Localized("btn_setup_new_account_press.png")), QIcon::Normal, QIcon::On);
    SCUStreamNewUser->setIcon(newAccount);
    SCUStreamNewUser->setIconSize(SCUStreamNewUser->size() - QSize(4, 4));
    nameAndTip(SCUStreamNewUser, Localized("NewAccount"));
    nameAndTip(SCUstreamHelp, Localized("Help"));

    SCLabelUStreamEmail->setText(Localized("Email"));
    SCLabelUStreamUsername->setText(Localized("Username"));
    SCLabelUStreamPassword->setText(Localized("Password"));
    SCLabelUStreamConfirm->setText(Localized("Confirm"));
    SCBtnCloudSave->setText(Localized("SaveToCamera"));
    SLabelAPList->setText(Localized("AP List"));
    nameAndTip(SCCloudAPSet, Localized("AP List"));
    nameAndTip(SCApplyNowTime, Localized("UseComputerTime"));
    SCShowPassword->setText(Localized("ShowPassword"));
    SCShowPassword->setToolTip(Localized("ShowPassword"));

    // The capture controls and the scanning screen's refresh show signs only.
    nameAndTip(BtnRefresh, Localized("Refresh"));
    nameAndTip(BtnCamera, Localized("TakePhoto"));
    nameAndTip(BtnVideo, Localized("RecordVideo"));
    nameAndTip(BtnQuardView, Localized("QuadView"));
    nameAndTip(BtnZoomIn, Localized("ZoomIn"));
    nameAndTip(BtnZoomOut, Localized("ZoomOut"));
    nameList(WiFiList, Localized("CameraNetworks"));
    nameList(ThumbView, Localized("Album"));
    nameList(CamCloudAPList, Localized("AP List"));

    // Controls the table does not name but the window shows.
    SCDTConfigOK->setText(Localized("OK"));
    SCDTConfigCancel->setText(Localized("Cancel"));
    BtnBackToSetting->setText(QStringLiteral("\u2039 ") + Localized("Setup"));
    BtnBackToSetting->setAccessibleName(Localized("Setup"));   // without the arrow
    CloudAPTitle->setText(Localized("AccessPointSetting"));
    NotSupportView->setText(Localized("NotSupportView"));
    // Until the cloud settings name an access point; a long title gets a
    // smaller font so that it fits.
    SCloudAPBtn->setText(Localized("Click Here to Add Cloud AP"));
    QFont apFont = SCloudAPBtn->font();
    const int titleWidth = QFontMetrics(apFont).horizontalAdvance(SCloudAPBtn->text()) + 12;
    if (titleWidth > SCloudAPBtn->width() && apFont.pointSizeF() > 0) {
        apFont.setPointSizeF(std::max(7.0, std::floor(apFont.pointSizeF() * SCloudAPBtn->width() / titleWidth)));
        SCloudAPBtn->setFont(apFont);
    }
}

QColor KorvexAppDelegate::CGColorCreateFromNSColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

void KorvexAppDelegate::scrollSettingsToY(double y)
{
    // The content's positions count upwards from its bottom edge; the scroll
    // bar counts the hidden part above the view downwards from the top.
    QWidget* content = SettingsArea->widget() ? SettingsArea->widget() : SettingsContent;
    const int visible = SettingsArea->viewport()->height();
    const double fromTop = content->height() - visible - y;
    QScrollBar* bar = SettingsArea->verticalScrollBar();
    bar->setValue(std::clamp(int(std::lround(fromTop)), bar->minimum(), bar->maximum()));
}
