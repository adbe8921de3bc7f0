#pragma once
#include "CameraController.h"
#include "HttpClient.h"
#include "MainThread.h"
#include "MultiSync.h"
#include "QuadRules.h"
#include "RtpPacket.h"
#include "RunLoopTimer.h"
#include "StreamFigures.h"
#include "WorkerGroup.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CameraLock;
class QAbstractButton;
class QAction;
class QCheckBox;
class QDateTimeEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QShortcut;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QWidget;

class MainWindow;
class MultiSyncProgressWindow;
class PictureView;
class QuadPreviewFetcher;
class ClockSetter;
class WindowLayout;

// Collaborators written in other libraries. Owned through std::unique_ptr, so
// this header needs only their names; every file that makes, resets or
// destroys one (KorvexAppDelegate.cpp holds the destructor) includes its
// definition.
class AlbumThumbnails;
class AlertPresenter;
class CameraFinder;
struct CameraStatus;
class DaxopenALsound;
class KorvexCameraAccess;
class NuvolanCamera;
struct QuadView;
class LiveStream;
class StreamRecorder;
class StreamShare;
class ShareStreamWindow;
class WiFiInterface;
struct WiFiNetwork;
class mImageView;
class myCloudAPViewController;
class myDTString;
class myFileViewController;
class myWiFiViewController;

// The application controller: owns every long-lived object, the window and
// its screens, and the four worker threads. Its method groups live in the
// folders of their subsystems (connection/, Views/VideoView/, quad/, album/,
// settings/), each in a file of its own.
//
// Everything runs on the main thread except the four workers, which share
// only the atomic wake flags and m_ExitApp with it (and post window work).
class KorvexAppDelegate final : public QObject, public CameraController {
    Q_OBJECT
public:
    enum class Worker { ScanWiFiAP, ScanCamera, VideoList, PhotoList };

    // Seams that tests replace. Everything left empty gets the real thing.
    struct Dependencies {
        // The computer's Wi-Fi interface; not owned. Required for scanning and
        // joining: without one, each of them fails with kUnavailable (logged).
        WiFiInterface* wifi = nullptr;
        // Shows every alert of the controller; not owned. nullptr: real
        // dialogs through a QtAlertPresenter of the controller's own.
        AlertPresenter* alerts = nullptr;
        // What "ask the application to terminate" does after the terminate
        // sequence ran; default: QCoreApplication::quit().
        std::function<void()> quit;
        // Replaces one pass of a worker (tests of the wake protocol).
        std::function<void(Worker)> workerPass;
        // Starts a detached process (relaunch); default: QProcess::startDetached.
        std::function<bool(const QString& program, const QStringList& args)> startDetached;
        // The demo only: the password of a network, shown as the placeholder
        // of its password prompt so that a newcomer can get in.
        std::function<QString(const QString& ssid)> passwordHint;
        // Where "Share stream…" serves the live stream; tests give an
        // address of their own block.
        QString shareAddress = QStringLiteral("127.0.0.1");
        quint16 sharePort = 8554;
    };

    KorvexAppDelegate();
    explicit KorvexAppDelegate(Dependencies deps);
    ~KorvexAppDelegate() override;
    KorvexAppDelegate(const KorvexAppDelegate&) = delete;
    KorvexAppDelegate& operator=(const KorvexAppDelegate&) = delete;

    // ---- CameraController ------------------------------------------------
    std::shared_ptr<NuvolanCamera> videoCamera() override;
    int currentPage() override;
    void showErrorAlert(long code) override;

    void setVideoCamera(std::shared_ptr<NuvolanCamera> camera);
    // The presenter of every alert this controller shows.
    AlertPresenter& alertPresenter() const { return *m_alerts; }
    void setCurrentPage(int page) { m_currentPage = page; }

    // A timer on one of the controller's methods; it dies with the
    // controller. Whether it still calls the method once the application is
    // ending (m_ExitApp) is each caller's explicit choice.
    enum class OnEnding { Call, Skip };
    RunLoopTimer* scheduleMethod(double seconds, bool repeats, int modes, OnEnding ending,
                                 void (KorvexAppDelegate::*method)(), QVariant userInfo = {});
    RunLoopTimer* scheduleMethod(double seconds, bool repeats, int modes, OnEnding ending,
                                 void (KorvexAppDelegate::*method)(RunLoopTimer*), QVariant userInfo = {});

    // ---- Start, close, terminate (app/KorvexAppDelegate.cpp) ---------------
    void applicationDidFinishLaunching();
    bool windowShouldClose(MainWindow* sender);
    void clickX();   // the window will close: terminate
    void applicationWillTerminate();
    void relaunch();
    // Runs the terminate sequence and then the quit action (the application's
    // "terminate" request). Asked while a command or an alert waits on the
    // main thread's stack, it takes effect once that wait is over.
    void terminateApplication();

    static void ScanWiFiAPThread(KorvexAppDelegate* controller);
    static void ScanCameraThread(KorvexAppDelegate* controller);
    static void VideoListUpdateThread(KorvexAppDelegate* controller);
    static void PhotoListUpdateThread(KorvexAppDelegate* controller);
    int runningWorkers() const { return m_workers.running(); }

    // Makes view the window's whole content (a screen of the window).
    void setContentView(QWidget* view);
    QWidget* contentView() const;

    // ---- Screens, tabs and messages (app/ScreensAndMessages.cpp) -----------
    void onFuncSelected(QAbstractButton* button);
    void ShowIndicator(const QString& text, bool show);
    void tabbarDisable(bool disable);
    void setLocalizedString();
    static QColor CGColorCreateFromNSColor(const QColor& color);
    // Scrolls SettingsArea so that the content's vertical position y, counted
    // upwards from the content's bottom edge, lies at the top of the view.
    void scrollSettingsToY(double y);

    // ---- Wi-Fi scan and camera join (connection/) ---------------------------
    void onBtnRefresh(QObject* sender);
    void CameraAccessPointScan();
    // The scanned list is shown a second after the scan filled it.
    void showScannedWiFiList();
    QPointer<RunLoopTimer> wifiListShowTimer;
    void onWiFiSelected(const QString& ssid);
    // Takes the camera connection from the unattended sync's reach (the lock
    // shared with it), asking to wait for or stop a sync under way; false
    // when the user gave up. Kept until the application ends.
    bool holdCameraConnection();
    std::unique_ptr<CameraLock> m_cameraLock;
    void ConnectToKorvex();
    void connectionLostHandle();
    void returnToRefresh();
    void dismissCamera();
    void connectToWPA2(const WiFiNetwork& network, const QString& password, long retry);
    // Saved Wi-Fi passwords (connection/window/SavedPasswordsLogin.cpp)
    void WritePasswd(const QString& ssid, const QString& password);
    bool ReadPasswdLogin(const WiFiNetwork& network, long retry);
    void updateSSIDPasswd(const QString& oldSsid, const QString& newSsid, const QString& password);
    // The network the window joined (the saved entry that Setup's save and
    // reset may move); "" before a join. Never the name a camera reports.
    QString joinedNetwork() const;
    void setJoinedNetwork(const QString& ssid);
    static QString MACtoPassword(const QString& mac);

    // ---- Live view and capture controls (Views/VideoView/) ------------------
    void checkVideoMode();
    void stopStreaming();
    void refreshCameraStatus(RunLoopTimer* timer);
    void enableBtn();
    void disableBtn();
    void onBtnZoomInClick(QObject* sender);
    void onZoomOutClick(QObject* sender);
    void onPhotoClick(QObject* sender);
    void onRecordClick(QObject* sender);
    void showOSD(const QString& videoMode, const QString& photoMode);
    void playWithUrl(const QString& address);
    // Once, with the window: the live stream and its hooks into the View page.
    void makeLiveStream();
    void didReceiveRtp(const RtpPacket& packet);
    void displayVideo();
    // Hands decoded sound to the player on the sound worker; dropped while
    // the previous hand-over is still queued or running.
    void playAudio2(const QByteArray& samples);
    void checkIsStreaming(RunLoopTimer* timer);   // userInfo: elapsed seconds
    void excuteRtspStream();
    void switchToMJPEG();
    // How the stream is doing, its self-healing and the picture's menu
    // (Views/VideoView/window/StreamOverlay.cpp).
    void setUpPictureMenu();    // once, with the window
    void startStreamHealth();   // a visit's stream began
    void stopStreamHealth();
    // The stream's "may restart now": only the View page's own stream, and
    // only while its camera still answers.
    bool streamMayRestart();
    void setStreamOverlayShown(bool on);
    void updateStreamOverlay();
    QString streamOverlayText(const StreamFigures::Snapshot& figures) const;
    StreamFigures::Snapshot streamSnapshot() const;
    void showPictureMenu(const QPoint& at);   // in displayView's coordinates
    // Recording the live stream to a file (Views/VideoView/window/RecordToFile.cpp).
    void setUpRecordToFile();   // once, with the picture's menu
    void updateRecordToFileAction();
    void recordToFile();   // the menu's and Ctrl+R's: asks for a file and starts, or stops
    void startRecordingToFile(const QString& path);
    // Completes the file; a failure (also one while recording) shows its alert.
    void stopRecordingToFile();
    void updateRecordingMark();
    // Sharing the live stream on this computer (Views/VideoView/window/StreamSharing.cpp).
    void setUpShareStream();   // once, with the picture's menu
    void showShareStream();    // the menu's "Share stream…": the share's window
    bool startSharing();       // false (with its alert) when it cannot listen
    void stopSharing();        // every player disconnected; with the stream's end
    void savePicture();
    void pictureDecoded(const QImage& picture);
    void closeRefreshStatus();
    void getCameraStatus();
    void getCameraStatusSuccess(const CameraStatus& status);
    void getCameraStatusFailed();
    // The status loop's next request, seconds from now; the one pending
    // before is dropped (one loop at a time).
    void scheduleStatusPoll(double seconds);
    // A record start or stop that the status has not confirmed in time: the
    // camera's own state decides what the View shows.
    void confirmRecordState();
    // The View after a record start or stop that did not go as sent: the
    // camera records on (counting resumes), or it does not.
    void showRecordingGoesOn();
    void showRecordingEnded();
    void hideStatusIcon(bool hide);
    void startRecordingTimer();
    void StopRecordingTimer();
    void displayRecordingTime();
    void resetRecordingTime();
    // "%02ld:%02ld:%02ld" of a number of seconds; below 0 counts as 0.
    static QString durationText(int64_t seconds);

    // ---- Quad view (quad/) ---------------------------------------------------
    // Enrolment (quad/window/QuadEnrolment.cpp)
    void onQuardView(QObject* sender);
    void scanQuadViewAP();
    void closeQuadViewScan();
    void getQuadViewScanList();
    void selectQuadCamera(int64_t index);
    void checkApToStaStatus(RunLoopTimer* timer);   // userInfo present: saved password
    void failedToCheckApToStation();
    void quadCameraFinder();
    void removeAllHttp();
    void checkQuadCameraIP(const QString& ssid, const QString& ipAddress, const QString& mac);
    void prepareLoginQuadCamera(int64_t index);
    // Four-screen display (quad/window/FourScreenDisplay.cpp)
    void initQuadView();
    void startFourScreen(int mode);
    void showLoadingIdnicator(int slot);
    void disableLoadingIdnicator();
    void getSingleView();
    // Fetches one preview of the camera into previewCameraImageDictionary;
    // done (main thread) tells whether a new picture arrived. A camera whose
    // previous fetch is still out is skipped (done is not called).
    void getVideoCameraImage(const std::shared_ptr<NuvolanCamera>& camera, std::function<void(bool fresh)> done);
    static bool isDataValid(const QByteArray& data);
    // The last preview fetched from that address (null when none).
    QImage previewImageFor(const QString& address);
    void getFourScreenView();
    void updateQuadImageByIndex(RunLoopTimer* timer);   // userInfo: 0-based slot
    void getQuadViewCameraStatus();
    void getOneOfQuadStatusByIndex(RunLoopTimer* timer);   // userInfo: 0-based slot
    void getQuadCameraStatusSuccess(int64_t index, const CameraStatus& status);
    void getQuadCameraStatusFailed(int64_t index);
    // A quad camera other than the joined one answered its status with an
    // error code: counted for its tile, never an alert.
    void getQuadCameraStatusRefused(int64_t index, long code);
    void pointerToSelectCamera(int64_t index);
    void QuadViewDoubleClick(int quarter);
    void returnToSingleViewFromQuadCamera();
    // "Photo on all" and "Record on all" / "Stop all" under the tiles: each
    // camera with its own address and key; refusals named in one alert.
    void onQuadPhotoAll();
    void onQuadRecordAll();
    // Ends the quad view's timers, probes, previews and status requests
    // (terminating, a lost connection).
    void stopQuadTraffic();
    // "Sync all…" (quad/window/QuadSyncAll.cpp): every enrolled camera into
    // a folder of its own under one remembered folder, on threads beside
    // the tiles; one progress window, one summary.
    void onQuadSyncAll();
    // Puts "Sync all…" into the action bar after the others (keyboard order too).
    void makeQuadSyncAllButton(QWidget* bar);
    void quadSyncAllTick();
    // Cancels a sync of every camera under way and waits for its threads
    // (terminating, a lost connection); no summary.
    void stopQuadSyncAll();
    // "Set clocks" under the tiles (quad/window/QuadClocks.cpp): every listed
    // camera's clock read to the second, set at the minute's turn and
    // checked (ClockSetter); one alert names each offset before and after.
    void showQuadClockButton(bool show);
    void onQuadSetClocks();
    void stopQuadClocks();

    // ---- Album (album/) ------------------------------------------------------
    void checkFiles(RunLoopTimer* timer);
    // One pass of the video and the photo list worker.
    void updateVideoList();
    void updatePhotoList();
    void onAlbumTypeSelected(QAbstractButton* sender);
    void onSaveFileBtnClick(QObject* sender);
    void onBtnSelectAllClick(QObject* sender);
    void onBtnDeleteClick(QObject* sender);
    // Sync to folder (album/window/AlbumSync.cpp); the folder chooser stores its answer.
    void onSyncToFolderClick(QObject* sender);
    QString askSyncFolder(const QString& start);
    // Before a format: when this camera was synced into the remembered
    // folder, the card is listed and held against it; files missing there
    // are named and the user chooses (sync first, format anyway, cancel).
    // True when the format may go on.
    bool formatKeepsUnsyncedFootage();
    // The summary's "Sync automatically when this camera is near" (on/off).
    void toggleAutoSync(const QString& ssid, const QString& folder);
    void Playback(const QString& name, const QString& uri);
    // The poll of the file counts, 5 s from now (one pending at a time).
    void scheduleFilePoll();
    // Ends the thumbnail fetches under way (quitting).
    void cancelAlbumTransfers();
    // The album's records of the selected thumbnails, in ascending index order.
    QList<QVariantMap> selectedAlbumRecords() const;

    // ---- Settings (settings/) ------------------------------------------------
    void GetCameraSettings();
    void controlTextDidChange(QLineEdit* field);
    // movement: 17 when editing ended with the Tab key, 0 otherwise.
    void controlTextDidEndEditing(QLineEdit* field, int movement);
    void onVideoModeSelected(QAbstractButton* sender);
    void onPhotoModeSelected(QAbstractButton* sender);
    void onSoundBtnsClick(QAbstractButton* sender);
    void onDateTimeClick();
    void onDateTimeConfigClosed(QAbstractButton* sender);
    void onApplyNowTime(QObject* sender);
    void onSaveToCamera(QAbstractButton* sender);
    void onBtnCloudAPSetClick(QObject* sender);
    void BackToSetting(QObject* sender);
    void CloudActiveHandler(const QString& name);
    void onBtnUstreamHelpClick(QObject* sender);
    void onBtnUStreamNewUserClick(QObject* sender);
    void onBtnFormatClick(QObject* sender);
    void onBtnResetClick(QObject* sender);
    // Shows the date as "yyyy/MM/dd" and "hh:mm AP" in SCCameraDate and
    // SCCameraTime; the date stays behind the texts for the save.
    void SetDateTimeTexts(const QDateTime& date);
    // One second of the format count-down; the timer's userInfo is the open
    // alert's AlertHandle*.
    void countDown(RunLoopTimer* timer);
    // SCShowPassword: the camera's password fields in clear while it is on.
    void onShowPasswordClick(bool shown);
    // The streaming half of the Setup page (settings/window/CloudSettingsPage.cpp):
    // the cloud save behind SCBtnCloudSave, and the account fields and the
    // active access point shown from CloudSettings after a read.
    void saveCloudSettings();
    // Shows the active access point of CloudSettings on SCloudAPBtn (or the
    // invitation to add one); true when one is active.
    bool findCloudACTIVE();
    void fillCloudAccountFields();
    // Scans for access points and shows them merged with the saved ones; a
    // failed scan leaves the list as it was.
    void RefreshCloudAP();
    // timer's userInfo: the open prompt's AlertHandle*.
    void checkIDPasswdLength(RunLoopTimer* timer);
    static bool checkUstreamPasswd(const QString& text);
    // Marks SCBtnCloudSave while access-point changes wait for a save.
    void markCloudAPUnsaved(bool unsaved);

    // =======================================================================
    // Data model, grouped by concern. Plain members are the accessors.

    // 7. Window state. Declared first: it is destroyed last, after every
    // collaborator that may still point into its widgets.
    std::unique_ptr<MainWindow> window;
    std::atomic<bool> isShowingAlertWindow{false};

    // 1. Camera connection
    WiFiInterface* m_WiFiInterface = nullptr;   // platform's, not owned
    QList<QVariantMap> m_CameraAccessPoints;
    std::unique_ptr<myWiFiViewController> m_WiFiViewer;
    std::unique_ptr<CameraFinder> m_CameraFinder;
    std::unique_ptr<KorvexCameraAccess> m_CamAccess;
    QString passwdPath;
    int16_t connectLostCnt = 0;
    std::atomic<bool> m_ScanWiFiAP{false};
    std::atomic<bool> m_ScanCamera{false};
    mutable std::mutex m_joinedNetworkLock;   // set on the join's queue, read on the main thread
    QString m_joinedNetwork;
    std::atomic<bool> m_ExitApp{false};

    // 2. Live streaming
    QList<QImage> imageList;
    QList<QByteArray> audioList;
    std::unique_ptr<DaxopenALsound> mySound;
    std::atomic<bool> m_audioBusy{false};      // a hand-over is queued or running
    std::atomic<quint64> soundHandedOver{0};   // hand-overs that ran (reports, tests)
    // Runs the hand-overs one at a time. Declared after the sound player and
    // the flags its tasks touch, so that it is gone (its tasks ended) first.
    SerialQueue soundWorker;
    // The RTSP session, picture assembly (its drop rules keep the names
    // nextVideoSeq, rtpPacketCacheList, hasLostPackage, ...), both decoders,
    // the figures and the stall watch. Declared after the sound worker and
    // the player it feeds, so that it is gone (nothing handed over) first.
    std::unique_ptr<LiveStream> liveStream;
    // The recording to a file, while one runs; a sink of liveStream, so
    // declared after it (it goes first).
    std::unique_ptr<StreamRecorder> fileRecorder;
    // The stream shared as RTSP while sharing (a sink of liveStream too), and
    // its window.
    std::unique_ptr<StreamShare> streamShare;
    QPointer<ShareStreamWindow> shareStreamWindow;
    QAction* shareStreamAction = nullptr;
    QElapsedTimer recordingClock;
    QPointer<RunLoopTimer> recordingMarkTimer;
    QAction* recordToFileAction = nullptr;
    QShortcut* recordToFileShortcut = nullptr;
    QLabel* recordingMark = nullptr;      // over displayView while recording
    PictureView* displayView = nullptr;   // outlet in ViewHDArea
    bool isRtspStart = false;
    bool isStreaming = false;
    bool isDisplayInVideoMode = false;
    bool isUpdateRtspImg = false;
    qint64 m_statusOkAtMs = 0;         // the status poll's last success (stream clock)
    QImage lastDecodedPicture;         // full resolution, for "Save picture"
    QLabel* streamOverlay = nullptr;   // over displayView; hidden by default
    QMenu* pictureMenu = nullptr;
    QAction* streamFiguresAction = nullptr;
    QAction* savePictureAction = nullptr;
    QShortcut* streamFiguresShortcut = nullptr;

    // 3. Status and capture
    std::atomic<bool> isGetCameraStatus{false};
    HttpRequest refreshCameraStatusRequest;
    bool bRecord = false;
    bool bShowRecordingTime = false;
    bool bPhotoing = false;
    bool bPhoto = false;
    bool isInPhotoTimeLapseMode = false;
    bool isPhotoTimeLapse = false;
    bool isDZoomEnable = true;
    int64_t appRecordingTime = 0;
    // A record start or stop sent and not yet seen in the status.
    enum class RecordPending { None, Start, Stop };
    RecordPending recordPending = RecordPending::None;
    QPointer<RunLoopTimer> statusPollTimer;      // the status loop's pending request
    QPointer<RunLoopTimer> recordConfirmTimer;   // runs confirmRecordState
    QString videoResolution;                     // null: none

    // 4. Quad view
    bool m_isQuardView = false;
    bool isQuadViewing = false;
    bool bAllowSingleView = false;
    bool bFourScreenView = false;
    QWidget* quardBackgroundViewr = nullptr;
    mImageView* firstView = nullptr;
    mImageView* secondView = nullptr;
    mImageView* thirdView = nullptr;
    mImageView* fourthView = nullptr;
    QLabel* firstQuadCameraName = nullptr;
    QLabel* secondQuadCameraName = nullptr;
    QLabel* thirdQuadCameraName = nullptr;
    QLabel* fourthQuadCameraName = nullptr;
    QList<std::shared_ptr<NuvolanCamera>> quadviewCameraList;
    QList<std::shared_ptr<CameraStatus>> quadCameraStatusList;
    QList<HttpRequest> https;
    QMap<QString, QImage> previewCameraImageDictionary;   // by camera address
    std::mutex previewCameraImageLock;
    std::shared_ptr<QuadView> quadViewScanInfo;
    std::shared_ptr<NuvolanCamera> quadTargetCamera;
    int64_t quadViewRescanCnt = 0;
    int64_t totalQuadCameraNum = 0;
    int64_t quadViewGetScanApCnt = 0;
    int64_t getApToStaStatusCnt = 0;
    int64_t quadStatusFailCnt = 0;
    int64_t loginGetImgIdx = 0;
    int64_t viewPointer = 0;
    int64_t loginByUser = 0;
    QPointer<RunLoopTimer> quadViewCameraStatusTimer;
    QPointer<RunLoopTimer> quadViewScanTimer;
    QPointer<RunLoopTimer> fourScreenViewTimer;
    QPointer<RunLoopTimer> getApToStaTimer;
    QPointer<RunLoopTimer> cameraFinderTimer;
    HttpRequest quadCameraStatusRequest;
    QWidget* quadViewIndicatorView = nullptr;
    // Beyond the members above: a failed rescan is asked again from this
    // timer (counted in quadRescanFailures); the status failures' shares per
    // slot (quadStatusFailCnt is their total); one preview fetch per camera;
    // the pending status requests; when each slot last got a picture; a
    // synchronous quad command in flight (its timers skip their tick).
    QPointer<RunLoopTimer> quadRescanRetryTimer;
    int quadRescanFailures = 0;
    QuadStatusFailures quadFailures;
    QuadPreviewFetcher* quadPreviews = nullptr;   // child of this object
    QList<HttpRequest> quadStatusRequests;
    std::array<qint64, 4> quadFreshAt{};       // ms since the epoch; 0: never
    std::array<bool, 4> quadLoginUnderway{};   // a status round's login retry waits
    bool quadCommandBusy = false;
    QWidget* quadActionBar = nullptr;   // under the tiles, made on first use
    QPushButton* BtnQuadPhotoAll = nullptr;
    QPushButton* BtnQuadRecordAll = nullptr;
    bool quadRecordingAll = false;
    QPushButton* BtnQuadSyncAll = nullptr;
    std::unique_ptr<MultiSync> quadSyncAll;   // while one runs
    QPointer<MultiSyncProgressWindow> quadSyncWindow;
    QPointer<RunLoopTimer> quadSyncAllTimer;
    QPushButton* BtnQuadSetClocks = nullptr;
    QLabel* quadClockStatus = nullptr;   // the offsets found so far
    std::shared_ptr<ClockSetter> quadClockSetter;
    // The computer's clock for the setting (tests move time on); empty: the real one.
    std::function<qint64()> quadClockNow;

    // 5. Album
    bool m_syncUnderWay = false;   // a second click while one runs does nothing
    std::unique_ptr<myFileViewController> m_ThumbViewer;
    QList<QVariantMap> m_VideoList;
    QList<QVariantMap> m_PtotoList;
    std::mutex m_VideoListLock;   // the view gets copies
    std::mutex m_PhotoListLock;
    std::atomic<bool> m_GetVideoList{false};
    std::atomic<bool> m_GetPhotoList{false};
    QPointer<RunLoopTimer> checkFileTimer;
    // Mirror of TabVideo's state for the workers (true: the video tab is on).
    std::atomic<bool> m_albumVideoTab{true};
    // Counts the choices of each kind's tab (0 videos, 1 photos): a pass that
    // sees its kind chosen again lists from the start.
    std::atomic<quint64> m_albumChoice[2] = {0, 0};
    // Raised to end a kind's thumbnail fetch under way (tab switch, quit).
    std::atomic<bool> m_thumbCancel[2] = {false, false};
    std::unique_ptr<AlbumThumbnails> m_thumbnails;
    // The selection (by URI) and scroll position from before a listing began,
    // given back by its hand-offs (main thread).
    QSet<QString> m_albumKeptSelection;
    int m_albumKeptScroll = 0;

    // 6. Settings
    std::unique_ptr<myCloudAPViewController> m_CloudAPViewer;
    QVariantMap Settings;
    QVariantMap CloudSettings;
    QString beforeChangeCName;
    QDateTime m_shownDateTime;           // the date SCCameraDate and SCCameraTime show
    QAction* SCShowPassword = nullptr;   // checkable, at the end of SCPassword
    QPointer<QDialog> saving_dialog;
    QRectF m_OriginalSCLabelUStreamUsername;
    QRectF m_OriginalSCUStreamUsername;
    QRectF m_OriginalSCLabelUStreamPassword;
    QRectF m_OriginalSCUStreamPassword;
    QRectF m_OriginalSCUStreamLine;
    QRectF m_OriginalSCBtnSecondSave;
    QRectF OriginalScrollFrame;
    QPointer<RunLoopTimer> checkIDPasswdTimer;   // runs while an access-point prompt waits for text
    // Access points changed in CloudSettings since the last read or save:
    // SCBtnCloudSave is marked until they reach the camera.
    bool m_cloudAPUnsaved = false;
    // Error alerts asked for so far (a failed save tells whether the camera
    // already said why).
    quint64 m_errorAlertsAsked = 0;

    // 8. Interface outlets (children of window; objectName = member name)
    // scanning screen
    QWidget* CameraScanningView = nullptr;
    QWidget* WiFiList = nullptr;
    QLabel* WiFiListBG = nullptr;
    QProgressBar* ScanningIndicator = nullptr;
    QLabel* ScanningText = nullptr;
    QLabel* ScanResult = nullptr;
    QPushButton* BtnRefresh = nullptr;
    QLabel* RefreshText = nullptr;
    QLabel* VerText = nullptr;
    // camera screen
    QWidget* CameraView = nullptr;
    QPushButton* BtnViewHD = nullptr;
    QPushButton* BtnAlbum = nullptr;
    QPushButton* BtnSettings = nullptr;
    QWidget* ViewHDArea = nullptr;
    QWidget* AlbumArea = nullptr;
    QScrollArea* SettingsArea = nullptr;   // a myScrollView
    // View area
    QLabel* CameraID = nullptr;
    QLabel* BatteryIcon = nullptr;
    QLabel* BatteryValue = nullptr;
    QLabel* RecordTime = nullptr;
    QLabel* ZoomValue = nullptr;
    QLabel* ZoomIcon = nullptr;
    QLabel* RecordingIcon = nullptr;
    QLabel* imgVMode = nullptr;
    QLabel* imgPMode = nullptr;
    QPushButton* BtnZoomIn = nullptr;
    QPushButton* BtnZoomOut = nullptr;
    QPushButton* BtnCamera = nullptr;
    QPushButton* BtnVideo = nullptr;
    QPushButton* BtnQuardView = nullptr;
    QLabel* NotSupportView = nullptr;   // "NotSupportView" label of the live view
    // Album area
    QWidget* ThumbView = nullptr;
    QPushButton* TabVideo = nullptr;
    QPushButton* TabPhoto = nullptr;
    QPushButton* BtnSelectAll = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnSaveToPC = nullptr;
    QPushButton* BtnSyncToFolder = nullptr;
    QLabel* AlbumListNotice = nullptr;   // the card's list stopped short
    QProgressBar* LoadingIndicator = nullptr;
    // Settings area
    QWidget* SettingsContent = nullptr;
    QLabel* SLabelCameraSetting = nullptr;
    QLabel* SLabelIDPasswd = nullptr;
    QLabel* SLabelCameraID = nullptr;
    QLabel* SLabelCameraName = nullptr;
    QLabel* SLabelPasswd = nullptr;
    QLabel* SLabelConfirm = nullptr;
    QLabel* SLabelVideoOption = nullptr;
    QLabel* SLabelVideo = nullptr;
    QLabel* SLabelEndlessRec = nullptr;
    QLabel* SLabelVideoTimeLapse = nullptr;
    QLabel* SLabelVideoEffects = nullptr;
    QLabel* SLabelVideoPhoto = nullptr;
    QLabel* SLabelHighSpeed = nullptr;
    QLabel* SLabelPhotoOption = nullptr;
    QLabel* SLabelPhoto = nullptr;
    QLabel* SLabelBurst = nullptr;
    QLabel* SLabelPhotoTimeLapse = nullptr;
    QLabel* SLabelDateTime = nullptr;
    QLabel* SLabelOperationSound = nullptr;
    QLabel* SLabelFormat = nullptr;
    QLabel* SLabelDefault = nullptr;
    QLabel* SLabelAccountSetting = nullptr;
    QLabel* SLabelAPSetting = nullptr;
    QLabel* SLabelAPList = nullptr;
    QLabel* SCLabelYoutubeUsername = nullptr;
    QLabel* SCLabelYoutubePassword = nullptr;
    QLabel* SCLabelUStreamEmail = nullptr;
    QLabel* SCLabelUStreamUsername = nullptr;
    QLabel* SCLabelUStreamPassword = nullptr;
    QLabel* SCLabelUStreamConfirm = nullptr;
    QLineEdit* SCCameraID = nullptr;
    QLineEdit* SCCameraName = nullptr;
    QLineEdit* SCPassword = nullptr;
    QLineEdit* SCConfirm = nullptr;
    myDTString* SCCameraDate = nullptr;
    myDTString* SCCameraTime = nullptr;
    QWidget* SCDTConfig = nullptr;
    QDateTimeEdit* SCDateTimePicker = nullptr;
    QPushButton* SCDTConfigOK = nullptr;
    QPushButton* SCDTConfigCancel = nullptr;
    QPushButton* SCApplyNowTime = nullptr;   // carries onApplyNowTime
    QRadioButton* SCSoundON = nullptr;
    QRadioButton* SCSoundOFF = nullptr;
    QRadioButton* SCMVideo = nullptr;
    QRadioButton* SCMVideoEndlessREC = nullptr;
    QRadioButton* SCMVideoTimeLpase = nullptr;
    QRadioButton* SCMVideoEffects = nullptr;
    QRadioButton* SCMVideoPhoto = nullptr;
    QRadioButton* SCMVideoHighSpeed = nullptr;
    QRadioButton* SCMPhoto = nullptr;
    QRadioButton* SCMPhotoBurst = nullptr;
    QRadioButton* SCMPhotoTimeLapse = nullptr;
    QPushButton* SCBtnFormat = nullptr;
    QPushButton* SCBtnReset = nullptr;
    QPushButton* SCBtnCameraSave = nullptr;
    QPushButton* SCloudAPBtn = nullptr;
    QLabel* SCamLock = nullptr;
    QPushButton* SCCloudAPSet = nullptr;
    QLineEdit* SCYoutubeUsername = nullptr;
    QLineEdit* SCYoutubePassword = nullptr;
    QPushButton* SCUStreamNewUser = nullptr;   // checkable: on = new account
    QPushButton* SCUstreamHelp = nullptr;
    QLineEdit* SCUStreamEmail = nullptr;
    QLineEdit* SCUStreamUsername = nullptr;
    QLineEdit* SCUStreamPassword = nullptr;
    QLineEdit* SCUStreamConfirm = nullptr;
    QLabel* SCUStreamLine = nullptr;
    QPushButton* SCBtnCloudSave = nullptr;
    // access-point screen
    QWidget* CloudAPList = nullptr;
    QWidget* CamCloudAPList = nullptr;
    QPushButton* BtnBackToSetting = nullptr;   // carries BackToSetting
    QLabel* CloudAPTitle = nullptr;

private:
    void runWorker(Worker which, std::atomic<bool>& flag, int idleMs);
    void workerPass(Worker which);
    void scanWiFiAPPass();
    void scanCameraPass();
    void buildWindow();          // app/WindowLayout.cpp
    void connectActions();       // app/WindowLayout.cpp
    void chainKeyboardOrder();   // app/WindowLayout.cpp
    // cancelWiFi: also cancel the Wi-Fi scans and joins under way, until the
    // threads are gone.
    void waitForWorkers(bool cancelWiFi);
    void wakeWorkers();
    // Runs a join off the main thread; terminate waits for it.
    void runJoin(std::function<void()> task);
    // Window work for a thread: runs on the main thread unless the
    // application is terminating by then (what it needs may be gone).
    void postWindowWork(std::function<void()> fn);
    // The terminate sequence and the quit action, at once.
    void terminateNow();
    // The camera search found nothing: back to the list, and say where.
    void showNoCameraFound();
    // The join flow's helpers (connection/window/CameraJoin.cpp).
    WiFiInterface& wifi();
    void showNetworkList();
    void showPasswordPrompt(const WiFiNetwork& network);
    QString passwordHint(const QString& ssid) const;   // the prompt's placeholder
    // The status read at the login onto the view (app/ScreensAndMessages.cpp).
    void showCameraStatusOnView(const CameraStatus& status);
    // The album's list workers (album/window/AlbumLists.cpp).
    void listPass(bool videos);
    void albumHandOff(bool videos, quint64 choice, const QList<QVariantMap>& list);
    void showAlbumEmpty(bool videos);
    // The card's list stopped short of the camera's count: the grid shows
    // only part of the card, and says so.
    void showAlbumListIncomplete(bool videos, long listed, long count);

    Dependencies m_deps;
    std::unique_ptr<AlertPresenter> m_ownAlerts;   // when none was given
    AlertPresenter* m_alerts = nullptr;
    std::shared_ptr<NuvolanCamera> m_videoCamera;
    mutable std::mutex m_videoCameraLock;
    std::atomic<int> m_currentPage{0};
    std::atomic<bool> m_terminateDeferred{false};
    bool m_quitRequested = false;
    // The four workers and the join threads (platform/WorkerGroup): gone
    // before the destructor's body ends (waitForWorkers).
    WorkerGroup m_workers{m_ExitApp, this};
    bool m_launched = false;
};
