// The window's interface definition: every screen and outlet, with the
// outlet's name as its objectName. Frames are in window points, origin top
// left (the camera app's own layout counted upwards; converted here).
#include "KorvexAppDelegate.h"
#include "MainWindow.h"
#include "NamedImage.h"
#include "PictureView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include "myDTString.h"
#include "myOptionButton.h"
#include "myScrollView.h"
using DateTimeField = myDTString;
using OptionButton = myOptionButton;
using SettingsScroll = myScrollView;

namespace {
// The width and height go to setFixedSize in buildWindow, so the absolute coordinates used for the
// widgets stay valid: the user cannot resize the window, and nothing is laid out again.
constexpr int kWindowWidth = 490;
constexpr int kWindowHeight = 570;
constexpr int kBarHeight = 80;   // the function bar
// 570 - 80 = 490, so the page area under the bar is a square of 490 x 490. The three pages take
// this height, and the settings page derives its content height from it.
constexpr int kAreaHeight = kWindowHeight - kBarHeight;

const QColor kBackground(0x16, 0x17, 0x19);
const QColor kPanel(0x24, 0x26, 0x2a);
const QColor kField(0x30, 0x33, 0x38);
const QColor kText(0xec, 0xec, 0xec);
const QColor kDimText(0x9a, 0x9d, 0xa3);
const QColor kOrange(0xff, 0x80, 0x00);

// Names and positions a widget, then returns it with its own type, so a call can wrap the
// constructor and assign straight to a member. The frame is relative to the parent given to that
// constructor, which also owns the widget. The object name matters beyond debugging: the style
// sheet's # selectors and the findChild calls in buildWindow look widgets up by it.
template <class W> W* place(W* w, const char* name, int x, int y, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// The style ends up in the dynamic property tmStyle, which the selectors of the form
// QLabel[tmStyle="..."] match. Qt evaluates such selectors when it polishes the widget, so setting
// the property at creation is enough, while a later change would need the widget polished again.
// Without a style the label gets just the plain QLabel rule.
QLabel* label(QWidget* parent, const char* name, int x, int y, int w, int h, const char* style = nullptr)
{
    auto* l = place(new QLabel(parent), name, x, y, w, h);
    if (style)
        l->setProperty("tmStyle", style);
    return l;
}

// Turns on masked input for password fields and hands the same pointer back, so it can wrap
// place().
QLineEdit* field(QLineEdit* f, bool secure)
{
    if (secure)
        f->setEchoMode(QLineEdit::Password);
    return f;
}

// An open eye: the sign of the button that shows a password in clear.
QIcon eyeIcon(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.5));
    // Two quadratic curves share the corners (3,16) and (29,16). A curve passes halfway between
    // its chord and its control point, so control heights of 2 and 30 give lids that reach y = 9
    // and y = 23. The pupil of radius 5 spans 11 to 21 and therefore fits between them.
    QPainterPath lids;
    lids.moveTo(3, 16);
    lids.quadTo(16, 2, 29, 16);
    lids.quadTo(16, 30, 3, 16);
    p.drawPath(lids);
    p.setBrush(colour);
    p.drawEllipse(QPointF(16, 16), 5, 5);
    return QIcon(pixmap);
}

QPalette darkPalette()
{
    // setColor without a colour group writes the active, inactive and disabled groups together, so
    // these lines fill the whole palette with the normal colours first.
    QPalette p;
    p.setColor(QPalette::Window, kBackground);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, kField);
    p.setColor(QPalette::AlternateBase, kPanel);
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::PlaceholderText, kDimText);
    p.setColor(QPalette::Button, kPanel);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::Highlight, kOrange);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, kPanel);
    p.setColor(QPalette::ToolTipText, kText);
    // Has to follow the assignments above: they also write the disabled group and would overwrite
    // this grey if they ran later.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x5c, 0x5f, 0x64));
    return p;
}

// Styles by role; no rule sets a button's text colour, which belongs to
// SetButtonTitleColor (the palette). Focus shows as a colour change only (no
// border appears or grows), so nothing moves when the keyboard walks the page.
const char* kStyleSheet = R"(
QLabel, QRadioButton, QCheckBox { color: #ececec; }
QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid #9a9da3; }
QRadioButton::indicator:checked { background: #ff8000; border-color: #ff8000; }
QRadioButton::indicator:disabled { border-color: #4a4d52; }
QListView { background: #1f2124; border: none; color: #ececec; }
QLabel[tmStyle="section"] { color: #ff8000; font-weight: bold; font-size: 14px;
    border-bottom: 1px solid #3a3d42; padding-bottom: 2px; }
QLabel[tmStyle="dim"] { color: #9a9da3; }
QLabel[tmStyle="status"] { color: #ececec; font-weight: bold; }
QLabel[tmStyle="panel"] { background: #1f2124; border: 1px solid #34373c; border-radius: 8px; }
QLabel[tmStyle="line"] { background: #3a3d42; }
QLabel[tmStyle="notice"] { background: #3a2a12; color: #ffcf99; border: 1px solid #ff8000; border-radius: 4px; }
QLineEdit { background: #30333a; border: 1px solid #44474d; border-radius: 4px; padding: 2px 6px; }
QLineEdit:focus { border-color: #ff8000; }
QLineEdit[readOnly="true"] { background: #3a3c40; border-color: #3a3c40; }
QPushButton { background: #2c2e33; border: 1px solid #44474d; border-radius: 5px; padding: 4px 10px; }
QPushButton:hover { border-color: #ff8000; }
QPushButton:pressed { background: #3a3d42; }
QPushButton:disabled { background: #222428; border-color: #2f3236; }
QPushButton[tmStyle="tab"] { background: #1f2124; border: none; border-bottom: 3px solid #1f2124;
    border-radius: 0; font-size: 14px; }
QPushButton[tmStyle="tab"]:checked { background: #26282c; border-bottom: 3px solid #ff8000; }
QPushButton[tmStyle="flat"] { background: transparent; border: none; }
QPushButton[tmStyle="round"] { background: #2c2e33; border: 1px solid #44474d; border-radius: 20px;
    font-size: 20px; font-weight: bold; }
QPushButton[tmStyle="round"]:disabled { background: #222428; }
QPushButton[tmStyle="accent"] { background: #ff8000; border: 1px solid #ff9a33; font-weight: bold; }
QPushButton[tmStyle="accent"]:hover { background: #ff9226; }
QPushButton[tmStyle="accent"]:disabled { background: #6b4a28; border-color: #6b4a28; }
QProgressBar { background: #2c2e33; border: 1px solid #44474d; border-radius: 4px; max-height: 16px; }
QProgressBar::chunk { background: #ff8000; border-radius: 3px; }
QScrollArea { background: transparent; border: none; }
QWidget#SettingsContent { background: #16171a; }
QWidget#SCDTConfig { background: #24262a; border: 1px solid #ff8000; border-radius: 6px; }
QDateTimeEdit { background: #30333a; border: 1px solid #44474d; border-radius: 4px; padding: 2px 4px; }
QDateTimeEdit:focus { border-color: #ff8000; }
QWidget#quardBackgroundViewr { background: #000000; }
QPushButton:focus { border-color: #ff8000; }
QPushButton[tmStyle="accent"]:focus { border-color: #ffffff; }
QPushButton[tmStyle="flat"]:focus { background: rgba(255, 128, 0, 48); border-radius: 8px; }
QPushButton[tmStyle="tab"]:focus { background: #34373d; border-bottom-color: #6a6d73; }
QPushButton[tmStyle="tab"]:checked:focus { border-bottom-color: #ff8000; }
QRadioButton::indicator:focus { border-color: #ff8000; }
QRadioButton::indicator:checked:focus { border-color: #ffffff; }
)";
}

// Builds the screens as widgets without a parent, stores their controls in the members and passes
// the screens to the window at the end. The members are unset before this runs, so connectActions
// and chainKeyboardOrder, which use them, have to come after it. Siblings stack in creation order
// in Qt, so where frames overlap the order of the statements decides what lies on top.
void KorvexAppDelegate::buildWindow()
{
    // One window, one look: the alerts and the lists share the dark palette.
    QApplication::setPalette(darkPalette());
    window = std::make_unique<MainWindow>();
    window->setObjectName(QStringLiteral("window"));
    window->setWindowTitle(QStringLiteral("TELMARON sync."));
    window->setPalette(darkPalette());
    // Set on the window, so it applies to the widgets that become its descendants, including
    // screens added later. Its rules rely on tmStyle and on object names, so renaming a widget
    // that has a # rule loses its look without an error.
    window->setStyleSheet(QString::fromLatin1(kStyleSheet));
    window->setFixedSize(kWindowWidth, kWindowHeight);
    window->setAutoFillBackground(true);

    // ---- Scanning screen ---------------------------------------------------
    CameraScanningView = place(new QWidget, "CameraScanningView", 0, 0, kWindowWidth, kWindowHeight);
    {
        QWidget* s = CameraScanningView;
        auto* title = label(s, "ScanTitle", 20, 14, 450, 30);
        title->setText(QStringLiteral("TELMARON sync."));
        QFont f = title->font();
        f.setPointSize(16);
        f.setBold(true);
        title->setFont(f);
        // The general QLabel rule in the window's style sheet sets a text colour, and a style
        // sheet rule wins over the palette. A style sheet on the label itself takes precedence
        // over the inherited one, which is why the colour is given here.
        title->setStyleSheet(QStringLiteral("color: #ff8000;"));
        ScanResult = label(s, "ScanResult", 20, 44, 450, 22, "dim");
        // The panel is created before the list container so that it lies behind it. The container
        // is inset by 8 on each side: 20 + 8 = 28, 72 + 8 = 80, 450 - 16 = 434 and 410 - 16 = 394.
        // Change both frames together.
        WiFiListBG = label(s, "WiFiListBG", 20, 72, 450, 410, "panel");
        WiFiList = place(new QWidget(s), "WiFiList", 28, 80, 434, 394);
        // Centred across the window, (490 - 200) / 2 = 145, with its top at the panel's middle, 72
        // + 410 / 2 = 277. The text below shares the same centre line, 95 + 150 = 245.
        ScanningIndicator = place(new QProgressBar(s), "ScanningIndicator", 145, 277, 200, 16);
        ScanningIndicator->setRange(0, 0);   // the bar style's endless animation
        ScanningIndicator->setTextVisible(false);
        ScanningText = label(s, "ScanningText", 95, 297, 300, 24);
        ScanningText->setAlignment(Qt::AlignCenter);
        BtnRefresh = place(new QPushButton(s), "BtnRefresh", 20, 500, 44, 44);
        BtnRefresh->setProperty("tmStyle", "round");
        BtnRefresh->setText(QString(QChar(0x21bb)));   // clockwise arrow
        RefreshText = label(s, "RefreshText", 72, 510, 200, 24);
        // Ends at 290 + 180 = 470, the right edge of the list panel, and the right alignment keeps
        // texts of different length flush with it.
        VerText = label(s, "VerText", 290, 530, 180, 24, "dim");
        VerText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // ---- Camera screen -------------------------------------------------------
    CameraView = place(new QWidget, "CameraView", 0, 0, kWindowWidth, kWindowHeight);
    {
        QWidget* c = CameraView;
        // Makes one full-height tab of the function bar. The tabs are checkable but belong to no
        // exclusive group, so a click flips the clicked tab and leaves the other two as they were;
        // keeping one tab checked is up to the code that handles the click.
        auto bar = [&](const char* name, int x, int w) {
            auto* b = place(new QPushButton(c), name, x, 0, w, kBarHeight);
            b->setCheckable(true);
            b->setProperty("tmStyle", "tab");
            return b;
        };
        // The widths 163 + 164 + 163 add up to the window's 490, with the odd points in the middle
        // tab, so there is no gap at the right edge.
        BtnViewHD = bar("BtnViewHD", 0, 163);
        BtnAlbum = bar("BtnAlbum", 163, 164);
        BtnSettings = bar("BtnSettings", 327, 163);
        // A glyph above each title ("\n\n" leaves room for it).
        const struct {
            // The table copies the button pointers, so it has to be set up after the three bar()
            // calls have filled the members.
            QPushButton* b;
            ushort glyph;
        } glyphs[] = {{BtnViewHD, 0x25c9}, {BtnAlbum, 0x25a6}, {BtnSettings, 0x2699}};
        for (const auto& g : glyphs) {
            auto* mark = new QLabel(QString(QChar(g.glyph)), g.b);
            mark->setObjectName(g.b->objectName() + QStringLiteral("Glyph"));
            mark->setGeometry(0, 10, g.b->width(), 30);
            mark->setAlignment(Qt::AlignCenter);
            // The glyph label covers part of its button. Letting mouse events pass through keeps
            // that part clickable, since the label would otherwise be the widget under the
            // pointer.
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            QFont gf = mark->font();
            gf.setPointSize(18);
            mark->setFont(gf);
        }

        // The three pages occupy the same rectangle under the bar, and visibility decides which
        // one is seen. The two hides below leave ViewHDArea as the page shown first.
        ViewHDArea = place(new QWidget(c), "ViewHDArea", 0, kBarHeight, kWindowWidth, kAreaHeight);
        AlbumArea = place(new QWidget(c), "AlbumArea", 0, kBarHeight, kWindowWidth, kAreaHeight);
        auto* scroll = place(new SettingsScroll(c), "SettingsArea", 0, kBarHeight, kWindowWidth, kAreaHeight);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Keeping the vertical bar on at all times makes the visible width constant, and
        // contentWidth further down subtracts exactly this bar.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setFrameShape(QFrame::NoFrame);
        // Not a Tab stop of its own: its controls are, and it scrolls to them.
        scroll->setFocusPolicy(Qt::NoFocus);
        SettingsArea = scroll;
        AlbumArea->hide();
        SettingsArea->hide();
    }

    // ---- View area -------------------------------------------------------------
    {
        QWidget* v = ViewHDArea;
        displayView = place(new PictureView(v), "displayView", 29, 28, 432, 240);
        displayView->setImage(NamedImage::pixmap(QStringLiteral("bg_black_patten.png")).toImage());
        // Created after displayView, so it lies over the picture, and centred on it: 28 + 240 / 2
        // and 123 + 50 / 2 both give 148.
        NotSupportView = label(v, "NotSupportView", 29, 123, 432, 50);
        NotSupportView->setAlignment(Qt::AlignCenter);
        NotSupportView->hide();
        setUpPictureMenu();

        CameraID = label(v, "CameraID", 14, 282, 190, 26, "status");
        RecordingIcon = label(v, "RecordingIcon", 206, 287, 16, 16);
        RecordingIcon->setText(QString(QChar(0x25cf)));
        RecordingIcon->setStyleSheet(QStringLiteral("color: #ff3b30;"));
        // The recording and zoom signs start hidden, while RecordTime stays visible and simply
        // shows nothing until it is given a text.
        RecordingIcon->hide();
        RecordTime = label(v, "RecordTime", 224, 282, 86, 26, "status");
        ZoomIcon = label(v, "ZoomIcon", 314, 284, 22, 22);
        ZoomIcon->setText(QString(QChar(0x2315)));
        ZoomIcon->setAlignment(Qt::AlignCenter);
        ZoomIcon->hide();
        ZoomValue = label(v, "ZoomValue", 338, 282, 48, 26, "status");
        ZoomValue->hide();
        BatteryIcon = label(v, "BatteryIcon", 392, 285, 36, 20);
        BatteryIcon->setPixmap(NamedImage::pixmap(QStringLiteral("ico_battery.png")));
        // The battery picture keeps its own size and is centred in the 36 x 20 frame instead of
        // being stretched to fill it.
        BatteryIcon->setScaledContents(false);
        BatteryIcon->setAlignment(Qt::AlignCenter);
        BatteryValue = label(v, "BatteryValue", 430, 282, 46, 26, "status");

        imgVMode = label(v, "imgVMode", 14, 316, 32, 32);
        imgPMode = label(v, "imgPMode", 52, 316, 32, 32);
        for (QLabel* l : {imgVMode, imgPMode})
            l->setAlignment(Qt::AlignCenter);
        imgVMode->setPixmap(NamedImage::pixmap(QStringLiteral("ico_videomode_osd.png")));
        imgPMode->setPixmap(NamedImage::pixmap(QStringLiteral("ico_photomode_osd.png")));

        // Makes a square button in one of two looks. With an image name the button is flat and its
        // icon fills the square; with an empty one it is round and shows the text, so the text
        // argument is ignored when an image is given. Strong focus lets both Tab and a click focus
        // the button, whatever the platform's default for push buttons is.
        auto capture = [&](const char* name, int x, int y, int size, const QString& image, const QString& text) {
            auto* b = place(new QPushButton(v), name, x, y, size, size);
            b->setFocusPolicy(Qt::StrongFocus);
            if (!image.isEmpty()) {
                b->setProperty("tmStyle", "flat");
                b->setIcon(NamedImage::icon(image));
                b->setIconSize(QSize(size, size));
            } else {
                b->setProperty("tmStyle", "round");
                b->setText(text);
            }
            return b;
        };
        // The row is symmetric about the window's middle: the buttons span 70 to 114, 150 to 230,
        // 260 to 340 and 376 to 420, which leaves 70 at either end. The zoom buttons start 20
        // lower because they are smaller, which brings their centres close to those of the large
        // ones (406 against 404).
        BtnZoomOut = capture("BtnZoomOut", 70, 384, 44, {}, QString(QChar(0x2212)));
        BtnCamera = capture("BtnCamera", 150, 364, 80, QStringLiteral("btn_camera_on.png"), {});
        BtnVideo = capture("BtnVideo", 260, 364, 80, QStringLiteral("btn_video_on.png"), {});
        BtnZoomIn = capture("BtnZoomIn", 376, 384, 44, {}, QStringLiteral("+"));
        BtnQuardView = capture("BtnQuardView", 424, 314, 52, QStringLiteral("btn_screen_on.png"), {});
        // Overrides the icon size of 52 that capture() has just set, leaving a margin of 4 around
        // the icon, so it must come after that call.
        BtnQuardView->setIconSize(QSize(44, 44));

        // Covers the picture completely when shown: it spans 14 to 476 across and 18 to 278 down,
        // against 29 to 461 and 28 to 268 for displayView. It ends just above the status row at
        // 282. Its 462 x 260 split into two columns of 231 and two rows of 130, the slots used for
        // the camera names below.
        quardBackgroundViewr = place(new QWidget(v), "quardBackgroundViewr", 14, 18, 462, 260);
        quardBackgroundViewr->setAttribute(Qt::WA_StyledBackground);
        quardBackgroundViewr->hide();
        // Holds the addresses of the members, so the loop can assign the labels to them. The
        // entries must stay in the same order as nameIds, because both arrays are read with the
        // same index.
        QLabel** names[] = {&firstQuadCameraName, &secondQuadCameraName, &thirdQuadCameraName, &fourthQuadCameraName};
        const char* nameIds[] = {"firstQuadCameraName", "secondQuadCameraName", "thirdQuadCameraName",
                                 "fourthQuadCameraName"};
        for (int i = 0; i < 4; ++i) {
            // Along the bottom edge of each 231 x 130 slot.
            int x = 14 + (i % 2) * 231 + 6;
            // i % 2 picks the column and i / 2 the row. For i = 3 this gives x = 14 + 231 + 6 =
            // 251 and y = 18 + 130 + 130 - 22 = 256; the label is 219 x 18, so it ends at 470 and
            // 274, 6 and 4 inside the slot. The labels are children of the page and not of
            // quardBackgroundViewr, so hiding or showing that background does not affect them.
            int y = 18 + (i / 2) * 130 + 130 - 22;
            *names[i] = label(v, nameIds[i], x, y, 219, 18, "status");
            (*names[i])->setStyleSheet(QStringLiteral("color: #ffffff; background: rgba(0,0,0,120);"));
            (*names[i])->hide();
        }
    }

    // ---- Album area ----------------------------------------------------------------
    {
        QWidget* a = AlbumArea;
        auto tab = [&](const char* name, int x) {
            auto* b = place(new QPushButton(a), name, x, 10, 150, 36);
            b->setCheckable(true);
            b->setProperty("tmStyle", "tab");
            return b;
        };
        TabVideo = tab("TabVideo", 14);
        TabPhoto = tab("TabPhoto", 170);
        // Marks the video tab as the initial choice. setChecked does not emit clicked, the signal
        // connectActions listens to, so this cannot start the album handler.
        TabVideo->setChecked(true);
        for (QPushButton* t : {TabVideo, TabPhoto}) {
            // The icon sits in the blanks that lead the title.
            auto* mark = new QLabel(QString(QChar(t == TabVideo ? 0x25b6 : 0x25a3)), t);
            mark->setObjectName(t->objectName() + QStringLiteral("Glyph"));
            mark->setGeometry(14, 0, 30, 36);
            mark->setAlignment(Qt::AlignCenter);
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        ThumbView = place(new QWidget(a), "ThumbView", 14, 56, 462, 360);
        ThumbView->setAutoFillBackground(true);
        // Centred on the grid, 56 + 360 / 2 = 236 = 228 + 8, and created after it so that it shows
        // in front.
        LoadingIndicator = place(new QProgressBar(a), "LoadingIndicator", 145, 228, 200, 16);
        LoadingIndicator->setRange(0, 0);
        LoadingIndicator->setTextVisible(false);
        LoadingIndicator->hide();
        // Four buttons share the row under the grid.
        BtnSelectAll = place(new OptionButton(a), "BtnSelectAll", 14, 430, 146, 40);
        // The buttons of this row are 146 wide with gaps of 12: 14 to 160, 172 to 318 and 330 to
        // 476. The row therefore has the same left and right edges as the grid above it.
        BtnDelete = place(new OptionButton(a), "BtnDelete", 172, 430, 146, 40);
        BtnSaveToPC = place(new OptionButton(a), "BtnSaveToPC", 330, 430, 146, 40);
        // Beside the tabs: it acts on the whole card, not on the selection.
        BtnSyncToFolder = place(new OptionButton(a), "BtnSyncToFolder", 330, 10, 146, 36);
        // Along the foot of the grid, only while the grid shows part of the card.
        AlbumListNotice = label(a, "AlbumListNotice", 14, 388, 462, 28, "notice");
        // The notice starts at 388 and is 28 high, so it ends at 416, exactly where ThumbView ends
        // (56 + 360). It covers the grid's last 28 points while it is visible.
        AlbumListNotice->setAlignment(Qt::AlignCenter);
        AlbumListNotice->setWordWrap(true);
        AlbumListNotice->hide();
    }

    // ---- Settings area -------------------------------------------------------------
    // The content is as tall as the vertical position 1474 plus the visible
    // height, so that position is its top; the Ustream block ends the page.
    const int viewportHeight = kAreaHeight;
    // Needs SettingsArea to exist already, because the width of the vertical bar depends on the
    // style in use. With a bar 17 wide, for example, the content is 490 - 17 = 473 wide, and the
    // positions computed from contentWidth follow.
    const int contentWidth = kWindowWidth - SettingsArea->verticalScrollBar()->sizeHint().width();
    // The height comes to 1474 + 490 = 1964. The greatest scroll position is the content height
    // less the visible height, so 1474 can just be reached; a shorter content would make the
    // scroll stop before it.
    SettingsContent = place(new QWidget, "SettingsContent", 0, 0, contentWidth, 1474 + viewportHeight);
    SettingsContent->setAttribute(Qt::WA_StyledBackground);
    {
        QWidget* s = SettingsContent;
        // Two columns: labels from 16 to 186 and controls from 196 to a right margin of 16. With
        // contentWidth 473 the control width cw is 473 - 212 = 261, and cx + cw is the right edge
        // that later rows measure back from.
        const int lx = 16, lw = 170, cx = 196, cw = contentWidth - 196 - 16;
        const int pitch = 52, rowH = 30, headH = 50;
        // Top of the next row. The lambdas below capture it by reference, so the order of the
        // calls is the order on the page, and an added or removed row shifts what follows. With
        // the present rows the last button ends at 1758, within the content height of 1964.
        int y = 16;
        auto section = [&](const char* name) {
            label(s, name, lx, y, contentWidth - 32, 28, "section");
            y += headH;
        };
        // Leaves y alone so that a control can be put beside the label; the caller has to advance
        // y once the row is complete.
        auto rowLabel = [&](const char* name) { return label(s, name, lx, y, lw, rowH); };
        // Builds a label with its text field and moves on to the next row. f is a reference to the
        // member pointer, so the field is stored in the member named by the caller, while the
        // label is reachable afterwards just by its object name.
        auto lineRow = [&](const char* labelName, QLineEdit*& f, const char* fieldName, bool secure) {
            QLabel* l = rowLabel(labelName);
            f = field(place(new QLineEdit(s), fieldName, cx, y, cw, rowH), secure);
            l->setBuddy(f);   // the label names the field for a screen reader
            y += pitch;
        };
        // The radio button carries no text of its own. The words sit in a separate label that
        // starts 32 further right and ends at the page's right margin.
        auto modeRow = [&](QRadioButton*& r, const char* name, const char* labelName) {
            r = place(new QRadioButton(s), name, lx, y, 26, rowH);
            r->setAutoExclusive(false);   // the controller runs the groups
            label(s, labelName, lx + 32, y, contentWidth - lx - 48, rowH);
            y += pitch;
        };
        // Fetches a label by the object name it was given above, since the row helpers do not
        // store it in a member. The search finds nothing before the label exists and yields null
        // for a misspelt name, with no error at this point.
        auto assign = [&](QLabel*& member, const char* name) {
            member = s->findChild<QLabel*>(QString::fromLatin1(name));
        };

        section("SLabelCameraSetting");
        auto* idLabel = rowLabel("SLabelCameraID");
        SCCameraID = place(new QLineEdit(s), "SCCameraID", cx, y, cw, rowH);
        idLabel->setBuddy(SCCameraID);
        // The ID is for display: it cannot be edited, and without a focus policy it is passed over
        // by Tab and by clicks. The read-only state also selects the greyer field rule of the
        // style sheet.
        SCCameraID->setReadOnly(true);
        SCCameraID->setFocusPolicy(Qt::NoFocus);
        y += pitch;

        section("SLabelIDPasswd");
        lineRow("SLabelCameraName", SCCameraName, "SCCameraName", false);
        lineRow("SLabelPasswd", SCPassword, "SCPassword", true);
        lineRow("SLabelConfirm", SCConfirm, "SCConfirm", true);
        // Shows both password fields in clear; the eye turns orange while it does.
        SCShowPassword = new QAction(SCPassword);
        SCShowPassword->setObjectName(QStringLiteral("SCShowPassword"));
        SCShowPassword->setCheckable(true);
        SCShowPassword->setIcon(eyeIcon(kDimText));
        SCPassword->addAction(SCShowPassword, QLineEdit::TrailingPosition);
        // Changes the icon and nothing else. The same signal is connected a second time in
        // connectActions, where it calls onShowPasswordClick. The lambda copies the action's
        // pointer, and the connection ends with the action itself.
        QObject::connect(SCShowPassword, &QAction::toggled, SCShowPassword,
                         [a = SCShowPassword](bool on) { a->setIcon(eyeIcon(on ? kOrange : kDimText)); });

        auto* dateLabel = rowLabel("SLabelDateTime");
        SCCameraDate = place(new DateTimeField(s), "SCCameraDate", cx, y, 112, rowH);
        dateLabel->setBuddy(SCCameraDate);
        SCCameraTime = place(new DateTimeField(s), "SCCameraTime", cx + 118, y, 96, rowH);
        // The casts give both entries the common type QLineEdit*, which the braced list needs for
        // the loop's type to be deduced.
        for (QLineEdit* f : {static_cast<QLineEdit*>(SCCameraDate), static_cast<QLineEdit*>(SCCameraTime)})
            f->setReadOnly(true);
        // Takes what is left of the column after the date (112), the time (96) and two gaps of 6,
        // that is cw - 220. With cw = 261 the button is 41 wide, so widening either field narrows
        // it.
        SCApplyNowTime = place(new QPushButton(s), "SCApplyNowTime", cx + 220, y, cw - 220, rowH);
        SCApplyNowTime->setText(QString(QChar(0x25f7)));   // clock: set the computer's time
        // Remembers the spot just under the date row before y moves on, because the pop-up is
        // created at the very end. With the date row at 324 this is 324 + 30 + 4 = 358.
        const int dtY = y + rowH + 4;
        y += pitch;

        rowLabel("SLabelOperationSound");
        SCSoundON = place(new QRadioButton(s), "SCSoundON", cx, y, 110, rowH);
        SCSoundOFF = place(new QRadioButton(s), "SCSoundOFF", cx + 120, y, 110, rowH);
        // Qt applies auto-exclusion to the radio buttons of one parent, and the sound and mode
        // buttons all have SettingsContent as parent. Left on, choosing a sound setting would
        // clear the chosen mode.
        SCSoundON->setAutoExclusive(false);
        SCSoundOFF->setAutoExclusive(false);
        y += pitch;

        section("SLabelVideoOption");
        modeRow(SCMVideo, "SCMVideo", "SLabelVideo");
        modeRow(SCMVideoEndlessREC, "SCMVideoEndlessREC", "SLabelEndlessRec");
        modeRow(SCMVideoTimeLpase, "SCMVideoTimeLpase", "SLabelVideoTimeLapse");
        modeRow(SCMVideoEffects, "SCMVideoEffects", "SLabelVideoEffects");
        modeRow(SCMVideoPhoto, "SCMVideoPhoto", "SLabelVideoPhoto");
        modeRow(SCMVideoHighSpeed, "SCMVideoHighSpeed", "SLabelHighSpeed");
        section("SLabelPhotoOption");
        modeRow(SCMPhoto, "SCMPhoto", "SLabelPhoto");
        modeRow(SCMPhotoBurst, "SCMPhotoBurst", "SLabelBurst");
        modeRow(SCMPhotoTimeLapse, "SCMPhotoTimeLapse", "SLabelPhotoTimeLapse");

        label(s, "SLabelFormat", lx, y, 270, rowH);
        SCBtnFormat = place(new QPushButton(s), "SCBtnFormat", contentWidth - 16 - 150, y, 150, rowH + 2);
        y += pitch;
        label(s, "SLabelDefault", lx, y, 270, rowH);
        SCBtnReset = place(new QPushButton(s), "SCBtnReset", contentWidth - 16 - 150, y, 150, rowH + 2);
        y += pitch;
        SCBtnCameraSave = place(new QPushButton(s), "SCBtnCameraSave", (contentWidth - 240) / 2, y, 240, 36);
        SCBtnCameraSave->setProperty("tmStyle", "accent");
        y += pitch + 12;

        section("SLabelAPSetting");
        label(s, "SLabelAPList", lx, y, 110, rowH);
        // Ends at contentWidth - 72. The lock follows from contentWidth - 68 to contentWidth - 44
        // and the arrow button from contentWidth - 42 to the margin at contentWidth - 16, so the
        // three sit side by side without overlapping.
        SCloudAPBtn = place(new QPushButton(s), "SCloudAPBtn", lx + 114, y - 2, contentWidth - lx - 114 - 72, 34);
        SCloudAPBtn->setProperty("tmStyle", "flat");
        SCamLock = label(s, "SCamLock", cx + cw - 52, y + 3, 24, 24);
        SCamLock->setPixmap(NamedImage::pixmap(QStringLiteral("ico_lock_01.png"))
                                .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        SCamLock->setAlignment(Qt::AlignCenter);
        SCamLock->hide();
        SCCloudAPSet = place(new QPushButton(s), "SCCloudAPSet", cx + cw - 26, y, 26, rowH);
        SCCloudAPSet->setText(QString(QChar(0x203a)));
        y += pitch;

        section("SLabelAccountSetting");
        auto* yt = label(s, "SCLabelYoutube", lx, y, lw, rowH, "status");
        yt->setText(QStringLiteral("YouTube"));
        y += 40;
        lineRow("SCLabelYoutubeUsername", SCYoutubeUsername, "SCYoutubeUsername", false);
        lineRow("SCLabelYoutubePassword", SCYoutubePassword, "SCYoutubePassword", true);
        // The YouTube and the Ustream block share their labels' words: the
        // service tells them apart.
        for (QLineEdit* f : {SCYoutubeUsername, SCYoutubePassword})
            f->setAccessibleDescription(yt->text());
        auto* us = label(s, "SCLabelUStream", lx, y, lw, rowH, "status");
        us->setText(QStringLiteral("Ustream"));
        // Taller than the row by 8 and raised by 4, which keeps it centred on the 30-high label
        // beside it.
        SCUStreamNewUser = place(new QPushButton(s), "SCUStreamNewUser", cx - 6, y - 4, 48, 38);
        SCUStreamNewUser->setCheckable(true);
        SCUStreamNewUser->setChecked(false);   // a new account only when asked for
        SCUStreamNewUser->setProperty("tmStyle", "flat");
        SCUstreamHelp = place(new QPushButton(s), "SCUstreamHelp", cx + cw - 30, y, 30, rowH);
        SCUstreamHelp->setText(QStringLiteral("?"));
        y += 48;
        lineRow("SCLabelUStreamEmail", SCUStreamEmail, "SCUStreamEmail", false);
        lineRow("SCLabelUStreamUsername", SCUStreamUsername, "SCUStreamUsername", false);
        lineRow("SCLabelUStreamPassword", SCUStreamPassword, "SCUStreamPassword", true);
        lineRow("SCLabelUStreamConfirm", SCUStreamConfirm, "SCUStreamConfirm", true);
        for (QLineEdit* f : {SCUStreamEmail, SCUStreamUsername, SCUStreamPassword, SCUStreamConfirm})
            f->setAccessibleDescription(us->text());
        // y already points at the next row here, so the line is drawn back into the gap: 14 below
        // the last field, and 12 above the save button once y has gone up by 6.
        SCUStreamLine = label(s, "SCUStreamLine", lx, y - 8, contentWidth - 32, 2, "line");
        y += 6;
        SCBtnCloudSave = place(new QPushButton(s), "SCBtnCloudSave", (contentWidth - 240) / 2, y, 240, 36);
        SCBtnCloudSave->setProperty("tmStyle", "accent");

        // The date and time pop-up, over the rows below the date.
        SCDTConfig = place(new QWidget(s), "SCDTConfig", cx - 30, dtY, cw + 30, 96);
        // The pop-up is created after the rows so that it lies above them. It reaches from 358 to
        // 454 and covers the sound row and the video section's heading. Its controls are its
        // children, so their positions count from its own corner and they appear and vanish with
        // it.
        SCDTConfig->setAttribute(Qt::WA_StyledBackground);
        SCDateTimePicker = place(new QDateTimeEdit(SCDTConfig), "SCDateTimePicker", 10, 10, cw + 10, 32);
        // AP switches hh to the 12-hour clock, so 15:05 is shown as 03:05 PM.
        SCDateTimePicker->setDisplayFormat(QStringLiteral("yyyy/MM/dd hh:mm AP"));
        SCDateTimePicker->setCalendarPopup(true);
        SCDTConfigCancel = place(new QPushButton(SCDTConfig), "SCDTConfigCancel", 10, 54, (cw - 10) / 2, 30);
        // Both buttons are (cw - 10) / 2 wide with a gap of 10. With cw = 261, integer division
        // gives 125: Cancel spans 10 to 135 and OK 145 to 270.
        SCDTConfigOK = place(new QPushButton(SCDTConfig), "SCDTConfigOK", 20 + (cw - 10) / 2, 54, (cw - 10) / 2, 30);
        SCDTConfigOK->setProperty("tmStyle", "accent");
        SCDTConfig->hide();

        // These lookups must stay below the rows, since a label can be found only once it has been
        // created. The string has to repeat the name used in the row exactly; the compiler does
        // not check that.
        assign(SLabelCameraSetting, "SLabelCameraSetting");
        assign(SLabelIDPasswd, "SLabelIDPasswd");
        assign(SLabelCameraID, "SLabelCameraID");
        assign(SLabelCameraName, "SLabelCameraName");
        assign(SLabelPasswd, "SLabelPasswd");
        assign(SLabelConfirm, "SLabelConfirm");
        assign(SLabelVideoOption, "SLabelVideoOption");
        assign(SLabelVideo, "SLabelVideo");
        assign(SLabelEndlessRec, "SLabelEndlessRec");
        assign(SLabelVideoTimeLapse, "SLabelVideoTimeLapse");
        assign(SLabelVideoEffects, "SLabelVideoEffects");
        assign(SLabelVideoPhoto, "SLabelVideoPhoto");
        assign(SLabelHighSpeed, "SLabelHighSpeed");
        assign(SLabelPhotoOption, "SLabelPhotoOption");
        assign(SLabelPhoto, "SLabelPhoto");
        assign(SLabelBurst, "SLabelBurst");
        assign(SLabelPhotoTimeLapse, "SLabelPhotoTimeLapse");
        assign(SLabelDateTime, "SLabelDateTime");
        assign(SLabelOperationSound, "SLabelOperationSound");
        assign(SLabelFormat, "SLabelFormat");
        assign(SLabelDefault, "SLabelDefault");
        assign(SLabelAccountSetting, "SLabelAccountSetting");
        assign(SLabelAPSetting, "SLabelAPSetting");
        assign(SLabelAPList, "SLabelAPList");
        assign(SCLabelYoutubeUsername, "SCLabelYoutubeUsername");
        assign(SCLabelYoutubePassword, "SCLabelYoutubePassword");
        assign(SCLabelUStreamEmail, "SCLabelUStreamEmail");
        assign(SCLabelUStreamUsername, "SCLabelUStreamUsername");
        assign(SCLabelUStreamPassword, "SCLabelUStreamPassword");
        assign(SCLabelUStreamConfirm, "SCLabelUStreamConfirm");
    }

    // ---- Access-point screen ---------------------------------------------------------
    CloudAPList = place(new QWidget, "CloudAPList", 0, 0, kWindowWidth, kWindowHeight);
    {
        QWidget* c = CloudAPList;
        BtnBackToSetting = place(new QPushButton(c), "BtnBackToSetting", 14, 16, 120, 36);
        CloudAPTitle = label(c, "CloudAPTitle", 144, 16, 332, 36, "section");
        auto* bg = label(c, "CamCloudAPListBG", 14, 66, 462, 490, "panel");
        // Sends the panel to the bottom of the stack, so the list container, inset by 6 on each
        // side, shows in front of it.
        bg->lower();
        CamCloudAPList = place(new QWidget(c), "CamCloudAPList", 20, 72, 450, 478);
    }

    // The screens have had no parent until now and are handed over when their contents are
    // complete.
    window->addScreen(CameraScanningView);
    window->addScreen(CameraView);
    window->addScreen(CloudAPList);
}

// The Tab order of every screen: top to bottom, left to right, as the controls
// read. Hidden controls (the other pages, the date pop-up while closed) are
// skipped by Qt. The list views join here because they are made after the
// window.
void KorvexAppDelegate::chainKeyboardOrder()
{
    // Returns the list view inside a container, or null while there is none, which chain()
    // tolerates. The container itself must already exist. The stated return type turns the result
    // into the QWidget* that chain()'s list expects.
    auto listIn = [](QWidget* container) -> QWidget* { return container->findChild<QAbstractItemView*>(); };
    auto chain = [](std::initializer_list<QWidget*> order) {
        // Holds the last widget that was not null, so a missing entry is bridged: for first, null,
        // last the pair linked is first and last. A chain left with a single widget sets no order
        // at all.
        QWidget* previous = nullptr;
        for (QWidget* w : order) {
            if (!w)
                continue;
            // Qt can order two widgets only if they are in the same window, so this has to run
            // after the screens have joined theirs.
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    };
    chain({listIn(WiFiList), BtnRefresh});
    chain({// the page bar
           BtnViewHD, BtnAlbum, BtnSettings,
           // View
           BtnQuardView, BtnZoomOut, BtnCamera, BtnVideo, BtnZoomIn,
           // Album
           TabVideo, TabPhoto, BtnSyncToFolder, listIn(ThumbView), BtnSelectAll, BtnDelete, BtnSaveToPC,
           // Setup. Among the text fields SCConfirm is followed by
           // SCYoutubeUsername, and after SCUStreamConfirm the walk comes round
           // to SCCameraName again; the scroll follows the focus.
           SCCameraName, SCPassword, SCConfirm, SCCameraDate, SCCameraTime, SCApplyNowTime, SCDateTimePicker,
           SCDTConfigCancel, SCDTConfigOK, SCSoundON, SCSoundOFF, SCMVideo, SCMVideoEndlessREC, SCMVideoTimeLpase,
           SCMVideoEffects, SCMVideoPhoto, SCMVideoHighSpeed, SCMPhoto, SCMPhotoBurst, SCMPhotoTimeLapse, SCBtnFormat,
           SCBtnReset, SCBtnCameraSave, SCloudAPBtn, SCCloudAPSet, SCYoutubeUsername, SCYoutubePassword,
           SCUStreamNewUser, SCUstreamHelp, SCUStreamEmail, SCUStreamUsername, SCUStreamPassword, SCUStreamConfirm,
           SCBtnCloudSave});
    chain({BtnBackToSetting, listIn(CamCloudAPList)});
}

// The actions the interface definition connects to the controller.
void KorvexAppDelegate::connectActions()
{
    // The handlers hang on clicked, which user action emits and setChecked does not, so code can
    // update the buttons without calling them again. The lambdas copy the button pointer and pass
    // it on as the sender. Call this method once: a second call would add a second set of
    // connections, and one click would then run its handler twice.
    for (QPushButton* b : {BtnViewHD, BtnAlbum, BtnSettings})
        connect(b, &QPushButton::clicked, this, [this, b] { onFuncSelected(b); });
    connect(BtnRefresh, &QPushButton::clicked, this, [this] { onBtnRefresh(BtnRefresh); });

    connect(BtnZoomIn, &QPushButton::clicked, this, [this] { onBtnZoomInClick(BtnZoomIn); });
    connect(BtnZoomOut, &QPushButton::clicked, this, [this] { onZoomOutClick(BtnZoomOut); });
    connect(BtnCamera, &QPushButton::clicked, this, [this] { onPhotoClick(BtnCamera); });
    connect(BtnVideo, &QPushButton::clicked, this, [this] { onRecordClick(BtnVideo); });
    connect(BtnQuardView, &QPushButton::clicked, this, [this] { onQuardView(BtnQuardView); });

    for (QPushButton* t : {TabVideo, TabPhoto})
        connect(t, &QPushButton::clicked, this, [this, t] { onAlbumTypeSelected(t); });
    connect(BtnSaveToPC, &QPushButton::clicked, this, [this] { onSaveFileBtnClick(BtnSaveToPC); });
    connect(BtnSelectAll, &QPushButton::clicked, this, [this] { onBtnSelectAllClick(BtnSelectAll); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { onBtnDeleteClick(BtnDelete); });
    connect(BtnSyncToFolder, &QPushButton::clicked, this, [this] { onSyncToFolderClick(BtnSyncToFolder); });

    // Because auto-exclusion is off, a click toggles the button like a check box, and clicking a
    // chosen mode unchecks it. The state has already changed when the handler runs, so the handler
    // has to go by the button it is given and not by whether that button is checked.
    for (QRadioButton* r :
         {SCMVideo, SCMVideoEndlessREC, SCMVideoTimeLpase, SCMVideoEffects, SCMVideoPhoto, SCMVideoHighSpeed})
        connect(r, &QRadioButton::clicked, this, [this, r] { onVideoModeSelected(r); });
    for (QRadioButton* r : {SCMPhoto, SCMPhotoBurst, SCMPhotoTimeLapse})
        connect(r, &QRadioButton::clicked, this, [this, r] { onPhotoModeSelected(r); });
    for (QRadioButton* r : {SCSoundON, SCSoundOFF})
        connect(r, &QRadioButton::clicked, this, [this, r] { onSoundBtnsClick(r); });
    // OK and Cancel share one handler, which can tell them apart by the pointer it receives. The
    // two save buttons below share theirs in the same way.
    for (QPushButton* b : {SCDTConfigOK, SCDTConfigCancel})
        connect(b, &QPushButton::clicked, this, [this, b] { onDateTimeConfigClosed(b); });
    connect(SCApplyNowTime, &QPushButton::clicked, this, [this] { onApplyNowTime(SCApplyNowTime); });
    // Uses toggled rather than clicked, so the handler also runs when code changes the action's
    // checked state, and it receives the new state directly.
    connect(SCShowPassword, &QAction::toggled, this, [this](bool shown) { onShowPasswordClick(shown); });
    for (QPushButton* b : {SCBtnCameraSave, SCBtnCloudSave})
        connect(b, &QPushButton::clicked, this, [this, b] { onSaveToCamera(b); });
    // The wide access-point button and the arrow at the end of its row lead to the same handler,
    // so either one can be clicked.
    for (QPushButton* b : {SCloudAPBtn, SCCloudAPSet})
        connect(b, &QPushButton::clicked, this, [this, b] { onBtnCloudAPSetClick(b); });
    connect(BtnBackToSetting, &QPushButton::clicked, this, [this] { BackToSetting(BtnBackToSetting); });
    connect(SCUstreamHelp, &QPushButton::clicked, this, [this] { onBtnUstreamHelpClick(SCUstreamHelp); });
    connect(SCUStreamNewUser, &QPushButton::clicked, this, [this] { onBtnUStreamNewUserClick(SCUStreamNewUser); });
    connect(SCBtnFormat, &QPushButton::clicked, this, [this] { onBtnFormatClick(SCBtnFormat); });
    connect(SCBtnReset, &QPushButton::clicked, this, [this] { onBtnResetClick(SCBtnReset); });
}
