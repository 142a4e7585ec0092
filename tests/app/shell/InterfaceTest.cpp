// The interface controller: the toggle, detach and reattach, the window's
// frames, the popover's placement and focus rules, and the menus by tag.
#include "ShellTestSupport.h"

#include "app/about/QVAboutCntrl.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "app/subscribe/QVSubscribe.h"
#include "app/welcome/QVWelcomeCntrl.h"
#include "platform/undo/UndoManager.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "platform/workspace/Workspace.h"
#include "removal/restore/QVRestoreFile.h"

#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QToolButton>

using namespace shelltest;

namespace {

// A menu item's text as read: without the "&" of its mnemonic ("&&" stays).
QString withoutMnemonic(const QString &text)
{
    // A single "&" is dropped and a pair is kept as two characters: "&Quit" gives "Quit", "Tom &&
    // Jerry" stays as it is. A lone "&" at the very end has nothing after it and is dropped too.
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            plain += text.at(i);
        else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            plain += QStringLiteral("&&");
            // Steps over the second "&" of the pair. Without this, "&&&&" would be read as three
            // overlapping pairs and come out as six characters, not four.
            ++i;
        }
    }
    return plain;
}

// Adds two helpers to the shell fixture: a launch that is not the first run, and an activation
// that waits until Qt reports it. Tests that send keys or depend on the active window go through
// the second.
class InterfaceTest : public ShellFixture
{
protected:
    void launchLater()
    {
        // Written before launch(), so that the program already finds the setting when it starts.
        sourcetest::writeStoredSettings({{QStringLiteral("is_first_run"), false}});
        launch();
    }
    void activate(QWidget *widget)
    {
        QApplication::setActiveWindow(widget);
        // Activation may arrive later through the event loop, hence the wait. A failed ASSERT
        // leaves only this helper: the calling test goes on with its next line.
        ASSERT_TRUE(testenv::waitFor([widget] { return QApplication::activeWindow() == widget; }));
    }
};

// Each click starts from the state the step before left behind (what is visible, what is active,
// what is stored), so the steps cannot be reordered or removed singly.
TEST_F(InterfaceTest, AClickTogglesAsTheTableSays)
{
    launchLater();
    // Nothing shown, "is_window_open" NO: the popover.
    statusItem->click();
    EXPECT_TRUE(popover()->isVisible());
    EXPECT_FALSE(window()->isVisible());
    // Only the popover: hidden.
    statusItem->click();
    EXPECT_FALSE(popover()->isVisible());
    // Detached: the window, YES stored.
    interface()->detachWindow();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(isWindowOpenStored());
    // Visible and active: closed, the setting kept.
    activate(window());
    // This click hides the window but leaves YES stored. The next click depends on that: with
    // nothing visible, the stored value alone decides between window and popover.
    statusItem->click();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(isWindowOpenStored());
    // Nothing shown, "is_window_open" YES: the window again, not the popover.
    statusItem->click();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(popover()->isVisible());
    // Visible, not active: brought to the front, not closed.
    auto other = std::make_unique<QWidget>();
    // A second top-level widget takes the activation away, which leaves the window visible but not
    // active. That is the one difference from the click above that closed it.
    other->show();
    activate(other.get());
    statusItem->click();
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(InterfaceTest, DetachQuitRelaunchOpensTheWindowOnTheFirstClick)
{
    launchLater();
    statusItem->click();
    popover()->detachButton()->click();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(popover()->isVisible());
    // Reads the stored value itself, since that is what has to carry the detached state over to
    // the second launch.
    EXPECT_EQ(sourcetest::storedValue(QStringLiteral("is_window_open")), QVariant(true));
    stop();
    // Has to come between stop() and launch(): the second run should build on what was stored, not
    // on the defaults object the first run used.
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    launch();
    // The stored YES does not open the window at launch. It only decides what the first click
    // shows.
    EXPECT_FALSE(window()->isVisible());
    statusItem->click();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(popover()->isVisible());
}

TEST_F(InterfaceTest, ReattachFadesTheWindowOutStoresNoAndOpensThePopover)
{
    launchLater();
    statusItem->click(); // the first click starts the observers
    interface()->detachWindow();
    ASSERT_TRUE(window()->isVisible());
    // Nothing waits between this click and the checks, so the fade has to be over when click()
    // returns. The next test sets a factor of 0.2 and therefore waits for isFading() to end.
    interface()->windowController()->reattachButton()->click();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(popover()->isVisible());
    EXPECT_FALSE(isWindowOpenStored());
    EXPECT_TRUE(interface()->previouslyPopoverWasOpen());
}

TEST_F(InterfaceTest, TheFadeEndsByItsDirectionNotByTheOpacityReadBack)
{
    // Gives the fades a real duration, so that the test can step in while one is running. It is
    // set before the first fade starts.
    QVAnimationFactor::setFactor(0.2);
    launchLater();
    interface()->detachWindow();
    ASSERT_TRUE(testenv::waitFor([this] { return !interface()->isFading(); }));
    EXPECT_DOUBLE_EQ(window()->windowOpacity(), 1.0);
    // A fade out that the server never shows (the opacity stays 1) still ends it.
    interface()->reattachWindow();
    // Written after the fade out has begun. If the end were judged by the opacity, a value of 1.0
    // would look like a finished fade in, and the window would stay visible with the popover
    // closed.
    window()->setWindowOpacity(1.0);
    ASSERT_TRUE(testenv::waitFor([this] { return !interface()->isFading(); }));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(popover()->isVisible());
}

TEST_F(InterfaceTest, TheCloseButtonHidesTheWindowAndKeepsTheSetting)
{
    launchLater();
    interface()->detachWindow();
    // Unlike reattaching, which stores NO and opens the popover, closing leaves YES stored, so a
    // later click on the status item brings the window back.
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(isWindowOpenStored());
    EXPECT_EQ(quitCount, 0) << "with a tray the close is no quit";
}

// A saved height below 540 gives a frame of exactly 750 x 540, moved down by 24: (100, 100, 800,
// 400) becomes (100, 124, 750, 540), so even the wider 800 is given up. From 540 on the frame is
// taken unchanged. The heights 539 and 540 pin the boundary.
TEST_F(InterfaceTest, TheWorkFrameFollowsThe540Rule)
{
    struct Case
    {
        QRect saved;
        QRect expected;
    };
    const QList<Case> cases{
        {QRect(100, 100, 800, 400), QRect(100, 124, 750, 540)},
        {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},
        {QRect(10, 50, 750, 539), QRect(10, 74, 750, 540)},
        {QRect(10, 50, 750, 540), QRect(10, 50, 750, 540)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVWindowCntrl::workFrameFromSaved(c.saved), c.expected) << c.saved.height();
    // The first view's frame is moved down by 24 and set to 500 x 350 even here, where the saved
    // height of 600 would leave the work frame untouched.
    EXPECT_EQ(QVWindowCntrl::firstViewFrameFrom(QRect(100, 100, 800, 600)), QRect(100, 124, 500, 350));
}

TEST_F(InterfaceTest, TheWindowSizesWithAndWithoutSourcesAndASavedFrameComesBackOnAPresentScreen)
{
    // The frame is stored as four integers: x, y, width, height. It must be there before the
    // launch. At 760 x 560 it is above the minimum, so it should come back unchanged once there is
    // a source.
    sourcetest::writeStoredSettings({{QStringLiteral("is_first_run"), false},
                                     {QString::fromLatin1(QVWindowCntrl::kFrameKey),
                                      QVariantList{qint64(20), qint64(20), qint64(760), qint64(560)}}});
    launch();
    QVWindowCntrl *cntrl = interface()->windowController();
    // Without sources: the first view, fixed at 500 x 350.
    EXPECT_EQ(window()->minimumSize(), QSize(500, 350));
    // Equal minimum and maximum sizes are what fix the window's size, and the maximize button goes
    // with them.
    EXPECT_EQ(window()->maximumSize(), QSize(500, 350));
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The first source: at least 750 x 540, the saved frame.
    interface()->setupWindow(true);
    // The order used throughout is setupWindow() to switch the views, then resizeWindow() with the
    // same flag to apply the limits and the frame.
    interface()->resizeWindow(true);
    EXPECT_EQ(window()->minimumSize(), QSize(750, 540));
    // QWIDGETSIZE_MAX is Qt's value for "no maximum", so this checks that the fixed size of the
    // first view was lifted.
    EXPECT_EQ(window()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_TRUE(window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window()->geometry(), QRect(20, 20, 760, 560));
    EXPECT_TRUE(cntrl->firstViewReplaced());
    // The last source goes: 500 x 350, the first view back.
    interface()->setupWindow(false);
    interface()->resizeWindow(false);
    EXPECT_EQ(window()->geometry().size(), QSize(500, 350));
    // isVisibleTo() asks whether the view would show if the window did. The window is not opened
    // in this test, so isVisible() would be false for both views.
    EXPECT_TRUE(cntrl->firstView()->isVisibleTo(window()));
    EXPECT_FALSE(cntrl->mainViewController()->isVisibleTo(window()));
    // A frame saved on a screen that is gone comes back on a present one.
    platform::standardUserDefaults().setArray(QVariantList{qint64(-5000), qint64(-4000), qint64(800), qint64(600)},
                                              QString::fromLatin1(QVWindowCntrl::kFrameKey));
    interface()->setupWindow(true);
    interface()->resizeWindow(true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The saved frame ends left of x = -4200, far off a screen that starts at 0. Overlap with the
    // primary screen is enough here; the exact position is left open.
    EXPECT_TRUE(screen.intersects(window()->geometry())) << window()->geometry().x();
}

TEST_F(InterfaceTest, ThePopoverSwitchesItsViewAndSize)
{
    launchLater();
    EXPECT_EQ(popover()->size(), QSize(400, 374));
    // The same call that switches the window's views switches the popover's as well, and its
    // height goes from 374 to 397 and back.
    interface()->setupWindow(true);
    EXPECT_EQ(popover()->size(), QSize(400, 397));
    EXPECT_TRUE(popover()->mainView()->isVisibleTo(popover()));
    EXPECT_FALSE(popover()->firstView()->isVisibleTo(popover()));
    interface()->setupWindow(false);
    EXPECT_EQ(popover()->size(), QSize(400, 374));
    EXPECT_TRUE(popover()->firstView()->isVisibleTo(popover()));
}

TEST_F(InterfaceTest, ThePopoverIsAFramelessToolWindowPlacedByTheTable)
{
    launchLater();
    // A Qt popup closes by itself at a press outside it. As a tool window the popover is hidden by
    // its own rules, which the test after this one checks.
    EXPECT_EQ(popover()->windowType(), Qt::Tool) << "a tool window, not a popup";
    EXPECT_TRUE(popover()->windowFlags() & Qt::FramelessWindowHint);
    const QRect screen(0, 0, 1024, 700);
    const QSize size(400, 374);
    struct Case
    {
        const char *what;
        // An empty rectangle stands for a tray that reports no icon geometry. Only then does the
        // pointer, if there is one, decide the place.
        QRect icon;
        std::optional<QPoint> pointer;
        QPoint expected;
    };
    // The popover is centred on the icon and then kept on the screen. Icon at x 500: 500 + 12 -
    // 200 = 312. At the right edge 1000 + 12 - 200 = 812 is cut to 1024 - 400 = 624, at the left
    // edge -188 becomes 0. Below a top icon y is 24, above a bottom one 676 - 374 = 302. With
    // neither icon nor pointer it goes to the top right corner.
    const QList<Case> cases{
        {"icon at the top", QRect(500, 0, 24, 24), std::nullopt, QPoint(312, 24)},
        {"icon at the bottom", QRect(500, 676, 24, 24), std::nullopt, QPoint(312, 302)},
        {"icon at the right edge", QRect(1000, 0, 24, 24), std::nullopt, QPoint(624, 24)},
        {"icon at the left edge", QRect(0, 0, 24, 24), std::nullopt, QPoint(0, 24)},
        {"no geometry: the pointer", QRect(), QPoint(600, 10), QPoint(400, 10)},
        {"no geometry, no pointer", QRect(), std::nullopt, QPoint(624, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVPopoverCntrl::popoverOrigin(c.icon, size, screen, c.pointer), c.expected) << c.what;
}

TEST_F(InterfaceTest, ThePopoverHidesOnEscapeAndOnDeactivationButNotUnderItsOwnDialog)
{
    launchLater();
    statusItem->click();
    ASSERT_TRUE(popover()->isVisible());
    // The popover is the box's parent, which makes this its own dialog.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove?"), QStringLiteral("Remove?"), QMessageBox::Ok,
                    popover());
    box.setWindowModality(Qt::ApplicationModal);
    // show() and not exec(): exec() would block here until the box is closed, and the checks below
    // need it open.
    box.show();
    ASSERT_TRUE(testenv::waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    // Called directly, so the test does not depend on a real change of the application's state.
    // The same call is repeated once the box is gone, so the box is the only difference between
    // the two results.
    popover()->applicationStateDidChange(Qt::ApplicationInactive);
    EXPECT_TRUE(popover()->isVisible()) << "its own alert keeps it open";
    box.close();
    ASSERT_TRUE(testenv::waitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    popover()->applicationStateDidChange(Qt::ApplicationInactive);
    EXPECT_FALSE(popover()->isVisible());
    statusItem->click();
    ASSERT_TRUE(popover()->isVisible());
    QTest::keyClick(popover(), Qt::Key_Escape);
    EXPECT_FALSE(popover()->isVisible());
}

TEST_F(InterfaceTest, StoredSourcesFillTheStandInListsAndASelectionPostsShowView)
{
    testenv::TempTree tree;
    const QString a = tree.createDir(QStringLiteral("Alpha & Beta"));
    const QString b = tree.createDir(QStringLiteral("Gamma"));
    sourcetest::writeStoredSettings(
        {{QStringLiteral("is_first_run"), false},
         {sourcekeys::kFoldersToObserve, QVariantList{sourcetest::newEntry(a), sourcetest::newEntry(b)}}});
    QStringList shown;
    // Registered before the launch, so posts made during start-up are collected as well. That is
    // why the check further down reads the last entry and not the number of entries.
    platform::NotificationCenter::defaultCenter().addObserver(
        sourcekeys::kShowView, QString(sourcekeys::kShowView),
        [&](const platform::Notification &n) {
            auto record = platform::sharedFromVariant<QVSourceItem>(n.userInfo().value(sourcekeys::kSourceItem));
            shown.append(record ? record->name() : QStringLiteral("<none>"));
        },
        this);
    launch();
    statusItem->click();
    EXPECT_EQ(popover()->size(), QSize(400, 397));
    auto *list = popover()->findChild<QListWidget *>(QString(sourcekeys::kPopoverTableView));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // The list shows the folder's name as it is. A single "&" is plain text in a list item, not a
    // mnemonic as in a menu.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Alpha & Beta"));
    list->setCurrentRow(1);
    // With no post at all the index is -1 and value() answers an empty string, so the test fails
    // here without reading out of range.
    EXPECT_EQ(shown.value(shown.size() - 1), QStringLiteral("Gamma"));
    EXPECT_EQ(currentSelectedSourceName(), QStringLiteral("Gamma"));
    // The observer's lambda holds a reference to the local list of names, so it has to be removed
    // before the test returns.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    interface()->detachWindow();
    EXPECT_GE(window()->width(), 750);
    EXPECT_GE(window()->height(), 540);
}

// Edit > Restore shows the last listing of the Trash; each opening of a menu
// that holds it lists again off the main thread, so a restore file written or
// removed by someone else shows after the next opening.
TEST_F(InterfaceTest, EditRestoreFollowsTheTrashAtMenuOpeningsWithoutListingOnTheMainThread)
{
    launchLater();
    QAction *restore = delegate->actionWithTag(QVVelmoraDelegate::MenuName::Edit, 13000);
    ASSERT_NE(restore, nullptr);
    QMenu *edit = delegate->menu(QVVelmoraDelegate::MenuName::Edit);
    // The count is kept by the class and may already be above zero, so the end of the test
    // compares with this value and not with 0.
    const quint64 listingsBefore = QVRestoreFile::mainThreadListings();
    // Emitting the signal stands for opening the menu. The listing it starts ends on another
    // thread, so each change of the item's state below is waited for.
    emit edit->aboutToShow();
    ASSERT_TRUE(testenv::waitFor([&] { return !restore->isEnabled(); }));

    QString error;
    // Written directly through QVRestoreFile, without telling the delegate, as another process
    // would do it. Empty lists are enough, because only the file's presence matters to the item.
    const QString written = QVRestoreFile::write(
        QVRestoreFile::trashFolder(),
        {{QStringLiteral("rootData"), QVariantList()}, {QStringLiteral("undoItems"), QVariantList()}}, 12345, &error);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    emit edit->aboutToShow();
    EXPECT_TRUE(testenv::waitFor([&] { return restore->isEnabled(); })) << "the listing after the opening enables it";
    EXPECT_TRUE(delegate->validateMenuItem(restore));

    // Emptied by someone else; the tray's menu holds the same item.
    ASSERT_TRUE(QDir(QVRestoreFile::trashFolder()).removeRecursively());
    emit delegate->statusMenu()->aboutToShow();
    EXPECT_TRUE(testenv::waitFor([&] { return !restore->isEnabled(); }));
    // QAction::trigger() does nothing on a disabled action, so the Restore window must still be
    // hidden afterwards.
    restore->trigger();
    EXPECT_FALSE(delegate->restoreWindowCntrl()->window()->isVisible()) << "a disabled item does nothing";

    EXPECT_EQ(QVRestoreFile::mainThreadListings(), listingsBefore) << "the main thread never lists the Trash";
}

TEST_F(InterfaceTest, MenusByTagAndValidation)
{
    launchLater();
    using M = QVVelmoraDelegate::MenuName;
    for (const auto &[menu, tag] : QList<QPair<M, int>>{{M::Application, 1},
                                                        {M::Application, 2},
                                                        {M::Application, 3},
                                                        {M::Application, 4},
                                                        {M::Application, 9},
                                                        {M::Help, 1},
                                                        {M::Help, 2},
                                                        {M::Help, 3},
                                                        {M::Help, 4},
                                                        {M::Help, 5},
                                                        {M::Help, 10},
                                                        {M::Edit, 13000},
                                                        {M::File, 0}})
        EXPECT_NE(delegate->actionWithTag(menu, tag), nullptr) << int(menu) << " " << tag;
    // 9 sits below 4, between separators.
    const QList<QAction *> app = delegate->menu(M::Application)->actions();
    // The position is looked up by tag, so other items may be added to the menu as long as 9 stays
    // after 4 with a separator on either side.
    const qsizetype nine = app.indexOf(delegate->actionWithTag(M::Application, 9));
    EXPECT_GT(nine, app.indexOf(delegate->actionWithTag(M::Application, 4)));
    EXPECT_TRUE(app.at(nine - 1)->isSeparator());
    EXPECT_TRUE(app.at(nine + 1)->isSeparator());
    // Edit 13000: enabled exactly while a restore file exists (none here).
    QMenu *edit = delegate->menu(M::Edit);
    emit edit->aboutToShow();
    EXPECT_TRUE(testenv::waitFor([&] { return !delegate->actionWithTag(M::Edit, 13000)->isEnabled(); }));
    EXPECT_TRUE(delegate->actionWithTag(M::Application, 1)->isEnabled());
    // The tray's menu repeats the application's commands.
    QStringList tray;
    // The tray's texts are compared without separators and mnemonics. The order counts, because
    // the whole list is compared at once.
    for (QAction *action : delegate->statusMenu()->actions())
        if (!action->isSeparator())
            tray.append(withoutMnemonic(action->text()));
    EXPECT_EQ(tray, (QStringList{QStringLiteral("Show Velmora"), QStringLiteral("About Velmora"),
                                 QStringLiteral("Preferences…"), QStringLiteral("Restore Removed Files…"),
                                 QStringLiteral("Check for Updates…"), QStringLiteral("Quit Velmora")}));
    // The update item only tells where updates come from.
    delegate->actionWithTag(M::Application, 9)->trigger();
    // value(0) answers an empty string if no alert was asked, so a missing alert shows as a failed
    // comparison.
    EXPECT_EQ(alertTitles().value(0), QStringLiteral("Velmora is updated through your system’s package manager."));
}

TEST_F(InterfaceTest, TheFileMenusItemOneTitle)
{
    struct Case
    {
        bool panel;
        QString name;
        quint64 count;
        QString expected;
    };
    // An open panel wins over the selection. Without a selection the title is plain. One file is
    // put in quotes with its "&" doubled, so that the menu shows it and does not take it for a
    // mnemonic. For several files the name is already a phrase such as "3 items" and gets no
    // quotes.
    const QList<Case> cases{
        {true, QStringLiteral("a.jpg"), 1, QStringLiteral("Close Quick Look")},
        {false, QString(), 0, QStringLiteral("Quick Look")},
        {false, QStringLiteral("a.jpg"), 1, QStringLiteral("Quick Look “a.jpg”")},
        {false, QStringLiteral("Tom & Jerry.mp4"), 1, QStringLiteral("Quick Look “Tom && Jerry.mp4”")},
        {false, QStringLiteral("3 items"), 3, QStringLiteral("Quick Look 3 items")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVVelmoraDelegate::fileMenuItemTitle(c.panel, c.name, c.count), c.expected) << c.name.toStdString();

    launchLater();
    QMenu *file = delegate->menu(QVVelmoraDelegate::MenuName::File);
    QAction *quickLook = file->addAction(QStringLiteral("Quick Look"));
    // The number in the action's data is its tag. The test adds the item itself and then follows
    // the title it gets at each opening of the File menu.
    quickLook->setData(1);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("resultSelectionDidChange"), platform::bundleIdentifier(),
        {{QStringLiteral("fileName"), QStringLiteral("b.png")}, {QStringLiteral("count"), quint64(1)}});
    // Lets the calls queued on the main thread run first, so that the new selection is known when
    // the menu opens.
    testenv::runQueuedMainCalls();
    emit file->aboutToShow();
    EXPECT_EQ(withoutMnemonic(quickLook->text()), QStringLiteral("Quick Look “b.png”"));
    // The selection of "b.png" is still in place, so this also shows in the live menu that the
    // open panel takes precedence.
    delegate->setQuickLookPanelIsVisible(true);
    emit file->aboutToShow();
    EXPECT_EQ(withoutMnemonic(quickLook->text()), QStringLiteral("Close Quick Look"));
}

TEST_F(InterfaceTest, SecondaryWindowsAreHeldUntilTheirCloseNotice)
{
    launchLater();
    delegate->actionWithTag(QVVelmoraDelegate::MenuName::Application, 1)->trigger();
    ASSERT_NE(delegate->aboutCntrl(), nullptr);
    EXPECT_TRUE(delegate->aboutIsOpened());
    delegate->aboutCntrl()->closeAction();
    // The controller may be released only after closeAction() has returned, so its disappearance
    // is waited for.
    EXPECT_TRUE(testenv::waitFor([this] { return delegate->aboutCntrl() == nullptr; }));
    EXPECT_FALSE(delegate->aboutIsOpened());

    delegate->actionWithTag(QVVelmoraDelegate::MenuName::Application, 3)->trigger();
    ASSERT_NE(delegate->subscribeCntrl(), nullptr);
    // Only the closing notice is posted, with the delegate as its object. That alone has to make
    // the delegate let go of the controller.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVSubscribe::kNewsletterDidClose),
                                                       static_cast<const void *>(delegate.get()));
    EXPECT_TRUE(testenv::waitFor([this] { return delegate->subscribeCntrl() == nullptr; }));

    popover()->appMenuAction(6);
    EXPECT_NE(delegate->welcomeCntrl(), nullptr);
}

TEST_F(InterfaceTest, KeysAndURLs)
{
    launchLater();
    auto workspace = std::dynamic_pointer_cast<platform::RecordingWorkspace>(platform::sharedWorkspace());
    // If the shared workspace were not the recording one, the test would stop here, before F1 or a
    // Help item could open a real page.
    ASSERT_NE(workspace, nullptr);
    interface()->detachWindow();
    activate(window());
    // F1: the manual in the "language" text.
    QTest::keyClick(window(), Qt::Key_F1);
    ASSERT_FALSE(workspace->calls().isEmpty());
    EXPECT_EQ(workspace->calls().last().arguments.value(0).toUrl().toString(),
              QStringLiteral("https://velmora.org/Manuals/Velmora/Velmora_1/en/User_Manual.pdf"));
    // Ctrl+comma: the preferences, not modal.
    QTest::keyClick(window(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(delegate->existingPreferencesWindow(), nullptr);
    EXPECT_TRUE(testenv::waitFor([this] { return delegate->existingPreferencesWindow()->window()->isVisible(); }));
    // Ctrl+W closes the active window.
    activate(window());
    QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window()->isVisible());
    // Help 3, 4, 5 open the texts' URLs.
    delegate->actionWithTag(QVVelmoraDelegate::MenuName::Help, 4)->trigger();
    EXPECT_EQ(workspace->calls().last().arguments.value(0).toUrl().toString(),
              QStringLiteral("https://velmora.org/support"));
}

TEST_F(InterfaceTest, UndoAndRedoOfTheWindowAreBoundToTheEditMenuAndTheirKeys)
{
    launchLater();
    interface()->detachWindow();
    activate(window());
    platform::UndoManager *undo = platform::UndoManager::forWindow(window());
    int value = 0;
    // The inner registration happens while the undo runs, which makes it the redo. Ctrl+Z sets 1
    // and registers it, Ctrl+Shift+Z then sets 2. Without it there would be nothing to redo and
    // the value would stay 1.
    undo->registerUndoWithTarget(this, [&] {
        value = 1;
        undo->registerUndoWithTarget(this, [&] { value = 2; });
    });
    QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(value, 1);
    QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(delegate->undoAction()->parent(), delegate->menu(QVVelmoraDelegate::MenuName::Edit));
}

} // namespace
