/*
 * Tests the small custom widgets by sending them real Qt events and reading back their state,
 * their handler calls or their rendered pixels. Tile positions are checked first as plain
 * arithmetic and then through double-clicks on placed tiles. The date tests share a fixture that
 * links two text fields, a picker and a pop-up, since a click on one field has to read both.
 * Colour and gradient tests grab the widget as an image, because a property can be set without
 * being visible on screen.
 */
#include "Log.h"
#include "SetButtonTitleColor.h"
#include "mImageView.h"
#include "myDTString.h"
#include "myOptionButton.h"
#include "myScrollView.h"

#include "Clicks.h"
#include <QDateTimeEdit>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <QTest>
#include <gtest/gtest.h>

namespace {

// x and y are the tile's top left corner within its parent, w and h the size of the parent.
// Quarters run from 1 to 4, left to right and then down; 0 means no quarter.
struct QuarterCase {
    int x, y, w, h;
    int quarter;
};

void PrintTo(const QuarterCase& c, std::ostream* os)
{
    *os << "(" << c.x << "," << c.y << ") in " << c.w << "x" << c.h << " -> " << c.quarter;
}

class QuadTile : public ::testing::TestWithParam<QuarterCase> {};

TEST_P(QuadTile, ReportsItsQuarterFromItsOrigin)
{
    const QuarterCase c = GetParam();
    // Called on the class without a widget, so the arithmetic is tested apart from layout and
    // events.
    EXPECT_EQ(mImageView::quarterFor(c.x, c.y, c.w, c.h), c.quarter)
        << "origin " << c.x << "," << c.y << " in " << c.w << "x" << c.h;
}

// The halves of 462 x 260 are 231 and 130, and a corner must match them exactly. For a width of
// 461 the half is 230.5; integer division would round it to 230 and wrongly accept that tile, so
// both 230 and 231 are expected to give 0.
INSTANTIATE_TEST_SUITE_P(Positions, QuadTile,
                         ::testing::Values(
                             // The quad background is 462 x 260: tiles of 231 x 130, y growing down.
                             QuarterCase{0, 0, 462, 260, 1}, QuarterCase{231, 0, 462, 260, 2},
                             QuarterCase{0, 130, 462, 260, 3}, QuarterCase{231, 130, 462, 260, 4},
                             // One point off any tile position is no quarter.
                             QuarterCase{1, 0, 462, 260, 0}, QuarterCase{230, 0, 462, 260, 0},
                             QuarterCase{232, 130, 462, 260, 0}, QuarterCase{0, 129, 462, 260, 0},
                             QuarterCase{0, 131, 462, 260, 0}, QuarterCase{100, 60, 462, 260, 0},
                             // A parent of odd width has no tile at a whole-point half.
                             QuarterCase{230, 0, 461, 260, 0}, QuarterCase{231, 0, 461, 260, 0}));

TEST(QuadTile, DoubleClickAnywhereOnTheTileCallsTheHandlerWithItsQuarter)
{
    QWidget background;
    background.resize(462, 260);
    struct Tile {
        QRect frame;
        int quarter;
    };
    // The fifth tile sits at 50,40, which is no quarter position. Its handler must still be
    // called, with 0.
    const Tile tiles[] = {{{0, 0, 231, 130}, 1},
                          {{231, 0, 231, 130}, 2},
                          {{0, 130, 231, 130}, 3},
                          {{231, 130, 231, 130}, 4},
                          {{50, 40, 100, 60}, 0}};
    QList<int> reported;
    QList<mImageView*> views;
    for (const Tile& t : tiles) {
        auto* view = new mImageView(&background);
        view->setGeometry(t.frame);
        view->setQuadViewDoubleClick([&reported](int n) { reported << n; });
        // A name label on the tile must not take the click.
        auto* label = new QLabel(QStringLiteral("QLT-Cam"), view);
        // Large enough to cover 10,10, the point double-clicked below.
        label->setGeometry(0, 0, 120, 30);
        views << view;
    }
    background.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&background));

    LogCapture log;
    for (mImageView* view : views)
        clicks::doubleClick(view, QPoint(10, 10));
    EXPECT_EQ(reported, (QList<int>{1, 2, 3, 4, 0}));
    // The line holds the origin of the fourth tile, printed with six decimals.
    EXPECT_TRUE(log.contains("mouseDown 231.000000 130.000000"));

    // A single click reports nothing.
    reported.clear();
    clicks::click(views.first(), QPoint(10, 10));
    EXPECT_TRUE(reported.isEmpty());
}

// The date and time fields, the picker and the pop-up, wired as the Setup page does.
struct DateFields : ::testing::Test {
    // Declared first because members are initialised in order and the widgets below take it as
    // their parent. It also owns and deletes them, which is why they are plain pointers.
    QWidget page;
    myDTString* date = new myDTString(&page);
    myDTString* time = new myDTString(&page);
    QWidget* popup = new QWidget(&page);
    QDateTimeEdit* picker = new QDateTimeEdit(popup);

    void SetUp() override
    {
        page.resize(400, 300);
        date->setGeometry(10, 10, 120, 24);
        time->setGeometry(140, 10, 120, 24);
        // Both fields get the same four partners, so either one can read the date and the time
        // together.
        for (myDTString* field : {date, time}) {
            field->setSetingView(popup);
            field->setDateText(date);
            field->setTimeText(time);
            field->setDateTimePicker(picker);
        }
        // A child hidden explicitly before its parent is shown stays hidden when the parent
        // appears.
        popup->hide();
        // A start value that none of the tests expects as a result, so a picker that was not
        // updated is noticed.
        picker->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
};

TEST_F(DateFields, ClickOnEitherFieldLoadsBothTextsIntoThePickerAndShowsThePopup)
{
    struct Case {
        const char* date;
        const char* time;
        QDateTime expected;
    };
    // Covers the turns of the 12-hour clock: 07:05 PM is 19:05, 12:00 AM is 0:00 and 12:30 PM
    // stays 12:30. The last case has a lower-case "am", which must be read as well.
    const Case cases[] = {
        {"2024/03/09", "07:05 PM", QDateTime(QDate(2024, 3, 9), QTime(19, 5))},
        {"2023/12/31", "12:00 AM", QDateTime(QDate(2023, 12, 31), QTime(0, 0))},
        {"2023/01/02", "12:30 PM", QDateTime(QDate(2023, 1, 2), QTime(12, 30))},
        {"2022/07/15", "11:59 am", QDateTime(QDate(2022, 7, 15), QTime(11, 59))},
    };
    // Alternates the clicked field: the first and third case click the date, the second and fourth
    // the time.
    bool onDate = true;
    for (const Case& c : cases) {
        // Hidden again before each click, so that its being visible afterwards is the work of this
        // click.
        popup->hide();
        date->setText(c.date);
        time->setText(c.time);
        clicks::click(onDate ? date : time, QPoint(5, 5));
        EXPECT_EQ(picker->dateTime(), c.expected) << c.date << " " << c.time;
        EXPECT_TRUE(popup->isVisible());
        onDate = !onDate;
    }
}

// Three ways to fail: month 13 with day 40, empty texts, and a 24-hour time without AM or PM. In
// the last one the date alone is valid, yet the picker must not take over that half.
TEST_F(DateFields, TextThatIsNoDateLeavesThePickerAsItWasButStillShowsThePopup)
{
    const QDateTime before = picker->dateTime();
    for (const auto& [d, t] :
         {std::pair{"2024/13/40", "07:05 PM"}, std::pair{"", ""}, std::pair{"2024/03/09", "19:05"}}) {
        popup->hide();
        date->setText(d);
        time->setText(t);
        clicks::click(date, QPoint(5, 5));
        EXPECT_EQ(picker->dateTime(), before) << d << " " << t;
        EXPECT_TRUE(popup->isVisible());
    }
}

TEST_F(DateFields, SpaceReturnOrEnterOpensThePickerLikeAClickAndPutsTheFocusIntoIt)
{
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    date->setText("2024/03/09");
    time->setText("07:05 PM");
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        popup->hide();
        // Put back for each key; otherwise the value loaded by the previous key would satisfy the
        // check.
        picker->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        // The previous key moved the focus into the picker, so it has to be returned to the field
        // before the next one.
        time->setFocus(Qt::TabFocusReason);
        QTest::keyClick(time, key);
        EXPECT_TRUE(popup->isVisible()) << key;
        EXPECT_EQ(picker->dateTime(), QDateTime(QDate(2024, 3, 9), QTime(19, 5))) << key;
        EXPECT_TRUE(picker->hasFocus()) << key;
    }
    // Other keys neither open the pop-up nor change the read-only text.
    popup->hide();
    date->setFocus(Qt::TabFocusReason);
    // Typing and Backspace are both tried, since either could alter an editable field.
    QTest::keyClicks(date, "x1");
    QTest::keyClick(date, Qt::Key_Backspace);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(date->text(), "2024/03/09");
}

TEST(DateField, WithoutPickerOrPopupAClickChangesNothing)
{
    QWidget page;
    auto* field = new myDTString(&page);
    field->setText("2024/03/09");
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    clicks::click(field, QPoint(5, 5));   // must not crash with nothing wired
    EXPECT_EQ(field->text(), "2024/03/09");
}

TEST(OptionButton, TitleIsGrayAtFirstOrangeUnderThePointerAndGrayAgainAfter)
{
    // Includes the alpha value, so two colours that differ just in opacity do not compare equal,
    // and gives a text that is readable in a failure message.
    auto hex = [](const QColor& c) { return c.name(QColor::HexArgb).toStdString(); };
    myOptionButton button(QStringLiteral("Format"));
    EXPECT_EQ(hex(ButtonTitleColor(&button)), hex(TitleColor::gray()));

    // The event is made by hand and sent directly, so the test does not depend on where the real
    // pointer is. The three points are the local, window and screen positions.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(hex(ButtonTitleColor(&button)), hex(TitleColor::orange()));
    // The palette must carry the colour as well as the value reported by ButtonTitleColor.
    EXPECT_EQ(hex(button.palette().color(QPalette::ButtonText)), hex(TitleColor::orange()));
    EXPECT_EQ(button.text(), "Format");

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(hex(ButtonTitleColor(&button)), hex(TitleColor::gray()));
}

TEST(ButtonTitle, ColourChangeKeepsTheTitleTextWithItsBreaksAndBlanks)
{
    // The leading line breaks are part of the title and would be lost if setting the colour
    // trimmed or rebuilt the text.
    QPushButton button(QStringLiteral("\n\nView"));
    SetButtonTitleColor(&button, TitleColor::orange());
    EXPECT_EQ(button.text(), "\n\nView");
    // The disabled state has its own palette group, which would otherwise keep its own colour.
    EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::ButtonText), TitleColor::orange());
    SetButtonTitleColor(nullptr, TitleColor::gray());   // no button: nothing happens
}

// Counts the pixels of the button's picture near the colour.
int pixelsNear(QWidget* widget, const QColor& colour)
{
    const QImage shot = widget->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

TEST(ButtonTitle, ColourShowsUnderTheWindowsStyleSheetAndReplacesTheLastOne)
{
    QWidget window;
    // A style sheet on the window also applies to its children and wins over the palette, so
    // without a rule of its own the button would stay white.
    window.setStyleSheet("background: #1C1C1E; color: white;");
    auto* button = new QPushButton(QStringLiteral("SaveToCamera"), &window);
    button->setStyleSheet("QPushButton { border: none; }");
    button->resize(160, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    SetButtonTitleColor(button, TitleColor::orange());
    EXPECT_GT(pixelsNear(button, TitleColor::orange()), 10);
    // Two more changes in a row: afterwards no orange may remain and the style sheet may hold a
    // single colour rule.
    SetButtonTitleColor(button, TitleColor::gray());
    SetButtonTitleColor(button, QColor(0, 200, 0));
    EXPECT_EQ(pixelsNear(button, TitleColor::orange()), 0);
    EXPECT_GT(pixelsNear(button, QColor(0, 200, 0)), 10);
    // The button's own rules stay.
    EXPECT_TRUE(button->styleSheet().startsWith("QPushButton { border: none; }"));
    // The button's own rule has no "color" in it, so a count of 1 means that the earlier colour
    // rules were replaced and not piled up.
    EXPECT_EQ(button->styleSheet().count("color"), 1);
}

TEST(ScrollView, AControlThatTakesTheFocusComesIntoView)
{
    QWidget window;
    auto* outside = new QPushButton("outside", &window);
    outside->setGeometry(0, 0, 100, 30);
    auto* view = new myScrollView(&window);
    view->setGeometry(0, 40, 200, 200);
    auto* content = new QWidget;
    content->resize(180, 1000);
    auto* top = new QLineEdit(content);
    top->setGeometry(10, 10, 100, 24);
    auto* bottom = new QLineEdit(content);
    bottom->setGeometry(10, 900, 100, 24);
    view->setWidget(content);
    window.resize(220, 260);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // True when the whole widget lies within the visible part; one that is partly cut off counts
    // as not shown. mapTo needs the viewport to be an ancestor of the widget, which holds for both
    // line edits.
    auto shown = [view](QWidget* w) {
        const QRect inViewport(w->mapTo(view->viewport(), QPoint(0, 0)), w->size());
        return view->viewport()->rect().contains(inViewport);
    };
    // At the start position the lower field, at y 900, is far outside a view 200 high, so reaching
    // it requires scrolling.
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);

    // From outside the area, by Tab and by a program alike.
    outside->setFocus(Qt::OtherFocusReason);
    bottom->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(shown(bottom));
    outside->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(shown(bottom));   // focus leaving the area does not scroll it
    top->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(shown(top));
    // The two fields are 890 pixels apart, so bringing the upper one into view must push the lower
    // one out.
    EXPECT_FALSE(shown(bottom));
}

TEST(ScrollView, PaintsTheGradientOverTheVisiblePartBottomToTopAndNothingWithoutIt)
{
    myScrollView view;
    view.resize(200, 200);
    auto* content = new QWidget;
    content->resize(180, 1000);
    // A content widget that filled its own background would cover the gradient painted behind it.
    content->setAutoFillBackground(false);
    view.setWidget(content);
    // Position 0 is the bottom and 1 the top, so red is expected below and blue above.
    view.setBackgroundGradient({{0.0, QColor(255, 0, 0)}, {1.0, QColor(0, 0, 255)}});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Reads two pixels in the middle column, each two rows away from its edge. The last row is
    // height - 1, so height - 3 mirrors row 2.
    auto sample = [&view] {
        const QImage shot = view.viewport()->grab().toImage();
        return std::pair{shot.pixelColor(shot.width() / 2, 2), shot.pixelColor(shot.width() / 2, shot.height() - 3)};
    };
    auto [top, bottom] = sample();
    EXPECT_GT(top.blue(), 200);
    EXPECT_LT(top.red(), 55);
    EXPECT_GT(bottom.red(), 200);
    EXPECT_LT(bottom.blue(), 55);

    // Scrolled down, the gradient still spans the visible part.
    view.verticalScrollBar()->setValue(500);
    std::tie(top, bottom) = sample();
    EXPECT_GT(top.blue(), 200);
    EXPECT_GT(bottom.red(), 200);

    view.clearBackgroundGradient();
    EXPECT_FALSE(view.hasBackgroundGradient());
    std::tie(top, bottom) = sample();
    // Asks just that the strong blue and red are gone, because the plain background depends on the
    // style in use.
    EXPECT_FALSE(top.blue() > 200 && top.red() < 55);
    EXPECT_FALSE(bottom.red() > 200 && bottom.blue() < 55);
}

}
