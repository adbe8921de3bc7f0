// The window: its outlets, layout and texts.
#include "AppFixture.h"
#include "FormatText.h"
#include "Localization.h"
#include "MainWindow.h"
#include "PictureView.h"
#include "SetButtonTitleColor.h"
#include "TestUtil.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Tries the three widget kinds that carry text in turn. qobject_cast gives null for a null or
// unrelated widget, so both end at the marker below, which no row of the table expects, and the
// comparison fails with a readable value.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return QStringLiteral("<no text>");
}
}

// Nothing is launched in a SetUp here: each test calls launch() itself, which lets a test install
// a language before the window exists.
class WindowTest : public AppFixture {
protected:
    // Finds a control by its object name at any depth below the window, and returns nullptr when
    // there is none. It reads controller->window, so launch() must come first.
    QWidget* outlet(const char* name) const
    {
        return controller->window->findChild<QWidget*>(QString::fromLatin1(name));
    }
};

TEST_F(WindowTest, EveryControlCarriesItsKeysText)
{
    // German, so that a text taken from the wrong key or left as the key shows.
    ASSERT_TRUE(Localization::installLanguage(QStringLiteral("de")));
    // The language has to be installed before this call, because the texts are read straight
    // afterwards with nothing in between to refresh them.
    launch();
    struct Row {
        const char* control;
        const char* key;
        const char* format;   // how the text is put on the control
    };
    // The format column holds the padding expected in front of a title: line breaks on the
    // function bar's buttons, spaces on the two tabs. BtnAlbum, for example, must read as two line
    // breaks followed by the German text for "Album". Several controls share a key, such as
    // "Password".
    const Row rows[] = {
        {"BtnViewHD", "View", "\n\n%@"},
        {"BtnAlbum", "Album", "\n\n%@"},
        {"BtnSettings", "Setup", "\n\n%@"},
        {"ScanningText", "Scanning", "%@"},
        {"RefreshText", "Refresh", "%@"},
        {"TabVideo", "Video", "              %@"},
        {"TabPhoto", "Photo", "              %@"},
        {"BtnSelectAll", "SelectAll", "%@"},
        {"BtnDelete", "Delete", "%@"},
        {"BtnSaveToPC", "SaveToPC", "%@"},
        {"BtnSyncToFolder", "SyncToFolder", "%@"},
        {"SLabelCameraSetting", "CameraSettingTitle", "%@"},
        {"SLabelIDPasswd", "ID_Password", "%@"},
        {"SLabelCameraID", "CameraID", "%@"},
        {"SLabelCameraName", "CameraName", "%@"},
        {"SLabelPasswd", "Password", "%@"},
        {"SLabelConfirm", "Confirm", "%@"},
        {"SLabelVideoOption", "VideoModeOptions", "%@"},
        {"SLabelVideo", "SetupVideo", "%@"},
        {"SLabelEndlessRec", "Endless REC", "%@"},
        {"SLabelVideoTimeLapse", "VideoTimeLapse", "%@"},
        {"SLabelVideoEffects", "VideoEffects", "%@"},
        {"SLabelVideoPhoto", "VideoAndPhoto", "%@"},
        {"SLabelHighSpeed", "HighSpeed", "%@"},
        {"SLabelPhotoOption", "PhotoModeOptions", "%@"},
        {"SLabelPhoto", "SetupPhoto", "%@"},
        {"SLabelBurst", "Burst", "%@"},
        {"SLabelPhotoTimeLapse", "PhotoTimeLapse", "%@"},
        {"SLabelDateTime", "DateAndTime", "%@"},
        {"SLabelOperationSound", "OperationSound", "%@"},
        {"SCSoundON", "ON", "%@"},
        {"SCSoundOFF", "OFF", "%@"},
        {"SLabelFormat", "FormatSDCard", "%@"},
        {"SCBtnFormat", "Format", "%@"},
        {"SLabelDefault", "QLT_Setup_Default", "%@"},
        {"SCBtnReset", "Reset", "%@"},
        {"SCBtnCameraSave", "SaveToCamera", "%@"},
        {"SLabelAccountSetting", "AccountSetting", "%@"},
        {"SLabelAPSetting", "AccessPointSetting", "%@"},
        {"SCLabelYoutubeUsername", "Username", "%@"},
        {"SCLabelYoutubePassword", "Password", "%@"},
        {"SCLabelUStreamEmail", "Email", "%@"},
        {"SCLabelUStreamUsername", "Username", "%@"},
        {"SCLabelUStreamPassword", "Password", "%@"},
        {"SCLabelUStreamConfirm", "Confirm", "%@"},
        {"SCBtnCloudSave", "SaveToCamera", "%@"},
        {"SLabelAPList", "AP List", "%@"},
    };
    // Counts the keys whose text differs from the key. The comparison in the loop can't notice a
    // missing table, since control and expectation would then both show the bare key. A word may
    // be spelled the same in German, so only a majority is required: with 47 rows, 47 / 2 is 23
    // and at least 24 must differ.
    int translated = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control);
        QWidget* w = outlet(r.control);
        ASSERT_NE(w, nullptr);
        const QString text = Localized(r.key);
        translated += text != QLatin1String(r.key) ? 1 : 0;
        EXPECT_EQ(textOf(w), FormatText(QString::fromLatin1(r.format), text));
    }
    EXPECT_GT(translated, int(std::size(rows)) / 2);   // the German table was in use

    EXPECT_EQ(textOf(outlet("VerText")), FormatText(Localized("Ver.%@"), QStringLiteral("1.3.2")));
    // Not covered by the line before: if the translated format had no placeholder, FormatText
    // would drop the number on both sides and they would still be equal.
    EXPECT_TRUE(textOf(outlet("VerText")).contains(QLatin1String("1.3.2")));
    // Title colours: the video tab orange, the rest gray.
    EXPECT_EQ(ButtonTitleColor(controller->TabVideo), TitleColor::orange());
    // The casts give the braced list a single element type, which the range-for needs.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(controller->TabPhoto), static_cast<QAbstractButton*>(controller->BtnSelectAll),
          static_cast<QAbstractButton*>(controller->BtnViewHD)})
        EXPECT_EQ(ButtonTitleColor(b), TitleColor::gray()) << b->objectName().toStdString();
    // The language is set through a static call and not held by the controller, so it would
    // otherwise carry over into later tests of the same process.
    Localization::installLanguage(QStringLiteral("en"));
}

TEST_F(WindowTest, EveryOutletExistsAndLiesInsideItsParent)
{
    launch();
    // clang-format off
    const char* outlets[] = {
        "CameraScanningView", "WiFiList", "WiFiListBG", "ScanningIndicator", "ScanningText", "ScanResult",
        "BtnRefresh", "RefreshText", "VerText", "CameraView", "BtnViewHD", "BtnAlbum", "BtnSettings",
        "ViewHDArea", "AlbumArea", "SettingsArea", "CameraID", "BatteryIcon", "BatteryValue", "RecordTime",
        "ZoomValue", "ZoomIcon", "RecordingIcon", "imgVMode", "imgPMode", "BtnZoomIn", "BtnZoomOut",
        "BtnCamera", "BtnVideo", "BtnQuardView", "ThumbView", "TabVideo", "TabPhoto", "BtnSelectAll",
        "BtnDelete", "BtnSaveToPC", "LoadingIndicator", "SettingsContent", "CloudAPList", "CamCloudAPList",
        "SCCameraID", "SCCameraName", "SCPassword", "SCConfirm", "SCCameraDate", "SCCameraTime", "SCDTConfig",
        "SCDateTimePicker", "SCDTConfigOK", "SCDTConfigCancel", "SCSoundON", "SCSoundOFF", "SCMVideo",
        "SCMVideoEndlessREC", "SCMVideoTimeLpase", "SCMVideoEffects", "SCMVideoPhoto", "SCMVideoHighSpeed",
        "SCMPhoto", "SCMPhotoBurst", "SCMPhotoTimeLapse", "SCBtnFormat", "SCBtnReset", "SCBtnCameraSave",
        "SCloudAPBtn", "SCamLock", "SCCloudAPSet", "SCYoutubeUsername", "SCYoutubePassword",
        "SCUStreamNewUser", "SCUstreamHelp", "SCUStreamEmail", "SCUStreamUsername", "SCUStreamPassword",
        "SCUStreamConfirm", "SCUStreamLine", "SCBtnCloudSave", "quardBackgroundViewr", "displayView",
        "firstQuadCameraName", "fourthQuadCameraName"};
    // clang-format on
    for (const char* name : outlets) {
        SCOPED_TRACE(name);
        QWidget* w = outlet(name);
        ASSERT_NE(w, nullptr);
        QWidget* parent = w->parentWidget();
        // Only nested controls are measured. One that sits directly in the window, or whose parent
        // is itself top-level, is checked for existence alone.
        if (!parent || parent == controller->window.get() || !parent->parentWidget())
            continue;
        // Scrolled content may be larger than the viewport it moves in, so containment is no rule
        // there. The content's own children are still checked against the content.
        if (qobject_cast<QScrollArea*>(parent->parentWidget()))   // the scroll view's viewport
            continue;
        // geometry() is in the parent's coordinates, hence the rectangle starting at 0,0. Touching
        // the edge is allowed: in a parent 200 wide, a child at x 150 may be 50 wide but not 51.
        EXPECT_TRUE(QRect(QPoint(0, 0), parent->size()).contains(w->geometry()))
            << w->geometry().x() << "," << w->geometry().y() << " " << w->width() << "x" << w->height() << " in "
            << parent->objectName().toStdString() << " " << parent->width() << "x" << parent->height();
    }
    // The quad previews' container and the live picture inside it.
    EXPECT_EQ(controller->quardBackgroundViewr->geometry(), QRect(14, 18, 462, 260));
    // Within the container's 462 x 260 this leaves 30 pixels of width and 20 of height around the
    // picture.
    EXPECT_EQ(controller->displayView->size(), QSize(432, 240));
    EXPECT_TRUE(controller->quardBackgroundViewr->geometry().contains(controller->displayView->geometry()));
    EXPECT_TRUE(controller->displayView->scalesProportionally());
}

TEST_F(WindowTest, OpeningSetupShowsTheTopOfTheSettings)
{
    launch();
    controller->setContentView(controller->CameraView);
    // Moves away from the top first, so that the return to 0 can be seen. The bar limits the value
    // to its own range, so 600 is an upper bound on where it lands.
    controller->SettingsArea->verticalScrollBar()->setValue(600);
    // This must be a real page change, because choosing the page that is already current does
    // nothing. After launch() the current page is 0, not the settings page.
    controller->onFuncSelected(controller->BtnSettings);
    EXPECT_EQ(controller->SettingsArea->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(controller->SCUStreamNewUser->isChecked());   // a visit starts without a new account
    // click() acts like the user and emits clicked as well as toggled, while setChecked() would
    // emit toggled only.
    controller->SCUStreamNewUser->click();                     // the longest layout
    EXPECT_GT(controller->SettingsArea->verticalScrollBar()->maximum(), 0);
    // The Ustream block ends the page: everything above the cloud save button.
    const QRect save = controller->SCBtnCloudSave->geometry();
    // Compares top edges only. Each geometry is relative to the widget's own parent, so the
    // comparison means something only while these controls share one with the cloud save button.
    for (QWidget* w :
         {static_cast<QWidget*>(controller->SCBtnCameraSave), static_cast<QWidget*>(controller->SCUStreamConfirm)})
        EXPECT_LT(w->geometry().top(), save.top()) << w->objectName().toStdString();
}

TEST_F(WindowTest, TabbarHidesOnlyInQuadViewMode)
{
    launch();
    controller->setContentView(controller->CameraView);
    struct Case {
        // The first two fields are the mode and the argument of tabbarDisable; the last two are
        // the state expected on each of the three buttons.
        bool quad;
        bool disable;
        bool enabled;
        bool hidden;
    };
    // Enabling follows the argument in both modes, while visibility follows the mode alone. The
    // preset below shows the buttons when disable is true and hides them otherwise, so the second
    // row must bring them back and the third must hide them; in the first and last rows they must
    // stay as they were.
    for (const Case c : {Case{false, true, false, false}, Case{false, false, true, false},
                         Case{true, true, false, true}, Case{true, false, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.quad << c.disable);
        controller->m_isQuardView = c.quad;
        for (QPushButton* b : {controller->BtnViewHD, controller->BtnAlbum, controller->BtnSettings})
            b->setVisible(c.disable);   // start from the state the call would change
        controller->tabbarDisable(c.disable);
        for (QPushButton* b : {controller->BtnViewHD, controller->BtnAlbum, controller->BtnSettings}) {
            EXPECT_EQ(b->isEnabled(), c.enabled);
            // isHidden() reports the button's own flag, whatever the state of its ancestors,
            // whereas isVisible() would also depend on them.
            EXPECT_EQ(b->isHidden(), c.hidden);
        }
    }
}

TEST(FormatText, FillsPlaceholdersInOrder)
{
    struct Case {
        const char* format;
        QStringList args;
        const char* expected;
    };
    // Arguments are already strings, so %@, %ld and %d all just insert the next one. "%%" yields
    // one percent sign and uses up no argument. A placeholder without an argument becomes empty,
    // surplus arguments are ignored, and a lone percent sign at the end is kept.
    const Case cases[] = {
        {"ExitApp %@", {"TELMARON sync."}, "ExitApp TELMARON sync."},
        {"%@ und %@", {"a", "b"}, "a und b"},
        {"ErrorCode_%ld", {"-7"}, "ErrorCode_-7"},
        {"%d%%", {"5"}, "5%"},
        {"%@ %@", {"only"}, "only "},
        {"no placeholder", {"x"}, "no placeholder"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(QString::fromLatin1(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(CGColorCreateFromNSColor, KeepsComponentsAndAlpha)
{
    // An HSV input makes the conversion do real work. It comes to about 0.216 red, 0.6 green and
    // 0.12 blue, three distinct values, so swapped channels would show.
    const QColor in = QColor::fromHsvF(0.3f, 0.8f, 0.6f, 0.25f);
    const QColor out = KorvexAppDelegate::CGColorCreateFromNSColor(in);
    EXPECT_EQ(out.spec(), QColor::Rgb);
    // The tolerance admits the rounding of QColor's 16-bit channels, about 0.000015 a step, but
    // not a detour through 8 bits: alpha 0.25 would become 64 / 255, about 0.251, and fail.
    EXPECT_NEAR(out.redF(), in.toRgb().redF(), 1e-4);
    EXPECT_NEAR(out.greenF(), in.toRgb().greenF(), 1e-4);
    EXPECT_NEAR(out.blueF(), in.toRgb().blueF(), 1e-4);
    EXPECT_NEAR(out.alphaF(), 0.25, 1e-4);
}
