// What a screen reader hears on each screen, and where the Tab key goes.
#include "AppFixture.h"
#include "Localization.h"
#include "MainWindow.h"
#include "myCloudAPViewController.h"
#include "myFileViewController.h"
#include "myWiFiViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

namespace {
// View, Album and Setup are three functions of one camera screen, while the other two have screens
// of their own; screenOf() and show() rely on that split.
enum class Page { Scanning, View, Album, Setup, AccessPoints };

const char* nameOf(Page page)
{
    switch (page) {
    case Page::Scanning:
        return "scanning";
    case Page::View:
        return "View";
    case Page::Album:
        return "Album";
    case Page::Setup:
        return "Setup";
    case Page::AccessPoints:
        return "access points";
    }
    // The switch has no default, so a compiler can warn when a new page has no name. This line
    // only serves a value outside the enum.
    return "";
}

// The tests walk the pages in this order. A new page has to be added here as well as to the enum,
// or no test visits it.
constexpr Page kPages[] = {Page::Scanning, Page::View, Page::Album, Page::Setup, Page::AccessPoints};

// What a user operates: buttons, text fields, lists, the date picker. A spin
// box's own text field is a part of the spin box.
bool isControl(const QWidget* w)
{
    // Testing for the abstract base classes takes in check boxes, tool buttons, tables and date
    // fields without naming them.
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    // A spin box is the direct parent of its text field, so one look upwards is enough. A field
    // without a parent still counts, as the cast of null gives null.
    return qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
}

QString spokenName(QWidget* w)
{
    // Asks the accessibility interface rather than accessibleName(), so a name that Qt takes from
    // a button's title counts as well. The interface can be null, hence the marker text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// "BtnViewHD BtnAlbum ...", readable in a failure message.
std::string objectNames(const QList<QWidget*>& widgets)
{
    QStringList names;
    // A widget without an object name is shown by its class, so it still leaves a trace in the
    // joined text.
    for (const QWidget* w : widgets)
        names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return names.join(u' ').toStdString();
}

// Rows top to bottom, each left to right; a control whose middle lies within
// the height of a row's topmost control belongs to that row.
QList<QWidget*> inReadingOrder(QList<QWidget*> controls, const QWidget* window)
{
    // Controls sit in different parents, so their positions compare only in the window's
    // coordinates. mapTo needs the window to be an ancestor of each control passed in.
    auto frame = [window](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    std::stable_sort(controls.begin(), controls.end(),
                     [&](const QWidget* a, const QWidget* b) { return frame(a).top() < frame(b).top(); });
    QList<QWidget*> ordered;
    // A first control from y 10 to 39 takes in one that starts at 20 and is 24 high, as its middle
    // is at 31. One whose middle is at 45 starts the next row. Since the list is sorted by top,
    // the first control of a row is its topmost, and each round takes at least that one, so the
    // loop ends.
    for (qsizetype first = 0; first < controls.size();) {
        const QRect head = frame(controls[first]);
        qsizetype end = first + 1;
        while (end < controls.size() && frame(controls[end]).center().y() <= head.bottom())
            ++end;
        QList<QWidget*> row = controls.mid(first, end - first);
        // Only the order within the row changes here; controls with the same left edge keep their
        // order from the sort by top.
        std::stable_sort(row.begin(), row.end(),
                         [&](const QWidget* a, const QWidget* b) { return frame(a).left() < frame(b).left(); });
        ordered += row;
        first = end;
    }
    return ordered;
}
}

class Accessibility : public AppFixture {
protected:
    void TearDown() override
    {
        AppFixture::TearDown();
        // The installed language outlives the test, so German left in place would carry over into
        // the tests that follow.
        Localization::installLanguage(QStringLiteral("en"));
    }

    // Launches with something in each list, so that the lists show items.
    void launchWithLists()
    {
        launch();
        fillLists();
    }

    // Again after a scan may have replaced the network list.
    void fillLists()
    {
        // The status texts are localized at this moment, so a test that wants another language
        // must install it before filling the lists.
        controller->m_WiFiViewer->setWifilist({{{"name", "QLT-Cam A"}, {"status", Localized("Available")}},
                                               {{"name", "QLT-Cam B"}, {"status", Localized("Connected")}}});
        controller->m_ThumbViewer->setImages({{{"name", "MOV_0001.mp4"}, {"URI", "/DCIM/MOV_0001.mp4"}}});
        controller->m_CloudAPViewer->setWifilist({{{"name", "Home"}, {"status", Localized("Active")}}});
    }

    QWidget* screenOf(Page page) const
    {
        switch (page) {
        case Page::Scanning:
            return controller->CameraScanningView;
        case Page::AccessPoints:
            return controller->CloudAPList;
        default:
            // View, Album and Setup share this widget, so its visible controls depend on the
            // function chosen last; call show() before looking for them.
            return controller->CameraView;
        }
    }

    void show(Page page)
    {
        KorvexAppDelegate& c = *controller;
        // The screen comes first and the function second, because the function buttons belong to
        // the camera screen.
        c.setContentView(screenOf(page));
        switch (page) {
        case Page::Scanning:
            // The list as it shows once a scan ended.
            c.ScanningIndicator->hide();
            c.WiFiListBG->show();
            c.WiFiList->show();
            break;
        case Page::View:
            c.onFuncSelected(c.BtnViewHD);
            break;
        case Page::Album:
            c.onFuncSelected(c.BtnAlbum);
            break;
        case Page::Setup:
            c.onFuncSelected(c.BtnSettings);
            break;
        case Page::AccessPoints:
            break;
        }
        // Lets pending layout and show events run, so that visibility and positions are right when
        // the caller reads them.
        QCoreApplication::processEvents();
        // A page left scrolled by an earlier visit would shift the positions measured for the
        // reading order.
        c.SettingsArea->verticalScrollBar()->setValue(0);
    }

    QList<QWidget*> visibleControls(Page page) const
    {
        QList<QWidget*> controls;
        // The search goes through all levels below the screen. isVisible() is false when a parent
        // is hidden, so the controls of the functions not chosen drop out.
        for (QWidget* w : screenOf(page)->findChildren<QWidget*>()) {
            if (w->isVisible() && isControl(w))
                controls << w;
        }
        return controls;
    }

    QWidget* outlet(const char* name) const
    {
        // Gives null for an unknown name, which the callers must check before use.
        return controller->window->findChild<QWidget*>(QString::fromLatin1(name));
    }
};

TEST_F(Accessibility, EveryControlOnEveryScreenHasATrimmedSpokenName)
{
    // German, so that a name left as a key or as a fixed English text shows.
    ASSERT_TRUE(Localization::installLanguage(QStringLiteral("de")));
    launchWithLists();
    for (Page page : kPages) {
        SCOPED_TRACE(nameOf(page));
        show(page);
        const QList<QWidget*> controls = visibleControls(page);
        // Guards the loop below, which would pass on a page with no controls at all. Setup is by
        // far the fullest, so it has a higher floor.
        EXPECT_GE(controls.size(), page == Page::Setup ? 30 : 2);
        for (QWidget* w : controls) {
            const QString name = spokenName(w);
            EXPECT_FALSE(name.trimmed().isEmpty())
                << w->objectName().toStdString() << " " << w->metaObject()->className();
            // Titles padded with spaces for their looks must not pass the padding on to the spoken
            // name.
            EXPECT_EQ(name, name.trimmed()) << w->objectName().toStdString();
        }
    }
    // The lists' items are spoken by their names.
    fillLists();
    struct ListCase {
        QWidget* container;
        const char* key;
        QStringList items;
    };
    const ListCase lists[] = {{controller->WiFiList, "CameraNetworks", {"QLT-Cam A", "QLT-Cam B"}},
                              {controller->ThumbView, "Album", {"MOV_0001.mp4"}},
                              {controller->CamCloudAPList, "AP List", {"Home"}}};
    for (const ListCase& l : lists) {
        // The outlet is only the container; the list that a screen reader meets is the item view
        // inside it.
        auto* view = l.container->findChild<QAbstractItemView*>();
        ASSERT_NE(view, nullptr);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->text(QAccessible::Name), Localized(l.key));
        QStringList spoken;
        // The accessible children of a list view are its items, in the order shown. Joined into
        // one text, a wrong, extra or lacking item shows at once in the failure message.
        for (int i = 0; i < list->childCount(); ++i)
            spoken << list->child(i)->text(QAccessible::Name);
        EXPECT_EQ(spoken.join(u'|').toStdString(), l.items.join(u'|').toStdString());
    }
}

TEST_F(Accessibility, NamesAreTheLocalizedTextsAndFollowTheLanguage)
{
    ASSERT_TRUE(Localization::installLanguage(QStringLiteral("de")));
    launchWithLists();
    // Controls named by a key (padded titles, signs and pictures).
    const struct {
        // The object name, by which outlet() finds the widget in the window.
        const char* control;
        const char* key;
    } byKey[] = {
        {"BtnViewHD", "View"},
        {"BtnAlbum", "Album"},
        {"BtnSettings", "Setup"},
        {"TabVideo", "Video"},
        {"TabPhoto", "Photo"},
        {"BtnRefresh", "Refresh"},
        {"BtnCamera", "TakePhoto"},
        {"BtnVideo", "RecordVideo"},
        {"BtnQuardView", "QuadView"},
        {"BtnZoomIn", "ZoomIn"},
        {"BtnZoomOut", "ZoomOut"},
        {"BtnSelectAll", "SelectAll"},
        {"BtnDelete", "Delete"},
        {"BtnSaveToPC", "SaveToPC"},
        {"BtnSyncToFolder", "SyncToFolder"},
        {"SCApplyNowTime", "UseComputerTime"},
        {"SCUStreamNewUser", "NewAccount"},
        {"SCUstreamHelp", "Help"},
        {"SCCloudAPSet", "AP List"},
        {"BtnBackToSetting", "Setup"},
        {"SCSoundON", "ON"},
        {"SCSoundOFF", "OFF"},
        {"SCBtnFormat", "Format"},
        {"SCBtnReset", "Reset"},
        {"SCBtnCameraSave", "SaveToCamera"},
        {"SCBtnCloudSave", "SaveToCamera"},
        {"SCDTConfigOK", "OK"},
        {"SCDTConfigCancel", "Cancel"},
        {"SCDateTimePicker", "DateAndTime"},
    };
    // Controls named by the label that stands beside them.
    const struct {
        const char* control;
        // The name must equal the label's text as shown. SCCameraDate and SCCameraTime stand
        // beside the same label and so share one name.
        const char* label;
    } byLabel[] = {
        {"SCCameraID", "SLabelCameraID"},
        {"SCCameraName", "SLabelCameraName"},
        {"SCPassword", "SLabelPasswd"},
        {"SCConfirm", "SLabelConfirm"},
        {"SCCameraDate", "SLabelDateTime"},
        {"SCCameraTime", "SLabelDateTime"},
        {"SCYoutubeUsername", "SCLabelYoutubeUsername"},
        {"SCYoutubePassword", "SCLabelYoutubePassword"},
        {"SCUStreamEmail", "SCLabelUStreamEmail"},
        {"SCUStreamUsername", "SCLabelUStreamUsername"},
        {"SCUStreamPassword", "SCLabelUStreamPassword"},
        {"SCUStreamConfirm", "SCLabelUStreamConfirm"},
        {"SCMVideo", "SLabelVideo"},
        {"SCMVideoEndlessREC", "SLabelEndlessRec"},
        {"SCMVideoTimeLpase", "SLabelVideoTimeLapse"},
        {"SCMVideoEffects", "SLabelVideoEffects"},
        {"SCMVideoPhoto", "SLabelVideoPhoto"},
        {"SCMVideoHighSpeed", "SLabelHighSpeed"},
        {"SCMPhoto", "SLabelPhoto"},
        {"SCMPhotoBurst", "SLabelBurst"},
        {"SCMPhotoTimeLapse", "SLabelPhotoTimeLapse"},
    };
    QStringList german;
    // German has to come first: the list german is still empty then, which is how the loop knows
    // to store the names rather than compare them.
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        // Switching the language and localizing again, as a restart would.
        ASSERT_TRUE(Localization::installLanguage(QString::fromLatin1(language)));
        // Installing a language does not by itself change controls that already exist; this call
        // gives them their texts and names again.
        controller->setLocalizedString();
        QStringList spoken;
        for (const auto& r : byKey) {
            QWidget* w = outlet(r.control);
            // An assertion, because a null widget would bring the test down on the next line.
            ASSERT_NE(w, nullptr) << r.control;
            EXPECT_EQ(spokenName(w), Localized(r.key)) << r.control;
            spoken << spokenName(w);
        }
        for (const auto& r : byLabel) {
            QWidget* w = outlet(r.control);
            auto* label = qobject_cast<QLabel*>(outlet(r.label));
            ASSERT_TRUE(w && label) << r.control;
            // Without this, an empty label beside a nameless control would count as a match.
            EXPECT_FALSE(label->text().isEmpty()) << r.label;
            EXPECT_EQ(spokenName(w), label->text()) << r.control;
            spoken << spokenName(w);
        }
        if (german.isEmpty()) {
            german = spoken;
            continue;
        }
        // Most names changed with the language (a few words are the same in both).
        int changed = 0;
        // Both rounds go through the tables in the same order, so index i is the same control in
        // both languages. There are 50 names, and 50 * 3 / 4 is 37, so at least 38 must differ and
        // up to 12 may be alike.
        for (qsizetype i = 0; i < spoken.size(); ++i)
            changed += spoken[i] != german[i];
        EXPECT_GT(changed, int(spoken.size()) * 3 / 4);
    }
    // The two accounts' fields share words; the service tells them apart.
    EXPECT_EQ(controller->SCYoutubeUsername->accessibleDescription(), "YouTube");
    EXPECT_EQ(controller->SCUStreamUsername->accessibleDescription(), "Ustream");
}

TEST_F(Accessibility, TabReachesEveryControlOfEachScreenOnceInReadingOrder)
{
    launchWithLists();
    controller->window->activateWindow();
    // The focus moves only in an active window; until then focusWidget() can be null and the loop
    // below would stop at once.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window.get()));
    for (Page page : kPages) {
        SCOPED_TRACE(nameOf(page));
        show(page);
        QList<QWidget*> focusable;
        for (QWidget* w : visibleControls(page)) {
            // Disabled controls and those that take the focus by click alone are no Tab stops. The
            // mask is compared as a whole because TabFocus is one bit of wider policies such as
            // StrongFocus.
            if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
                focusable << w;
        }
        // The order comes from where the controls stand on the screen, not from Qt's focus chain,
        // so the two can disagree. It is measured before the first Tab, while the page is still
        // scrolled to the top.
        const QList<QWidget*> expected = inReadingOrder(focusable, controller->window.get());
        // With a single control the first and the last would be the same, and neither direction
        // would prove anything.
        ASSERT_GE(expected.size(), 2);

        // Tab from the first control until the focus comes round to it again.
        QWidget* first = expected.first();
        first->setFocus(Qt::TabFocusReason);
        QList<QWidget*> reached;
        // The limit ends the loop when the focus never returns to the first control. With 10
        // expected stops it runs at most 13 times, enough for a few surplus stops to show in the
        // comparison.
        for (qsizetype step = 0; step <= expected.size() + 2; ++step) {
            QWidget* now = QApplication::focusWidget();
            // At step 0 the focus is on the first control by design, so coming back to it counts
            // only later. Null means that the focus left the window's controls.
            if (!now || (step > 0 && now == first))
                break;
            reached << now;
            if (controller->SettingsContent->isAncestorOf(now)) {
                // Whatever the Tab reached on the scrolling page is in view.
                QWidget* viewport = controller->SettingsArea->viewport();
                // The whole rectangle must lie inside the viewport, so a control only partly
                // scrolled into view fails as well.
                EXPECT_TRUE(viewport->rect().contains(QRect(now->mapTo(viewport, QPoint(0, 0)), now->size())))
                    << now->objectName().toStdString();
            }
            // The key goes to the widget that has the focus, as a real one would, so a control
            // that keeps Tab for itself shows up as a stop in the round.
            QTest::keyClick(now, Qt::Key_Tab);
        }
        EXPECT_EQ(objectNames(reached), objectNames(expected));
        // Shift+Tab goes the other way round.
        first->setFocus(Qt::TabFocusReason);
        // One step back from the first control has to wrap round to the last, which shows that the
        // circle is closed in this direction too.
        QTest::keyClick(first, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), expected.last());

        if (page == Page::Setup) {
            // Among the text fields the key order stays: SCConfirm on to
            // SCYoutubeUsername, and SCUStreamConfirm round to SCCameraName.
            QList<QWidget*> fields;
            // Taken from the stops in the order Tab reached them, not from the layout. Read-only
            // fields are left out, since nothing can be typed there.
            for (QWidget* w : reached) {
                auto* f = qobject_cast<QLineEdit*>(w);
                if (f && !f->isReadOnly())
                    fields << f;
            }
            // The new-account rows (e-mail, confirmation) show only once
            // the user asks for a new account.
            EXPECT_EQ(objectNames(fields), "SCCameraName SCPassword SCConfirm SCYoutubeUsername SCYoutubePassword "
                                           "SCUStreamUsername SCUStreamPassword");
        }
    }
}
