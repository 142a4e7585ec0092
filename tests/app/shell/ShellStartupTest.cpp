// Start-up: the registered defaults, the clean-up of stale databases before
// the sources load, the first run, the login item, window mode without a
// tray and the single instance.
#include "ShellTestSupport.h"

#include "app/preferences/QVLoginItem.h"
#include "app/shell/QVSingleInstance.h"
#include "app/welcome/QVWelcomeCntrl.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QAbstractItemView>
#include <QSet>
#include <QTest>
#include <QTableView>
#include <QMenuBar>
#include <QLocalSocket>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace shelltest;

namespace {

// Runs whole launches of the shell and checks what they leave behind in windows, alerts, stored
// settings and files. A fixture test first prepares the settings file or folders where it needs
// to, because launch() acts on them, and only then looks at the delegate, the popover, the window
// or the recorded alerts. Much of the shell's work comes from the event loop, so checks often wait
// or run the queued calls first. Tests that launch twice call stop() in between. The menu letters
// and the socket's place are tested without a launch, and the single-instance tests pair an
// acquiring object with a sender on a second thread.
class ShellStartupTest : public ShellFixture
{
};

TEST_F(ShellStartupTest, AFirstLaunchRegistersEveryDefaultWithItsType)
{
    launch();
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    struct Case
    {
        const char *key;
        QMetaType::Type type;
        QVariant value;
    };
    // The type stands beside the value because QVariant compares numbers across types: an int 4
    // equals a qint64 4, so the value check alone would accept a default registered with the wrong
    // integer type.
    const QList<Case> cases{
        {"folders_to_observe", QMetaType::QVariantList, QVariantList()},
        {"is_window_open", QMetaType::Bool, false},
        {"database_path_to_remove", QMetaType::QVariantList, QVariantList()},
        {"since_when", QMetaType::LongLong, qint64(0)},
        {"home_folder_alias", QMetaType::QVariantMap, QVariantMap()},
        {"is_first_run", QMetaType::Bool, true},
        {"hide_remove_folder", QMetaType::Bool, false},
        {"hide_reindex_folder", QMetaType::Bool, false},
        {"inform_path_not_found", QMetaType::Bool, false},
        {"show_undo_available", QMetaType::Bool, false},
        {"show_no_marks_found", QMetaType::Bool, false},
        {"ask_close_photos", QMetaType::Bool, false},
        {"show_nothing_to_remove", QMetaType::Bool, false},
        {"show_result_when_paused", QMetaType::Bool, false},
        {"launch_at_login", QMetaType::Bool, false},
        {"security_moving_to_trash", QMetaType::LongLong, qint64(2)},
        {"size_unit", QMetaType::LongLong, qint64(4)},
        {"autostarts_preview", QMetaType::Bool, false},
        {"web_info_base_url", QMetaType::QString, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant value = defaults.objectForKey(QString::fromLatin1(c.key));
        EXPECT_EQ(value.typeId(), int(c.type));
        EXPECT_EQ(value, c.value);
    }
    const QVariantList tabs = defaults.arrayForKey(QStringLiteral("tabs_settings"));
    // Stops the test here on a wrong count, since the at() calls below need both tabs to exist.
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs.at(0).toMap().value(QStringLiteral("tab_tag")).toLongLong(), 0);
    EXPECT_EQ(tabs.at(1).toMap().value(QStringLiteral("tab_tag")).toLongLong(), 1);
    EXPECT_EQ(tabs.at(1).toMap().value(QStringLiteral("tab_name")).toString(), QStringLiteral("Duplicates"));
    EXPECT_EQ(tabs.at(0).toMap().value(QStringLiteral("customizable_tag")).toString(),
              QStringLiteral("not_customizable"));
    // Asks for the type, not the truth value: toBool() would also convert a number or a text.
    EXPECT_EQ(tabs.at(0).toMap().value(QStringLiteral("draw_tab_vertical_separator")).typeId(), QMetaType::Bool);
    const QVariantMap columns = defaults.dictionaryForKey(QStringLiteral("result_list_columns"));
    EXPECT_EQ(columns.size(), 11);
    EXPECT_TRUE(columns.value(QStringLiteral("size_col")).toBool());
    EXPECT_FALSE(columns.value(QStringLiteral("path_col")).toBool());
    // A missing key also reads as false through toBool(), so the type is what shows that path_col
    // is really present and switched off.
    EXPECT_EQ(columns.value(QStringLiteral("path_col")).typeId(), QMetaType::Bool);
    // "database_path_to_remove" is stored emptied at every launch.
    EXPECT_EQ(sourcetest::storedValue(QStringLiteral("database_path_to_remove")), QVariant(QVariantList()));
}

TEST_F(ShellStartupTest, TheWelcomeWindowOpensOnTheFirstRunOnlyAndItsCloseEndsTheFirstRun)
{
    launch();
    // The welcome comes a turn of the event loop after the launch.
    ASSERT_TRUE(testenv::waitFor([this] { return delegate->welcomeCntrl() != nullptr; }));
    EXPECT_TRUE(platform::standardUserDefaults().boolForKey(QStringLiteral("is_first_run")));
    // Stands in for closing the window: the notification carries the delegate's address as its
    // sender. The controller may go a little later, hence the wait.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVWelcomeCntrl::kWelcomeDidClose),
                                                       static_cast<const void *>(delegate.get()));
    ASSERT_TRUE(testenv::waitFor([this] { return delegate->welcomeCntrl() == nullptr; }));
    // The registered default is true, so a stored false shows that the close itself wrote the
    // setting.
    EXPECT_EQ(sourcetest::storedValue(QStringLiteral("is_first_run")), QVariant(false));
    stop();

    launch();
    // The welcome opens only after a turn of the event loop, so a check straight after launch()
    // would find no controller even if one were about to appear.
    QTest::qWait(50);
    EXPECT_EQ(delegate->welcomeCntrl(), nullptr) << "a later launch shows no welcome";
}

TEST_F(ShellStartupTest, ReachingTheWelcomesSecondPageOpensTheInterfaceAsAClickWould)
{
    launch();
    // Were the popover already open, the wait below would succeed without the notification doing
    // anything.
    ASSERT_FALSE(popover()->isVisible());
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVWelcomeCntrl::kOpenForThefirstTime),
                                                       platform::bundleIdentifier());
    EXPECT_TRUE(testenv::waitFor([this] { return popover()->isVisible(); }));
}

// The notification that opens the interface in the test before must not work as a toggle when the
// window is already up and active, where a hide or a quit would lose it.
TEST_F(ShellStartupTest, TheWelcomesHandOffShowsTheWindowAndNeverClosesIt)
{
    struct Case
    {
        const char *what;
        bool withTray; // with one, the window is detached first
    };
    const Case cases[] = {
        {"window mode, the window active", false},
        {"a tray, the detached window active", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows run on the same fixture object, so the defaults are reset before each launch,
        // and the stop and the zeroed quit count at the end keep one row from affecting the next.
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        launch(c.withTray);
        if (c.withTray)
            interface()->detachWindow();
        ASSERT_TRUE(window()->isVisible());
        QApplication::setActiveWindow(window());
        ASSERT_EQ(QApplication::activeWindow(), window());
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVWelcomeCntrl::kOpenForThefirstTime),
                                                           platform::bundleIdentifier());
        // Runs whatever the notification queued; without this, a close or quit still waiting in
        // the queue would slip past the two checks below.
        testenv::runQueuedMainCalls();
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(quitCount, 0);
        stop();
        quitCount = 0;
    }
}

TEST_F(ShellStartupTest, TheFirstRunsWelcomeStaysInFrontOfTheWindowThatRaisesItself)
{
    // Window mode: the window is shown, then raises itself a step later.
    launch(false);
    ASSERT_TRUE(testenv::waitFor([this] { return delegate->welcomeCntrl() != nullptr; }));
    QWidget *welcome = delegate->welcomeCntrl()->window();
    ASSERT_TRUE(window()->isVisible());
    ASSERT_TRUE(welcome->isVisible());
    EXPECT_TRUE(testenv::waitFor([&] { return QApplication::activeWindow() == welcome; }));
    // Waits for several agent steps because the window raises itself only after a delay; the
    // welcome being active just once before that would prove nothing.
    QTest::qWait(4 * QVInterfaceCntrl::kAgentStepMilliseconds);
    EXPECT_EQ(QApplication::activeWindow(), welcome) << "the window came in front of the welcome";

    // Without a tray page 2 speaks of the window; the first click on "›"
    // shows the main window for the first time, and the welcome stays in
    // front of it, its text still being read.
    QVWelcomeCntrl *cntrl = delegate->welcomeCntrl();
    EXPECT_FALSE(cntrl->hasTray());
    QTest::mouseClick(cntrl->nextBtn(), Qt::LeftButton);
    // The index counts from 0, so 1 is the second page.
    ASSERT_TRUE(testenv::waitFor([&] { return cntrl->currIndex() == 1; }));
    QTest::qWait(4 * QVInterfaceCntrl::kAgentStepMilliseconds);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), welcome) << "the window came in front of page 2";
}

TEST_F(ShellStartupTest, StaleDatabasesGoBeforeTheSourcesLoadAndALiveOneStays)
{
    testenv::TempTree tree;
    const QString folder = tree.createDir(QStringLiteral("Photos"));
    QDir().mkpath(platform::databasesFolder());
    const QString live = platform::databasesFolder() + QStringLiteral("/live.vdb");
    const QString stale = platform::databasesFolder() + QStringLiteral("/stale.vdb");
    // Exists and is listed for removal like the stale one, but lies in the test's own tree, so
    // only its place can save it.
    const QString outside = tree.createFile(QStringLiteral("outside.vdb"), "keep");
    // Bears the same suffix as a database, so neither its name nor its place tells it apart, only
    // its being a folder.
    const QString aFolder = platform::databasesFolder() + QStringLiteral("/folder.vdb");
    for (const QString &path : {live, stale}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(aFolder);
    // Ties the live database to an observed folder. It therefore stands both in the sources and in
    // the removal list, and the use by a source has to win.
    QVariantMap entry = sourcetest::newEntry(folder, false);
    entry.insert(sourcekeys::kDatabasePath, live);
    // Written before launch(), since the clean-up takes place during it. The empty path at the
    // list's end has no check of its own; the launch simply has to get past it.
    sourcetest::writeStoredSettings(
        {{sourcekeys::kFoldersToObserve, QVariantList{entry}},
         {QStringLiteral("database_path_to_remove"), QVariantList{live, stale, outside, aFolder, QString()}}});
    launch();
    EXPECT_TRUE(QFileInfo::exists(live)) << "a source still uses it";
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(outside)) << "only databases below Databases go";
    EXPECT_TRUE(QFileInfo(aFolder).isDir()) << "a folder is never deleted";
    // The list is emptied whole: the entries whose files were kept are dropped too, not held back
    // for a later launch.
    EXPECT_EQ(sourcetest::storedValue(QStringLiteral("database_path_to_remove")), QVariant(QVariantList()));
}

TEST_F(ShellStartupTest, LaunchAtLoginIsAppliedAgainAtEveryLaunch)
{
    // The setting is already on before the start, so the entry has to come from the launch and not
    // from a change of the setting.
    sourcetest::writeStoredSettings({{QStringLiteral("launch_at_login"), true}});
    launch();
    EXPECT_TRUE(QFileInfo::exists(QVLoginItem::entryPath()));
    stop();
    // Takes the entry away while the setting stays on, so its return can only be the work of the
    // second launch.
    ASSERT_TRUE(QFile::remove(QVLoginItem::entryPath()));
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    launch();
    EXPECT_TRUE(QFileInfo::exists(QVLoginItem::entryPath())) << "re-applied at the next launch";
}

TEST_F(ShellStartupTest, WithoutATrayTheWindowOpensAtOnceAndNothingEnds)
{
    launch(false);
    EXPECT_EQ(quitCount, 0) << "no tray is no reason to end";
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(popover()->isVisible());
    EXPECT_FALSE(isWindowOpenStored()) << "window mode changes no setting";
    // isVisibleTo() asks whether the button itself is hidden relative to the window, whatever the
    // window's own state. Without a tray there is nothing to reattach to.
    EXPECT_FALSE(interface()->windowController()->reattachButton()->isVisibleTo(window()));
    // Closing the window is a quit, through the guard.
    window()->close();
    EXPECT_TRUE(testenv::waitFor([this] { return quitCount == 1; }));
    EXPECT_FALSE(isWindowOpenStored());
}

// Alt and a letter open each menu of the window, F10 the first; Tab leaves
// the lists for the next control instead of walking their cells.
TEST_F(ShellStartupTest, TheMenusOpenFromTheKeyboardAndTabLeavesTheLists)
{
    launch(false);
    ASSERT_TRUE(window()->isVisible());
    auto *bar = window()->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    QSet<QChar> letters;
    for (QAction *menu : bar->actions()) {
        // Actions of the bar that open no menu need no letter.
        if (!menu->menu())
            continue;
        const QString text = menu->text();
        // The letter after the ampersand is the one Alt opens: \"&File\" gives index 0 and the
        // letter f. Letters are compared in lower case, because Alt makes no difference between F
        // and f.
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << text.toStdString();
        ASSERT_LT(amp + 1, text.size());
        EXPECT_FALSE(letters.contains(text.at(amp + 1).toLower())) << "one letter, one menu: " << text.toStdString();
        letters.insert(text.at(amp + 1).toLower());
    }
    // Keeps the loop from passing on a bar with few or no menus.
    EXPECT_GE(letters.size(), 6);
    QApplication::setActiveWindow(window());
    QTest::keyClick(window(), Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), bar->actions().first());
    // Closes the menu F10 opened, so that it is not left open for the rest of the test.
    QTest::keyClick(bar, Qt::Key_Escape);

    for (QAbstractItemView *list : window()->findChildren<QAbstractItemView *>()) {
        // A QTableView takes Tab for moving between cells unless told otherwise, so the tables are
        // the views to check here.
        if (qobject_cast<QTableView *>(list)) {
            EXPECT_FALSE(list->tabKeyNavigation()) << list->objectName().toStdString();
        }
    }
}

TEST(MenuMnemonicTest, EachTitleTakesItsFirstFreeLetter)
{
    // Shared by all rows and filled by each call, so the order of the rows matters. Velmora takes
    // v, which leaves View its i, giving \"V&iew\".
    QSet<QChar> taken;
    // The last two rows come back unchanged. \"Fine & Dandy\" already holds an ampersand, although
    // its n would still be free, and \"123\" has no letter to offer.
    const struct
    {
        const char *title;
        const char *expected;
    } cases[] = {{"Velmora", "&Velmora"}, {"File", "&File"},     {"Edit", "&Edit"}, {"View", "V&iew"},
                 {"Result", "&Result"},   {"Window", "&Window"}, {"Help", "&Help"}, {"Fine & Dandy", "Fine & Dandy"},
                 {"123", "123"}};
    for (const auto &c : cases)
        EXPECT_EQ(QVVelmoraDelegate::withMnemonic(QString::fromUtf8(c.title), taken), QString::fromUtf8(c.expected))
            << c.title;
}

TEST_F(ShellStartupTest, TheFirstViewShowsItsTextWithoutSources)
{
    launch();
    statusItem->click();
    ASSERT_TRUE(popover()->isVisible());
    EXPECT_EQ(popover()->size(), QSize(400, 374));
    auto *text = popover()->findChild<QLabel *>(QStringLiteral("firstViewText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    // Compared through the string table instead of a literal, so the test does not depend on the
    // wording.
    EXPECT_EQ(text->text(), platform::localizedString(QStringLiteral("adding_observer_folders")));
}

TEST_F(ShellStartupTest, ASecondInstanceFindsTheLockAndAsksTheFirstToShow)
{
    QVSingleInstance first;
    ASSERT_TRUE(first.acquire());
    // Connected before the sender starts, so that the signal cannot come unnoticed.
    QSignalSpy shown(&first, &QVSingleInstance::showRequested);
    QVSingleInstance second;
    EXPECT_FALSE(second.acquire()) << "one registry per settings";
    // The second start sends from a thread of its own here, as another process would.
    std::atomic<bool> sent{false};
    // The main thread has to keep its event loop turning in waitFor() so that the first instance
    // can take the request while the sender is busy with it.
    std::thread sender([&] {
        QVSingleInstance other;
        sent = other.sendShow();
    });
    // An EXPECT and not an ASSERT: returning here would destroy a thread that was not joined,
    // which ends the whole process.
    EXPECT_TRUE(testenv::waitFor([&] { return shown.count() == 1; }));
    // The signal can arrive before sendShow() has returned, so the result is read only after the
    // join.
    sender.join();
    EXPECT_TRUE(sent);
}

// The socket lies in the session's runtime folder, not in the shared
// temporary one; a second start reaches it there.
TEST(SingleInstanceTest, TheSocketLiesInTheRuntimeFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QFileInfo(runtime).isDir());
    const QString name = QVSingleInstance::serverName();
    EXPECT_EQ(QFileInfo(name).path(), runtime);
    QVSingleInstance first;
    ASSERT_TRUE(first.acquire());
    QSignalSpy shown(&first, &QVSingleInstance::showRequested);
    struct stat info;
    // lstat() does not follow a link, so the check is on what lies at that very path.
    ASSERT_EQ(::lstat(platform::bytesOfPath(name).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Looks for the same file name in the temporary folder, to show that no socket was put there.
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QLatin1Char('/') + QFileInfo(name).fileName()));
    std::thread sender([] { EXPECT_TRUE(QVSingleInstance().sendShow()); });
    EXPECT_TRUE(testenv::waitFor([&] { return shown.count() == 1; }));
    sender.join();
}

// Without a runtime folder of the user's own the name is a bare one, which
// the local socket puts in the temporary folder, as before.
TEST(SingleInstanceTest, WithoutAUsableRuntimeFolderTheSocketLiesInTheTemporaryFolder)
{
    const QString file = testenv::root() + QStringLiteral("/a-file");
    QFile(file).open(QIODevice::WriteOnly);
    // A Unix socket's path has room for 108 bytes on Linux, with the closing zero. The root, a
    // slash and 100 letters leave too little for the socket's name, though the folder itself
    // exists and is usable.
    const QString deep = testenv::root() + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString others = testenv::root() + QStringLiteral("/others");
    ASSERT_TRUE(QDir().mkpath(others));
    // Giving a folder away needs privileges, so an ordinary user's run leaves that case out. It is
    // also left out when the test runs as the very user the folder goes to, since it would then be
    // its own.
    const bool canGiveAway = ::chown(platform::bytesOfPath(others).constData(), 65534, 65534) == 0 && ::getuid() != 65534;
    struct Case
    {
        const char *name;
        QString folder;
    };
    // Each row spoils one condition of a usable runtime folder. A null QString means that the
    // variable is removed, not set to an empty text.
    QList<Case> cases{{"unset", QString()},
                      {"relative", QStringLiteral("run/user")},
                      {"missing", testenv::root() + QStringLiteral("/nowhere")},
                      {"a file", file},
                      {"too deep for a socket's path", deep}};
    if (canGiveAway)
        cases.append({"another user's", others});
    // The environment belongs to the whole process, so the value is kept here and put back at the
    // end for the tests that follow.
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", platform::bytesOfPath(c.folder));
        // A name without a slash is the sign of the fallback; a runtime folder's name would be a
        // full path.
        EXPECT_FALSE(QVSingleInstance::serverName().contains(QLatin1Char('/')))
            << QVSingleInstance::serverName().toStdString();
    }
    // A second start still reaches the first through the temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    {
        // Lives in a block of its own, so it is gone before the variable is put back and its name
        // stays the same for its whole life.
        QVSingleInstance first;
        ASSERT_TRUE(first.acquire());
        QSignalSpy shown(&first, &QVSingleInstance::showRequested);
        EXPECT_TRUE(QFileInfo::exists(QDir::tempPath() + QLatin1Char('/') + QVSingleInstance::serverName()));
        std::thread sender([] { EXPECT_TRUE(QVSingleInstance().sendShow()); });
        // As above, a failed check must not skip the join below.
        EXPECT_TRUE(testenv::waitFor([&] { return shown.count() == 1; }));
        sender.join();
    }
    qputenv("XDG_RUNTIME_DIR", before);
}

} // namespace

namespace {

TEST_F(ShellStartupTest, ADamagedSettingsFileIsReportedOnceWithWhereItWasKept)
{
    // Nothing has been launched yet, so the settings folder may not exist.
    QDir().mkpath(QFileInfo(platform::userDefaultsFile()).path());
    {
        QFile damaged(platform::userDefaultsFile());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // Neither the dict nor the plist is closed, so this cannot be parsed as XML. The block's
        // end closes the file, which gets the text to disk before the launch reads it.
        damaged.write("<plist><dict><key>x</key>");
    }
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    launch();
    QStringList reported;
    // Other alerts may be among the requests, so the matching titles are collected and counted;
    // the exact count is what catches a second report.
    for (const platform::AlertRequest &request : alerts->requests())
        if (request.title.startsWith(QStringLiteral("Velmora’s settings file was damaged")))
            reported.append(request.title);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.at(0).contains(platform::userDefaultsFile() + QStringLiteral(".damaged-")));
}

// A source list stored as a text is no damaged file to the parser, but read
// as a list it would be empty and written back so: the file is kept aside,
// said once at the start, and what it held is still there to be mended.
TEST_F(ShellStartupTest, ASourceListOfTheWrongTypeKeepsTheFileAsideAndIsReportedOnce)
{
    QDir().mkpath(QFileInfo(platform::userDefaultsFile()).path());
    // Well-formed XML with one value of the wrong type. The size_unit of 2 differs from the
    // registered 4, so finding 2 later shows that it came from the file and not from the defaults.
    const QByteArray content =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>folders_to_observe</key>"
        "<string>/home/me/Pictures</string><key>size_unit</key><integer>2</integer></dict></plist>";
    {
        QFile stored(platform::userDefaultsFile());
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(content);
    }
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    launch();
    QStringList reported;
    for (const platform::AlertRequest &request : alerts->requests())
        if (request.title.startsWith(QStringLiteral("Velmora’s settings file was damaged")))
            reported.append(request.title);
    ASSERT_EQ(reported.size(), 1);
    const QString prefix = platform::userDefaultsFile() + QStringLiteral(".damaged-");
    const qsizetype at = reported.at(0).indexOf(prefix);
    ASSERT_GE(at, 0) << qPrintable(reported.at(0));
    // Cuts the path out of the title: mid() drops what comes before it, and section() ends it at
    // the closing curly quote. A title with “/x/s.damaged-1” in it gives /x/s.damaged-1.
    const QString aside = reported.at(0).mid(at).section(QChar(0x201D), 0, 0);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << qPrintable(aside);
    EXPECT_EQ(kept.readAll(), content) << "kept byte for byte";
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    // The text under this key no longer reaches the readers: they get a list again, as they
    // expect.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("folders_to_observe")).typeId(), QMetaType::QVariantList);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("size_unit")), 2) << "the other values stay";
}

TEST_F(ShellStartupTest, TheRevertWritesTheValuesAndAnnouncesEachKey)
{
    launch();
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    // Both values are moved away from their defaults before the observer is added, so what it
    // hears comes from the reverts alone.
    defaults.setBool(true, QStringLiteral("launch_at_login"));
    defaults.setInteger(1, QStringLiteral("size_unit"));
    QStringList announced;
    // With an empty key the observer hears of changes under different keys. It holds a reference
    // to the local list, so it is removed by its token before the test ends.
    const quint64 token = defaults.addObserver(QString(), [&](const QString &key) { announced.append(key); });
    delegate->revertToInitialValuesInDictionary(delegate->defaultGeneralPreferences());
    delegate->revertToInitialValuesInDictionary(delegate->defaultResultPreferences());
    defaults.removeObserver(token);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("launch_at_login")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("size_unit")), 4);
    EXPECT_TRUE(announced.contains(QStringLiteral("launch_at_login"))) << "the login item follows";
    EXPECT_TRUE(announced.contains(QStringLiteral("size_unit")));
}

} // namespace

// The settings folder's place taken by a regular file: every write fails, as
// root too. Several edits give one alert, shown from the event loop; once the
// folder is back the next edit writes everything, with no alert.
TEST_F(ShellStartupTest, SettingsThatCannotBeWrittenGiveOneAlertPerStreak)
{
    launch();
    // Lets alerts still queued from the launch come out first, so that they are counted in the
    // number below.
    testenv::runQueuedMainCalls();
    const qsizetype before = alerts->requests().size();
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    const QString file = defaults.fileName();
    const QString folder = QFileInfo(file).absolutePath();
    const QString aside = folder + QStringLiteral(".aside");
    // Moved and not deleted, because the same folder with its contents comes back later in the
    // test.
    ASSERT_TRUE(QDir().rename(folder, aside));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    defaults.setInteger(1, QStringLiteral("unsaved_edit"));
    EXPECT_EQ(alerts->requests().size(), before) << "no alert inside the setter";
    defaults.setInteger(2, QStringLiteral("unsaved_edit"));
    defaults.updateArray(QStringLiteral("unsaved_list"), [](QVariantList &list) { list.append(3); });
    EXPECT_FALSE(defaults.synchronize());
    testenv::runQueuedMainCalls();
    // Three edits and a failed synchronize() lie behind this, yet the count rises by one only.
    ASSERT_EQ(alerts->requests().size(), before + 1);
    EXPECT_TRUE(alerts->requests().last().title.contains(file)) << alerts->requests().last().title.toStdString();
    EXPECT_TRUE(alerts->requests().last().informativeText.contains(QStringLiteral("saved when possible")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("unsaved_edit")), 2) << "the edit stays in use";

    // The blocking file has to go first, since the folder cannot be renamed to a name that is
    // taken.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));
    defaults.setInteger(4, QStringLiteral("unsaved_edit"));
    EXPECT_TRUE(defaults.synchronize());
    testenv::runQueuedMainCalls();
    EXPECT_EQ(alerts->requests().size(), before + 1);
    // A fresh object on the same file reads what is on disk. The list was edited only while the
    // folder was blocked, so finding it shows that the later write carried the earlier edits
    // along.
    EXPECT_EQ(platform::UserDefaults(file).arrayForKey(QStringLiteral("unsaved_list")), QVariantList{3});
}
