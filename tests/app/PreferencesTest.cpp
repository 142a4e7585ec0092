/*
 * Drives the preferences window as a user would, by clicks and keys, and checks what reaches the
 * stored defaults, the autostart entry on disk and the recorded alerts. The fixture gives each
 * test fresh defaults, a presenter that records alerts and its own folder for system-wide entries;
 * open() then builds the window over FakeDelegate. What a test stores before open() is what the
 * boxes first show. Ticking or unticking the login box may take effect after the click has
 * returned, so those tests wait for the file or the alert.
 */
#include "TestEnv.h"
#include "TextsFit.h"
#include "app/preferences/QVLoginItem.h"
#include "app/preferences/QVPreferencesDelegate.h"
#include "app/preferences/QVPreferencesResult.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "platform/workspace/DesktopEntryExec.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kLogin = QStringLiteral("launch_at_login");

class FakeDelegate : public QVPreferencesDelegate
{
public:
    QVariantMap defaultGeneralPreferences() const override
    {
        return {{"show_result_when_paused", false}, {"launch_at_login", false}};
    }
    QVariantMap defaultResultPreferences() const override
    {
        return {{"security_moving_to_trash", 2}, {"size_unit", 4}, {"autostarts_preview", false}};
    }
    // As the application delegate's revert: a plain write of each key.
    void revertToInitialValuesInDictionary(const QVariantMap &values) override
    {
        reverted.append(values);
        // The values land in the shared defaults, where the window can read them back; nothing
        // here touches the autostart entry, so its removal has to come from the code under test.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            platform::UserDefaults::standardUserDefaults().setObject(it.value(), it.key());
    }
    QVariantMap initialWarningValues() const override
    {
        QVariantMap map;
        for (const char *key :
             {"hide_remove_folder", "hide_reindex_folder", "inform_path_not_found", "show_undo_available",
              "show_no_marks_found", "ask_close_photos", "show_nothing_to_remove"})
            map.insert(QLatin1String(key), false);
        return map;
    }
    QList<QVariantMap> reverted;
};

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        // With factor 0 the tests can read the window's frame straight after a pane switch; the
        // factor is global, so TearDown sets it back to 1.
        QVAnimationFactor::setFactor(0);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previous = platform::setCurrentAlertPresenter(alerts);
        // Points the system-wide folders into the test's root, so that an entry installed on the
        // machine cannot change the outcome.
        qputenv("XDG_CONFIG_DIRS", (testenv::root() + QStringLiteral("/etc-xdg")).toUtf8());
    }
    void TearDown() override
    {
        // The window goes first, while the recording presenter is still installed, so that an
        // alert raised on the way out would not reach the real one.
        window.reset();
        platform::setCurrentAlertPresenter(previous);
        QVAnimationFactor::setFactor(1);
        qunsetenv("XDG_CONFIG_DIRS");
    }

    QVPreferencesWindow &open()
    {
        window = std::make_unique<QVPreferencesWindow>(&delegate);
        window->openWindowInModal(false);
        return *window;
    }

    FakeDelegate delegate;
    std::unique_ptr<QVPreferencesWindow> window;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previous;
};

// On the box's indicator: the rest of a wide box's row is no button.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

} // namespace

TEST_F(PreferencesTest, TheLoginBoxWritesAndRemovesTheAutostartEntry)
{
    QVPreferencesWindow &prefs = open();
    const QString entry = QVLoginItem::entryPath();
    EXPECT_TRUE(entry.startsWith(platform::configHome() + QStringLiteral("/autostart/")));
    clickBox(prefs.launchAtLoginBtn());
    ASSERT_TRUE(testenv::waitFor([&] { return QFileInfo::exists(entry); }));
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(kLogin));
    const QByteArray text = testenv::contents(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Velmora\n"));
    EXPECT_TRUE(text.contains("\nX-GNOME-Autostart-enabled=true\n"));
    // The entry runs this very program.
    const QString exec = QVFilesUtilities::sharedControl()->appExecWithURL(QUrl::fromLocalFile(entry));
    const auto argv = platform::DesktopEntryExec::expand(exec, QString());
    ASSERT_TRUE(argv.has_value());
    EXPECT_EQ(argv->first(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(alerts->requests().isEmpty());

    clickBox(prefs.launchAtLoginBtn());
    EXPECT_TRUE(testenv::waitFor([&] { return !QFileInfo::exists(entry); }));
}

TEST_F(PreferencesTest, ExecQuotingKeepsAnOddPathOneArgument)
{
    // The path holds spaces, a percent sign, double quotes, a dollar sign, backticks and a
    // backslash, which have a meaning of their own in an Exec line; left bare, the spaces alone
    // would split it into several arguments.
    const QString path = QStringLiteral("/opt/My Apps/100% \"real\" $HOME `x` back\\slash/velmora");
    const QString quoted = QVLoginItem::quotedExecArgument(path);
    // Written as an entry, read back as the launcher reads it.
    const QString file = testenv::root() + QStringLiteral("/quoted.desktop");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The quoted text goes in as it is, so quotedExecArgument must already have escaped it both
    // for the file and for the command line.
    out.write("[Desktop Entry]\nExec=" + quoted.toUtf8() + "\n");
    out.close();
    const QString exec = QVFilesUtilities::sharedControl()->appExecWithURL(QUrl::fromLocalFile(file));
    QString error;
    const auto argv = platform::DesktopEntryExec::expand(exec, QString(), &error);
    ASSERT_TRUE(argv.has_value()) << error.toStdString();
    EXPECT_EQ(*argv, QStringList{path});
}

TEST_F(PreferencesTest, ALoginItemThatCannotBeWrittenIsSaidAndTheBoxUnticked)
{
    // A file where the autostart folder should be: it cannot be made, even by root.
    QDir().mkpath(platform::configHome());
    QFile blocker(platform::configHome() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QVPreferencesWindow &prefs = open();
    clickBox(prefs.launchAtLoginBtn());
    ASSERT_TRUE(testenv::waitFor([&] { return !alerts->requests().isEmpty(); }));
    // The alert can be recorded before the box and the stored value are set back; running the
    // queued calls first lets the checks see the final state, and a second alert would be counted
    // too.
    testenv::runQueuedMainCalls();
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_FALSE(prefs.launchAtLoginBtn()->isChecked());
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(kLogin));
}

TEST_F(PreferencesTest, ASystemWideEntryIsHiddenNotRemoved)
{
    // By the autostart rules a file in the user's folder takes the place of a system-wide one of
    // the same name, so Hidden=true there switches the program off while the system's file stays
    // as it is.
    const QString system = testenv::root() + QStringLiteral("/etc-xdg/autostart/") + platform::bundleIdentifier()
                           + QStringLiteral(".desktop");
    QDir().mkpath(QFileInfo(system).path());
    QFile file(system);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nExec=velmora\n");
    file.close();
    ASSERT_TRUE(QVLoginItem::setEnabled(false));
    EXPECT_TRUE(QFileInfo::exists(system));
    EXPECT_TRUE(testenv::contents(QVLoginItem::entryPath()).contains("\nHidden=true\n"));
}

TEST_F(PreferencesTest, RestoreDefaultsTurnsTheLoginItemOffAndRefreshesTheBoxes)
{
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("show_result_when_paused"));
    QVPreferencesWindow &prefs = open();
    clickBox(prefs.launchAtLoginBtn());
    ASSERT_TRUE(testenv::waitFor([&] { return QFileInfo::exists(QVLoginItem::entryPath()); }));
    EXPECT_TRUE(prefs.showDupesWhenPausedBtn()->isChecked());

    QTest::mouseClick(prefs.restoreButton(), Qt::LeftButton);
    // No wait here, unlike the untick in the first test: the restore must have removed the entry
    // by the time the click returns.
    EXPECT_FALSE(QFileInfo::exists(QVLoginItem::entryPath()));
    EXPECT_FALSE(prefs.launchAtLoginBtn()->isChecked());
    EXPECT_FALSE(prefs.showDupesWhenPausedBtn()->isChecked());

    QTest::mouseClick(prefs.restoreWarningsButton(), Qt::LeftButton);
    ASSERT_FALSE(delegate.reverted.isEmpty());
    // Seven is the number of keys in initialWarningValues; the general defaults have two, so their
    // dictionary could not pass for this one.
    EXPECT_EQ(delegate.reverted.constLast().size(), 7);
}

TEST_F(PreferencesTest, PanesSwitchByTagAndTheResultPaneIsMadeOnce)
{
    QVPreferencesWindow &prefs = open();
    QAction *general = prefs.toolbarItem(QStringLiteral("general"));
    QAction *result = prefs.toolbarItem(QStringLiteral("result"));
    ASSERT_TRUE(general && result);
    EXPECT_EQ(general->data().toInt(), 0);
    EXPECT_EQ(result->data().toInt(), 1);
    EXPECT_EQ(prefs.window()->windowTitle(), prefs.originaleTitle() + " - " + general->text());
    const QRect before = prefs.window()->geometry();

    // The pane shown: nothing changes.
    prefs.toolbarAction(general);
    EXPECT_EQ(prefs.window()->geometry(), before);
    // The result pane is made on the first switch to it, so a call for the pane already shown must
    // leave it null.
    EXPECT_EQ(prefs.resultCntrl(), nullptr);

    result->trigger();
    QVPreferencesResult *made = prefs.resultCntrl();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(prefs.mainTab()->currentIndex(), 1);
    EXPECT_EQ(prefs.window()->windowTitle(), prefs.originaleTitle() + " - " + result->text());
    const QRect resultFrame = prefs.window()->geometry();
    // The height is left out, since the panes may differ in it: the top left corner and the width
    // must stay, and the way back must give the first frame exactly.
    EXPECT_EQ(resultFrame.top(), before.top());
    EXPECT_EQ(resultFrame.x(), before.x());
    EXPECT_EQ(resultFrame.width(), before.width());

    general->trigger();
    EXPECT_EQ(prefs.window()->geometry(), before);
    result->trigger();
    EXPECT_EQ(prefs.resultCntrl(), made);
}

TEST_F(PreferencesTest, TheResultPaneWritesItsSettingsAndRestoresTagsTwoAndFour)
{
    QVPreferencesWindow &prefs = open();
    prefs.openWindowSelectingTab(QStringLiteral("result"));
    QVPreferencesResult *pane = prefs.resultCntrl();
    ASSERT_NE(pane, nullptr);
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();

    pane->lastItemPopup()->setCurrentIndex(pane->lastItemPopup()->findData(qint64(1)));
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself.
    emit pane->lastItemPopup()->activated(pane->lastItemPopup()->currentIndex());
    pane->sizeUnitPopup()->setCurrentIndex(pane->sizeUnitPopup()->findData(qint64(2)));
    emit pane->sizeUnitPopup()->activated(pane->sizeUnitPopup()->currentIndex());
    clickBox(pane->autoPlayCheck());
    EXPECT_EQ(defaults.integerForKey("security_moving_to_trash"), 1);
    EXPECT_EQ(defaults.integerForKey("size_unit"), 2);
    EXPECT_TRUE(defaults.boolForKey("autostarts_preview"));

    // The delegate only writes the defaults, so for the popups to go from 1 and 2 back to 2 and 4
    // the pane must read them again.
    QTest::mouseClick(pane->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(pane->lastItemPopup()->currentData().toLongLong(), 2);
    EXPECT_EQ(pane->sizeUnitPopup()->currentData().toLongLong(), 4);
    EXPECT_FALSE(pane->autoPlayCheck()->isChecked());
    EXPECT_EQ(defaults.integerForKey("size_unit"), 4);
}

TEST_F(PreferencesTest, AStoredValueWithoutAnItemShowsTheItemThatActsAsItDoes)
{
    struct Case
    {
        QVariant stored;
        qint64 lastItemShown; // any value but 1 and 2 takes the last copy
        qint64 sizeUnitShown; // any scale but 1, 2 and 4 stops at MB
    };
    const Case cases[] = {
        {qint64(1), 1, 1}, {qint64(2), 2, 2},  {qint64(4), 0, 4},           {qint64(0), 0, 3},
        {qint64(7), 0, 3}, {qint64(-1), 0, 3}, {QStringLiteral("x"), 0, 3},
    };
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // One value goes under both keys, so each row checks both popups: 4 is a unit but no
        // choice for the last copy, and shows as 4 and 0; the text "x" is no number and shows what
        // 0 shows.
        defaults.setObject(c.stored, QStringLiteral("security_moving_to_trash"));
        defaults.setObject(c.stored, QStringLiteral("size_unit"));
        // A new pane for each row, because its popups are set from the stored values while it is
        // built.
        QVPreferencesResult pane(&delegate);
        EXPECT_NE(pane.lastItemPopup()->currentIndex(), -1) << "never blank";
        EXPECT_EQ(pane.lastItemPopup()->currentData().toLongLong(), c.lastItemShown);
        EXPECT_EQ(pane.sizeUnitPopup()->currentData().toLongLong(), c.sizeUnitShown);
    }
}

TEST_F(PreferencesTest, EscapeClosesTheWindow)
{
    QVPreferencesWindow &prefs = open();
    QTest::keyClick(prefs.window(), Qt::Key_Escape);
    EXPECT_FALSE(prefs.window()->isVisible());
}

// Both panes at 12 and 16 points: every text has its room. At 12 points
// the Result pane, of a fixed size, cut its box to "Play media in the
// preview by itse".
TEST_F(PreferencesTest, TheTextsOfBothPanesFitAt12And16Points)
{
    for (const qreal points : {12.0, 16.0}) {
        SCOPED_TRACE(points);
        testenv::ScopedApplicationFont font(points);
        QVPreferencesWindow &prefs = open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
        // The layout may need a few more events after the window is exposed, so the check is
        // repeated until it holds; on failure textsFit runs once more for the message.
        EXPECT_TRUE(testenv::waitFor([&] { return bool(testenv::textsFit(prefs.window())); }))
            << "General: " << testenv::textsFit(prefs.window()).message();
        prefs.toolbarItem(QStringLiteral("result"))->trigger();
        ASSERT_NE(prefs.resultCntrl(), nullptr);
        EXPECT_TRUE(testenv::waitFor([&] { return bool(testenv::textsFit(prefs.window())); }))
            << "Result: " << testenv::textsFit(prefs.window()).message();
        // Destroys this round's window before the scoped font is taken back and before open()
        // builds the next one.
        window.reset();
    }
}
