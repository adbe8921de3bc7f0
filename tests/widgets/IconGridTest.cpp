/*
 * Drives the three icon-grid controllers through their public calls and through simulated mouse
 * and keyboard input, then checks what reaches the handler given to the controller. makeGrid
 * builds one controller with three known entries and records its handler calls in Grid::calls,
 * which the click and key tests compare as a whole list. The sorting, drag and colour tests need
 * no visible window and create the controller directly. Rows are addressed in shown order, which
 * for the album is the sorted order and for the network lists the given one.
 */
#include "Log.h"
#include "myCloudAPViewController.h"
#include "myFileViewController.h"
#include "myIconListModel.h"
#include "myWiFiViewController.h"

#include "Clicks.h"
#include <QAccessible>
#include <QListView>
#include <QMimeData>

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds one grid entry with fixed picture, status and signal, so that tests differ just in the
// name. An empty extraKey adds nothing; the album passes "URI" here. The accessibility test relies
// on the status being "Available".
QVariantMap entry(const QString& name, const QString& extraKey = {}, const QVariant& extra = {})
{
    QVariantMap e{{"name", name}, {"icon", "ico_cam.png"}, {"status", "Available"}, {"signal", "ico_signal_03.png"}};
    if (!extraKey.isEmpty())
        e.insert(extraKey, extra);
    return e;
}

// Keeps one string per entry: an entry without a name yields an empty string, so positions and
// size still match the input.
QStringList namesOf(const QList<QVariantMap>& entries)
{
    QStringList names;
    for (const QVariantMap& e : entries)
        names << e.value("name").toString();
    return names;
}

// One grid of each kind, shown, with the handler recording what reached it.
struct Grid {
    std::unique_ptr<myIconGridController> controller;
    QStringList calls;   // "name|URI" for the album, the name otherwise
};

enum class Kind { Album, WiFi, CloudAP };

std::unique_ptr<Grid> makeGrid(Kind kind)
{
    // The handlers below capture the raw address of this Grid. It lives on the heap so that
    // returning the unique_ptr moves the pointer and not the object; a Grid returned by value
    // could leave the handlers with a dangling address.
    auto grid = std::make_unique<Grid>();
    Grid* g = grid.get();
    switch (kind) {
    case Kind::Album: {
        auto* c = new myFileViewController;
        c->setPlayback([g](const QString& name, const QString& uri) { g->calls << name + "|" + uri; });
        // Given as b, a, c on purpose: row 0 must then be a.mp4, which shows that a row means the
        // shown order and not the given one.
        c->setImages({entry("b.mp4", "URI", "/DCIM/b.mp4"), entry("a.mp4", "URI", "/DCIM/a.mp4"),
                      entry("c.mp4", "URI", "/DCIM/c.mp4")});
        grid->controller.reset(c);
        break;
    }
    case Kind::WiFi: {
        auto* c = new myWiFiViewController;
        c->setOnWiFiSelected([g](const QString& name) { g->calls << name; });
        // Here the given order is the shown one, so row 1 is QLT-Two.
        c->setWifilist({entry("QLT-One"), entry("QLT-Two"), entry("QLT-Three")});
        grid->controller.reset(c);
        break;
    }
    case Kind::CloudAP: {
        auto* c = new myCloudAPViewController;
        c->setCloudActiveHandler([g](const QString& name) { g->calls << name; });
        c->setWifilist({entry("Home"), entry("Office"), entry("Other...")});
        grid->controller.reset(c);
        break;
    }
    }
    grid->controller->resize(420, 320);
    grid->controller->show();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(grid->controller.get()));
    return grid;
}

// Where on the item to double-click: on the picture, on the name, or on an
// empty part of the box.
enum class Spot { Icon, Label, Elsewhere };

// Picks a point inside an item's box for both layouts: a box more than twice as wide as high
// counts as a row with the picture at the left, any other as a tile with the picture on top. A box
// of 400 x 60 at 0,0 is a row, giving Icon 20,29, Label 90,20 and Elsewhere 339,57, since QRect's
// right and bottom are 399 and 59. A box of 120 x 60 is still a tile, as the comparison is strict.
// The offsets are tied to how the items are drawn and must follow a change of that layout.
QPoint spotIn(const QRect& box, Spot spot)
{
    const bool row = box.width() > 2 * box.height();
    switch (spot) {
    case Spot::Icon:
        return row ? QPoint(box.left() + 20, box.center().y()) : QPoint(box.center().x(), box.top() + 30);
    case Spot::Label:
        return row ? QPoint(box.left() + 90, box.top() + box.height() / 3)
                   : QPoint(box.center().x(), box.bottom() - 12);
    case Spot::Elsewhere:
        return row ? QPoint(box.right() - 60, box.bottom() - 2) : QPoint(box.left() + 2, box.top() + 2);
    }
    // Reached just for a value outside the enumeration; it keeps the function returning something
    // on every path.
    return {};
}

struct ChainCase {
    Kind kind;
    int row;            // the row double-clicked, in shown order
    QString expected;   // what the handler must receive
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChainCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << "row " << c.row << " -> " << c.expected.toStdString(); }

class DoubleClickChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(DoubleClickChain, ReachesTheHandlerWithThatItemsEntryWhereverTheItemIsHit)
{
    const ChainCase c = GetParam();
    for (Spot spot : {Spot::Icon, Spot::Label, Spot::Elsewhere}) {
        // A fresh grid for each spot, so calls starts empty and one double-click must account for
        // its whole content.
        auto grid = makeGrid(c.kind);
        QListView* view = grid->controller->collectionView();
        const QRect box = view->visualRect(view->model()->index(c.row, 0));
        // An index without a place in the view has an empty rectangle; stopping here keeps the
        // click from landing at a meaningless point.
        ASSERT_FALSE(box.isEmpty());
        LogCapture log;
        clicks::doubleClick(view->viewport(), spotIn(box, spot));
        // Comparing the full list also catches a handler called twice for one double-click, not
        // just a wrong or missing name.
        ASSERT_EQ(grid->calls, QStringList{c.expected}) << "spot " << int(spot);
        // Takes the part before the first bar: "a.mp4|/DCIM/a.mp4" gives "a.mp4", while "QLT-Two"
        // has no bar and comes back whole.
        const QString name = c.expected.section('|', 0, 0);
        EXPECT_EQ(log.count("Double clicked on icon: " + name), 1);
    }
}

// Six cases times three spots make 18 double-clicks. "Other..." is among them because it must
// reach the handler like an ordinary name.
INSTANTIATE_TEST_SUITE_P(EveryGrid, DoubleClickChain,
                         ::testing::Values(
                             // The album is sorted by name (mode 0 from creation): a, b, c.
                             ChainCase{Kind::Album, 0, "a.mp4|/DCIM/a.mp4"},
                             ChainCase{Kind::Album, 2, "c.mp4|/DCIM/c.mp4"}, ChainCase{Kind::WiFi, 1, "QLT-Two"},
                             ChainCase{Kind::WiFi, 2, "QLT-Three"}, ChainCase{Kind::CloudAP, 0, "Home"},
                             ChainCase{Kind::CloudAP, 2, "Other..."}));

TEST(IconGrid, SingleClickOnlySelectsAndEmptySpaceReachesNoHandler)
{
    auto grid = makeGrid(Kind::WiFi);
    QListView* view = grid->controller->collectionView();
    const QRect box = view->visualRect(view->model()->index(1, 0));
    clicks::click(view->viewport(), box.center());
    EXPECT_TRUE(grid->calls.isEmpty());
    // value(0) on an empty selection gives an invalid index whose row is -1, so a missing
    // selection fails the comparison instead of reading past the list.
    EXPECT_EQ(view->selectionModel()->selectedIndexes().value(0).row(), 1);

    // Below the last item there is no item to report.
    const QRect last = view->visualRect(view->model()->index(2, 0));
    // The point is in viewport coordinates, 40 pixels under the third and last row. calls has not
    // been cleared since the single click, so the check after this covers both actions.
    clicks::doubleClick(view->viewport(), QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_TRUE(grid->calls.isEmpty());
}

// One ordering example: the names as handed in and as they must be shown. Mode 0 means ascending,
// and other values mean descending.
struct SortCase {
    const char* what;
    quint64 mode;
    QStringList given;
    QStringList shown;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.what; }

class Sorting : public ::testing::TestWithParam<SortCase> {};

TEST_P(Sorting, OrdersByNameIgnoringCase)
{
    const SortCase c = GetParam();
    myFileViewController album;
    // The mode is set before there are entries, so setImages itself has to apply it. The reverse
    // order of calls is covered by a later test.
    album.setSortingMode(c.mode);
    QList<QVariantMap> entries;
    for (const QString& name : c.given)
        entries << entry(name);
    album.setImages(entries);
    // For the empty case shown.value(0) is an empty string, so the model check that follows
    // expects no text for a row that does not exist.
    EXPECT_EQ(namesOf(album.images()), c.shown) << c.what;
    // The model the grid draws from is in the same order.
    EXPECT_EQ(album.arrayController()->data(album.arrayController()->index(0, 0)).toString(), c.shown.value(0));
}

// The names are chosen so that a case-sensitive sort fails. With b, A, c, B2 in mode 1, comparing
// character codes would give c, b, B2, A, because capitals come before small letters; ignoring
// case puts B2 after b, hence c, B2, b, A when descending.
INSTANTIATE_TEST_SUITE_P(
    Modes, Sorting,
    ::testing::Values(SortCase{"mode 1 descending, case ignored",
                               1,
                               {"img_0002.jpg", "IMG_0010.JPG", "Img_0001.jpg"},
                               {"IMG_0010.JPG", "img_0002.jpg", "Img_0001.jpg"}},
                      SortCase{"mode 1 mixed case letters", 1, {"b", "A", "c", "B2"}, {"c", "B2", "b", "A"}},
                      SortCase{"any mode but 0 is descending", 7, {"a", "C", "b"}, {"C", "b", "a"}},
                      SortCase{"mode 0 ascending, case ignored", 0, {"b", "A", "C"}, {"A", "b", "C"}},
                      SortCase{"empty list", 1, {}, {}}));

TEST(IconGrid, SortingModeHoldsForReplacedEntriesAndChangesShownOrderAtOnce)
{
    myFileViewController album;
    album.setImages({entry("a"), entry("C"), entry("b")});
    // No mode has been set yet, so this is the ascending order a new album starts with.
    EXPECT_EQ(namesOf(album.images()), (QStringList{"a", "b", "C"}));
    // No setImages call follows before the check: the setter alone must reorder the entries
    // already held.
    album.setSortingMode(1);
    EXPECT_EQ(namesOf(album.images()), (QStringList{"C", "b", "a"}));
    album.setImages({entry("x"), entry("Z"), entry("y")});
    EXPECT_EQ(namesOf(album.images()), (QStringList{"Z", "y", "x"}));
}

TEST(IconGrid, NetworkListKeepsTheGivenOrderWithoutASortingMode)
{
    myWiFiViewController wifi;
    // B, A, C is neither ascending nor descending, so a sort in either direction would show up.
    wifi.setWifilist({entry("QLT-B"), entry("QLT-A"), entry("QLT-C")});
    EXPECT_EQ(namesOf(wifi.wifilist()), (QStringList{"QLT-B", "QLT-A", "QLT-C"}));
}

TEST(IconGrid, AlbumItemsCannotBeDraggedOutButNetworksCanAsCopies)
{
    myFileViewController album;
    album.setImages({entry("a.mp4")});
    const QModelIndex albumItem = album.arrayController()->index(0, 0);
    EXPECT_EQ(album.arrayController()->mimeData({albumItem}), nullptr);
    // Without this flag a view does not start a drag from the item, so both the flag and the
    // missing data keep album entries in place.
    EXPECT_FALSE(album.arrayController()->flags(albumItem) & Qt::ItemIsDragEnabled);

    myWiFiViewController wifi;
    wifi.setWifilist({entry("QLT-A")});
    const QModelIndex wifiItem = wifi.arrayController()->index(0, 0);
    // The caller of mimeData owns the returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(wifi.arrayController()->mimeData({wifiItem}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "QLT-A");
    EXPECT_EQ(wifi.arrayController()->supportedDragActions(), Qt::CopyAction);
}

TEST(IconGrid, ShowsItsContainersBackgroundSoLightTextsStayReadable)
{
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette dark = panel.palette();
    // An unusual colour that the check can recognise: 0x1f, 0x21, 0x24 is the "#1f2124" compared
    // at the end.
    dark.setColor(QPalette::Window, QColor(0x1f, 0x21, 0x24));
    panel.setPalette(dark);
    panel.resize(300, 300);
    // Created as a child before the panel is shown, so it appears with the panel and is deleted by
    // it.
    auto* wifi = new myWiFiViewController(&panel);
    wifi->setGeometry(0, 0, 300, 300);
    wifi->setWifilist({entry("QLT-A")});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    const QImage shot = panel.grab().toImage();
    // Well below the only row: nothing but the grid's background.
    EXPECT_EQ(shot.pixelColor(150, 250).name().toStdString(), "#1f2124");
}

TEST(IconGrid, AlternateColorsAlternateWhenOnAndRestoreTheGridsOwnWhenOff)
{
    myCloudAPViewController list;
    // Remembered before the switch is touched, as the reference for the restored state at the end.
    const QList<QColor> own = list.backgroundColors();
    EXPECT_FALSE(list.alternateColors());
    EXPECT_EQ(own, list.savedAlternateColors());

    list.setAlternateColors(true);
    // ASSERT because the next line reads index 1, which a shorter list does not have.
    ASSERT_EQ(list.backgroundColors().size(), 2);
    EXPECT_NE(list.backgroundColors().at(0), list.backgroundColors().at(1));

    list.setAlternateColors(false);
    EXPECT_EQ(list.backgroundColors(), own);
}

}

namespace {
// Renders the widget and counts its orange pixels: red above 200, green from 91 to 169, blue below
// 60. A pixel of 255,140,0 counts, while white fails on green and blue. The condition is a bool,
// so it adds 0 or 1.
int orangePixels(QWidget* w)
{
    const QImage shot = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 60;
        }
    return n;
}
}

TEST(IconGrid, ScreenReaderHearsEachItemsNameAndStatus)
{
    for (Kind kind : {Kind::Album, Kind::WiFi, Kind::CloudAP}) {
        auto grid = makeGrid(kind);
        QListView* view = grid->controller->collectionView();
        // Qt keeps the returned interface in its own cache, so neither it nor its children are
        // deleted here.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        // The names come from the controller and not from makeGrid's list, because the album has
        // reordered its entries.
        const QStringList shown = namesOf(grid->controller->entries());
        ASSERT_EQ(list->childCount(), shown.size());
        for (int row = 0; row < shown.size(); ++row) {
            QAccessibleInterface* item = list->child(row);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text(QAccessible::Name), shown.at(row)) << int(kind);
            EXPECT_EQ(item->text(QAccessible::Description), "Available");
        }
    }
}

TEST(IconGrid, ReturnOrEnterOpensTheCurrentItemAndTheFocusedItemIsMarked)
{
    for (Kind kind : {Kind::Album, Kind::WiFi}) {
        auto grid = makeGrid(kind);
        QListView* view = grid->controller->collectionView();
        grid->controller->activateWindow();
        // Key events and focus depend on an active window, so going on without one would give
        // misleading failures later.
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid->controller.get()));

        // The window gave the grid the focus; start from new entries (nothing
        // current) and no focus: the keys open nothing.
        view->clearFocus();
        grid->controller->setEntries(grid->controller->entries());
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_TRUE(grid->calls.isEmpty());

        // The icons may hold orange of their own, so the marking is measured as an increase over
        // this count and not as an absolute number.
        const int unfocused = orangePixels(view->viewport());
        // Reached by Tab, the grid makes its first item current and marks it.
        view->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(view->currentIndex().isValid());
        // Current and selected are separate states in Qt: reaching the grid by Tab must set the
        // first without the second.
        EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
        EXPECT_GT(orangePixels(view->viewport()), unfocused + 50);

        // Row 2 is opened with Return and then row 0 with Enter, the keypad key, which Qt reports
        // as a different key code. The expected list has the same order, last item first.
        view->setCurrentIndex(view->model()->index(2, 0));
        QTest::keyClick(view, Qt::Key_Return);
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Enter);
        const QStringList expected = kind == Kind::Album ? QStringList{"c.mp4|/DCIM/c.mp4", "a.mp4|/DCIM/a.mp4"}
                                                         : QStringList{"QLT-Three", "QLT-One"};
        EXPECT_EQ(grid->calls, expected);
    }
}
