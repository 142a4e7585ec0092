/*
 * Exercises the settings accordion as a whole: when its rows are built, how they open and close,
 * and how their headers look and behave. Rows are built when the area is first shown, and after
 * that an open row is as high as its header plus its pane's content. The tests compare the height
 * the accordion computes with the height of the row widget, so a missing layout step shows up.
 * Some of them replace state shared by the whole process, namely the cursor position and the
 * application palette, and put it back at the end.
 */
#include "SettingsTestSupport.h"

#include "app/settings/QVBackView.h"
#include "app/settings/QVGenericScrollView.h"
#include "app/settings/QVInfoPaneCntrl.h"
#include "app/settings/QVSettingsTableCellView.h"
#include "app/settings/QVSettingsTableRowView.h"
#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVInfoPopover.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace settingstest;

using SettingsAccordionTest = SettingsTest;

TEST_F(SettingsAccordionTest, StartsWithInfoOpenTheOthersClosedAndAFooterRow)
{
    QVSettingsCntrl *accordion = makeSettings();
    // Three panes and a footer. The footer has a row and a height but no pane, so code that walks
    // the rows has to expect a null pane at row 3.
    ASSERT_EQ(accordion->rowCount(), 4);
    const qint64 tags[] = {1, 2, 3};
    for (qint64 row = 0; row < 3; ++row) {
        ASSERT_NE(accordion->paneAtRow(row), nullptr);
        EXPECT_EQ(accordion->paneAtRow(row)->tag(), tags[row]);
        EXPECT_TRUE(accordion->paneAtRow(row)->paneIsInstalled()) << "installed when the rows were shown";
    }
    EXPECT_EQ(accordion->paneAtRow(3), nullptr);
    const int infoHeight = accordion->paneAtRow(0)->cellView()->contentHeight();
    // Without this the check on the next line would pass for an empty pane too, since 60 + 0 is
    // also the height of a closed row.
    EXPECT_GT(infoHeight, 0);
    EXPECT_EQ(accordion->rowHeight(0), 60 + infoHeight);
    EXPECT_EQ(accordion->rowHeight(1), 60);
    EXPECT_EQ(accordion->rowHeight(2), 60);
    EXPECT_EQ(accordion->rowHeight(3), 20);
    EXPECT_EQ(accordion->rowViewAtRow(0)->height(), 60 + infoHeight);
    EXPECT_TRUE(accordion->rowViewAtRow(0)->isOpen());
    EXPECT_FALSE(accordion->rowViewAtRow(1)->isOpen());
    // The names are looked up under keys that do not match the row numbers: row 0 uses "0", but
    // row 2 uses "1".
    EXPECT_EQ(accordion->paneAtRow(0)->name(), platform::localizedString(QStringLiteral("0")));
    EXPECT_EQ(accordion->paneAtRow(2)->name(), platform::localizedString(QStringLiteral("1")));
}

TEST_F(SettingsAccordionTest, NothingIsBuiltUntilTheTabIsFirstShown)
{
    // With false the area is made but not shown, which is the state of a settings tab that nobody
    // has opened yet.
    QVSettingsCntrl *accordion = makeSettings(false);
    EXPECT_FALSE(accordion->rowsAreBuilt());
    EXPECT_EQ(accordion->rowViewAtRow(0), nullptr);
    // The pane objects exist from the start, and only their views wait for the first showing. Code
    // may therefore ask for a pane early but must expect a null view.
    for (qint64 row = 0; row < 3; ++row) {
        EXPECT_FALSE(accordion->paneAtRow(row)->paneIsInstalled());
        EXPECT_EQ(accordion->paneAtRow(row)->view(), nullptr);
    }
    EXPECT_TRUE(area->findChildren<QWidget *>().isEmpty());
    area->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(accordion->rowsAreBuilt());
    // Row 2 is closed at this point, so it is showing the rows that installs a pane and not
    // opening it.
    EXPECT_TRUE(accordion->paneAtRow(2)->paneIsInstalled());
}

// Clicks on headers, as press and release points: "in" is inside the header,
// "out" below the row.
TEST_F(SettingsAccordionTest, ClickSequencesOpenAndCloseThePanes)
{
    struct Click
    {
        qint64 row;
        bool releaseInside;
    };
    const struct
    {
        const char *what;
        std::vector<Click> clicks;
        std::vector<bool> open; // Info, Criteria, Limitation
    } cases[] = {
        {"nothing", {}, {true, false, false}},
        {"open Criteria", {{1, true}}, {true, true, false}},
        {"close Info", {{0, true}}, {false, false, false}},
        {"two more open together", {{1, true}, {2, true}}, {true, true, true}},
        {"open then close", {{2, true}, {2, true}}, {true, false, false}},
        {"press in, release out", {{1, false}}, {true, false, false}},
    };
    // The accordion is made anew for each case, so the expected states start from Info open and
    // the other two closed.
    for (const auto &c : cases) {
        QVSettingsCntrl *accordion = makeSettings();
        for (const Click &click : c.clicks) {
            QVSettingsTableRowView *row = accordion->rowViewAtRow(click.row);
            // The header is 60 high, so y = 30 is its middle, whether the row is open or closed.
            QTest::mousePress(row, Qt::LeftButton, {}, QPoint(100, 30));
            // Measured from the height of the whole row, so the point lies below an open pane's
            // content too and not just below the header.
            const QPoint release = click.releaseInside ? QPoint(100, 30) : QPoint(100, row->height() + 40);
            QTest::mouseMove(row, release);
            QTest::mouseRelease(row, Qt::LeftButton, {}, release);
        }
        // Lets pending layout work finish before the heights are read.
        QCoreApplication::processEvents();
        for (qint64 row = 0; row < 3; ++row) {
            EXPECT_EQ(accordion->paneAtRow(row)->isOpen(), c.open[size_t(row)]) << c.what << " row " << row;
            // An open row is its 60 header plus the content and a closed one is 60 alone. All
            // three rows are checked after the clicks, which shows that opening one does not close
            // another.
            const int expected = c.open[size_t(row)] ? 60 + accordion->paneAtRow(row)->cellView()->contentHeight() : 60;
            EXPECT_EQ(accordion->rowHeight(row), expected) << c.what << " row " << row;
            EXPECT_EQ(accordion->rowViewAtRow(row)->height(), expected) << c.what << " row " << row;
        }
        settings.reset();
        delete area;
        area = nullptr;
    }
}

TEST_F(SettingsAccordionTest, EveryHeaderTakesFocusAndTogglesWithSpaceOrEnter)
{
    QVSettingsCntrl *accordion = makeSettings();
    for (qint64 row = 0; row < 3; ++row) {
        QVSettingsTableRowView *header = accordion->rowViewAtRow(row);
        // Strong focus means that both Tab and a click reach the header, which the keyboard
        // handling below depends on.
        EXPECT_EQ(header->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(header->accessibleName().isEmpty());
    }
    // One key opens a closed row and the other closes an open one, so both directions are covered.
    QTest::keyClick(accordion->rowViewAtRow(1), Qt::Key_Space);
    QTest::keyClick(accordion->rowViewAtRow(0), Qt::Key_Return);
    EXPECT_FALSE(accordion->paneAtRow(0)->isOpen());
    EXPECT_TRUE(accordion->paneAtRow(1)->isOpen());
    // To a screen reader: a button that expands, and its Press toggles the pane.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(accordion->rowViewAtRow(2));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_TRUE(accessible->state().expandable);
    EXPECT_FALSE(accessible->state().expanded);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(accordion->paneAtRow(2)->isOpen());
    // The interface fetched before the press is asked again, so it has to report the live state
    // and not a copy from when it was created.
    EXPECT_TRUE(accessible->state().expanded);
    // A closed pane's controls are hidden: Tab never lands under the next row.
    QCoreApplication::processEvents();
    // Row 0 is closed and rows 1 and 2 are open by now, so the loop meets both outcomes.
    // Visibility is taken relative to the area, so it does not depend on the window being on
    // screen.
    for (qint64 row = 0; row < 3; ++row)
        EXPECT_EQ(accordion->rowViewAtRow(row)->cellView()->backView()->isVisibleTo(area),
                  accordion->paneAtRow(row)->isOpen())
            << "row " << row;
    // Every control a person acts on inside the panes has a name.
    for (QWidget *control : area->findChildren<QWidget *>()) {
        // The search also returns hidden widgets, so the controls of the closed pane are held to
        // the same rule. QAbstractButton covers check boxes and tool buttons as well as push
        // buttons.
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
            || qobject_cast<QComboBox *>(control) || qobject_cast<QAbstractItemView *>(control)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
}

TEST_F(SettingsAccordionTest, TheHoverPollClearsTheArrowWithoutALeaveEvent)
{
    QVSettingsCntrl *accordion = makeSettings();
    QVSettingsTableRowView *row = accordion->rowViewAtRow(1);
    QPoint pointer = row->mapToGlobal(QPoint(100, 30));
    // The lambda holds a reference to pointer, so assigning to that variable later moves the
    // cursor as the row sees it.
    QVSettingsTableRowView::setCursorPositionForTesting([&pointer] { return pointer; });
    QEnterEvent enter(QPointF(100, 30), QPointF(100, 30), QPointF(pointer));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->mouseIsOver());
    EXPECT_TRUE(row->hoverTimerIsActive());
    // Row 1 is closed and 60 high, so y = 300 is well outside it. No leave event is sent, which
    // leaves the row's own timer as the way to notice.
    pointer = row->mapToGlobal(QPoint(100, 300)); // the content scrolled under a still pointer
    EXPECT_TRUE(testenv::waitFor([&] { return !row->mouseIsOver(); }, std::chrono::milliseconds(2000)));
    // The timer has to stop once the pointer is gone, or rows would keep polling for nothing.
    EXPECT_FALSE(row->hoverTimerIsActive());
    // The hook is static and its lambda refers to a local variable, so it must be cleared before
    // the test returns. The checks above are EXPECTs, which do not return early and skip this
    // line.
    QVSettingsTableRowView::setCursorPositionForTesting({});
}

TEST_F(SettingsAccordionTest, HelpTagsShowTheirTextAndASecondClickCloses)
{
    makeSettings();
    // Tags 1 to 3 have a help text; 0 and 4 are the values just outside that range and must show
    // nothing.
    const struct
    {
        qint64 tag;
        bool shown;
        const char *key;
        int edge;
    } cases[] = {{1, true, "items_info", 0},
                 {2, true, "criteria_disabled", 2},
                 {3, true, "hidden_data_info", 0},
                 {4, false, "", 0},
                 {0, false, "", 0}};
    QVSettingsPaneCntrl *info = settings->paneWithTag(1);
    for (const auto &c : cases) {
        QString key;
        int edge = -1;
        EXPECT_EQ(QVSettingsPaneCntrl::helpForTag(c.tag, &key, &edge), c.shown) << c.tag;
        if (c.shown) {
            EXPECT_EQ(key, QLatin1String(c.key));
            EXPECT_EQ(edge, c.edge);
        }
        // The button is a child of the pane's view but lives on the stack. It is destroyed at the
        // end of each round, before its parent, so it is not deleted twice.
        QToolButton sender(info->view());
        sender.setProperty("tag", c.tag);
        sender.setGeometry(10, 10, 20, 20);
        info->infoAction(&sender);
        EXPECT_EQ(QVInfoPopover::sharedControl()->isShown(), c.shown) << c.tag;
        // The same sender is used again, because a second call on it is what closes the popover.
        // For a tag without help both calls leave it closed.
        info->infoAction(&sender);
        EXPECT_FALSE(QVInfoPopover::sharedControl()->isShown()) << "a second call closes, tag " << c.tag;
    }
}

TEST_F(SettingsAccordionTest, AWheelEventWithoutRangeScrollsTheOuterArea)
{
    QScrollArea outer;
    outer.resize(200, 200);
    // The content and everything placed in it belong to the outer area after setWidget, so they go
    // when that leaves the stack.
    auto *content = new QWidget;
    content->setMinimumSize(180, 2000);
    auto *layout = new QVBoxLayout(content);
    auto *inner = new QVGenericScrollView;
    inner->setFixedSize(150, 100);
    auto *small = new QWidget;
    small->setMinimumSize(100, 50);
    inner->setWidget(small);
    layout->addWidget(inner);
    layout->addStretch();
    outer.setWidget(content);
    outer.show();
    QCoreApplication::processEvents();
    // The starting point has to hold for the test to mean anything: a 50 high widget in a 100 high
    // view leaves nothing to scroll, while 2000 in 200 does.
    ASSERT_EQ(inner->verticalScrollBar()->maximum(), 0);
    ASSERT_GT(outer.verticalScrollBar()->maximum(), 0);
    // Qt hands an unaccepted spontaneous wheel event to the parent chain;
    // a synthesised one (sendEvent) stops where it is, so the test reads the
    // acceptance that decides it.
    const QPoint at = inner->viewport()->rect().center();
    const auto wheel = [&](int dy) {
        QWheelEvent event(QPointF(at), QPointF(inner->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, dy),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Accepted beforehand, so that a false result can only come from the view ignoring the
        // event on purpose.
        event.accept();
        QCoreApplication::sendEvent(inner->viewport(), &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(wheel(-120)) << "no range: handed on";
    EXPECT_FALSE(wheel(120));
    // At 400 high in a view of 100 the inner area gets a range of its own. Whether it keeps an
    // event now depends on its position and on the direction; a negative delta scrolls down.
    small->setMinimumSize(100, 400);
    QCoreApplication::processEvents();
    ASSERT_GT(inner->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(wheel(120)) << "at the top, scrolling up: handed on";
    EXPECT_TRUE(wheel(-120)) << "scrolls itself";
    EXPECT_GT(inner->verticalScrollBar()->value(), 0);
    inner->verticalScrollBar()->setValue(inner->verticalScrollBar()->maximum());
    EXPECT_FALSE(wheel(-120)) << "at the bottom, scrolling down: handed on";
}

// Each header shows its pane's picture left of its title, also after the
// accordion was resized while its tab was hidden, and takes the dark copy
// when the appearance turns dark.
TEST_F(SettingsAccordionTest, HeadersShowTheirPicturesBesideTheTitleInEitherAppearance)
{
    QVSettingsCntrl *accordion = makeSettings();
    const char *icons[] = {"info_40", "criteria", "limitation"};
    // Run once for each situation, with the situation and the icon in the trace so that a failure
    // says which header went wrong and when.
    auto checkHeaders = [&](const char *when) {
        for (qint64 row = 0; row < 3; ++row) {
            SCOPED_TRACE(std::string(when) + " " + icons[row]);
            QVSettingsTableCellView *cell = accordion->paneAtRow(row)->cellView();
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(accordion->paneAtRow(row)->iconName(), QString::fromLatin1(icons[row]));
            EXPECT_FALSE(cell->imageView()->isHidden());
            // The catalogue is asked again on every call, so after the palette change the expected
            // picture is the one for the new appearance, and a header that kept its old copy
            // fails.
            EXPECT_EQ(cell->imageView()->pixmap().toImage(),
                      QVImageCatalog::imageNamed(QString::fromLatin1(icons[row])).toImage());
            // right() is the last column inside the picture, so a title starting there or later
            // does not cover more than that edge.
            EXPECT_GE(cell->textField()->x(), cell->imageView()->geometry().right())
                << "the title starts right of the picture";
        }
    };
    checkHeaders("shown");
    area->hide();
    // The new size arrives while nothing is on screen, so the headers have to be laid out
    // correctly when they are shown again.
    area->resize(900, 900);
    QCoreApplication::processEvents();
    area->show();
    QCoreApplication::processEvents();
    checkHeaders("resized while hidden");

    // The palette belongs to the whole application, so it is kept here and put back once the dark
    // check is done.
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    checkHeaders("dark");
    QApplication::setPalette(light);
    // The picture comparison would also hold for two null images. Asking the catalogue for missing
    // names makes sure that real pictures were compared.
    for (const char *icon : icons)
        EXPECT_FALSE(QVImageCatalog::missingImageNames().contains(QString::fromLatin1(icon))) << icon;
}
