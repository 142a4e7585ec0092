// Runs the real shell on a real X server (Xvfb), with or without a tray
// (trayer), and checks what a person would see: the mode chosen, the
// popover under the tray icon after a click on it, detach and reattach, and a
// tray (trayer) that starts after the program and ends while it runs.
// Optionally saves screenshots. Not a gtest: run-xvfb-check.sh starts the
// servers and runs it.
//
//   velmora_xvfb_check --mode tray|notray|traylater [--shots DIR] [--sources N] [--dark]
#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVPopoverCntrl.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/settings/UserDefaults.h"
#include "platform/statusitem/StatusItem.h"
#include "removal/QVRemoveDefaults.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "platform/threads/ProcessLifetime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

// Failed checks so far. A failure never ends the run; main turns any value but 0 into exit code 1.
int g_failures = 0;

// Prints the result and goes on, so one failed step does not hide the later ones. The flush gets
// each line out at once, so the output is still there if a later step crashes or hangs.
void check(bool ok, const char *what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

// The condition is tested before the clock and once more after the loop, so one that already holds
// returns without handling events and one that comes true in the last round still counts. It may
// be called many times, so it has to be cheap and repeatable. main never calls exec(), so this
// loop is what drives the windows, timers and tray between steps.
bool waitUntil(const std::function<bool()> &cond, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// The condition never holds, so the full time passes. Unlike a plain sleep, events are still
// handled and the windows go on painting.
void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

// Folder for screenshots; empty means shot() does nothing, not even its pause.
QString g_shots;
// End of each screenshot name, built in main from the mode and the colours: with --mode tray
// --dark it is first "-dark", then "-tray-dark", and the popover is saved as
// popover-tray-dark.png.
QString g_suffix;

void shot(const QString &name)
{
    if (g_shots.isEmpty())
        return;
    // Gives windows that were just shown time to paint before the screen is grabbed.
    pause(300);
    const QString path = g_shots + QLatin1Char('/') + name + g_suffix + QStringLiteral(".png");
    // Window 0 is the whole screen, so the tray is in the picture along with the windows. A failed
    // save is printed but not counted as a failed check.
    const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("shot %s %s\n", qPrintable(path), saved ? "saved" : "NOT saved");
}

// Takes the word after the option. The fallback is returned when the option is absent or is the
// last word, with nothing after it.
QString argument(const QStringList &args, const QString &name, const QString &fallback = QString())
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// Stored sources over a small tree with duplicates.
void seedSources(const QString &root, int count)
{
    QVariantList entries;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/tree/Folder %1").arg(i + 1);
        QDir().mkpath(folder + QStringLiteral("/sub"));
        for (int f = 0; f < 6; ++f) {
            QFile a(folder + QStringLiteral("/photo%1.jpg").arg(f));
            a.open(QIODevice::WriteOnly);
            // Content depends on f % 3 alone: photo0 and photo3 are 1000 bytes of 'a', photo1 and
            // photo4 1001 of 'b', photo2 and photo5 1002 of 'c'. With the copies in sub, each
            // content is there four times per folder, and again in every other folder, so two
            // sources give eight of each.
            a.write(QByteArray(1000 + f % 3, char('a' + f % 3)));
            QFile b(folder + QStringLiteral("/sub/photo%1 copy.jpg").arg(f));
            b.open(QIODevice::WriteOnly);
            b.write(QByteArray(1000 + f % 3, char('a' + f % 3)));
        }
        const QByteArray bookmark = QVFilesUtilities::sharedControl()->bookmarkWithURL(
            QUrl::fromLocalFile(folder), {QString::fromLatin1(platform::kBookmarkPathKey)});
        QVariantMap entry = QVSourcesCntrl::newSourceEntry(bookmark, QString());
        entry.insert(sourcekeys::kObservingHasStarted, true);
        entry.insert(sourcekeys::kObservingIsOn, true);
        entries.append(entry);
    }
    // Replaces the whole stored list. main calls this before it builds the delegate, so the
    // sources are in place at launch.
    platform::standardUserDefaults().setArray(entries, sourcekeys::kFoldersToObserve);
    platform::standardUserDefaults().setBool(false, QStringLiteral("is_first_run"));
    platform::standardUserDefaults().synchronize();
}

// Moves the real pointer and clicks through the X server, in screen coordinates, so the click
// lands on whatever is really at that point. The call blocks until xdotool ends, and the program
// handles the click only when the caller next runs events, so a waitUntil has to follow.
void clickAt(const QPoint &point)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
}

void showQuitQuestion(QVVelmoraDelegate &delegate)
{
    // No search is started here; the state alone is set, so that the quit request meets a running
    // search.
    SetIsSearching(true);
    // The question runs its own event loop: it is looked at and answered
    // ("Don't Quit") from a timer inside it.
    bool seen = false;
    // Has to be armed before requestQuit(), which does not return until the question is answered.
    QTimer::singleShot(800, &delegate, [&seen] {
        // Noted before the click below, which closes the box.
        seen = QApplication::activeModalWidget() != nullptr;
        shot(QStringLiteral("quit-question"));
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Matching only "Don" finds the button whichever apostrophe its text uses.
            for (QAbstractButton *button : box->buttons())
                if (button->text().contains(QStringLiteral("Don")))
                    button->click();
        }
    });
    delegate.requestQuit();
    check(seen, "the quit question is up while a search runs");
    // The search was only pretended, so its state is cleared before the next steps and the
    // shutdown.
    resetRunningCounts();
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and data go to a throwaway home, so a run neither reads nor changes the user's own.
    // The variables are set before QApplication and the settings are first used. Declared first,
    // the folder is removed last, after the objects that may still use it.
    QTemporaryDir home;
    qputenv("HOME", platform::bytesOfPath(home.path()));
    qputenv("XDG_CONFIG_HOME", platform::bytesOfPath(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", platform::bytesOfPath(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", platform::bytesOfPath(home.path() + QStringLiteral("/cache")));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // Ended before the locals below and the statics go: no job outlives them.
    platform::ProcessLifetime lifetime;
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // The program goes on with no window shown, as in tray mode, so closing the last one must not
    // quit it.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    // Any value other than tray or traylater runs the checks without a tray.
    const QString mode = argument(args, QStringLiteral("--mode"), QStringLiteral("notray"));
    const bool wantTray = mode == QStringLiteral("tray");
    const bool trayLater = mode == QStringLiteral("traylater");
    g_shots = argument(args, QStringLiteral("--shots"));
    const int sources = argument(args, QStringLiteral("--sources"), QStringLiteral("0")).toInt();
    if (args.contains(QStringLiteral("--dark"))) {
        // Fusion draws from the palette, while other styles may ignore some of its colours.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Button, QColor(60, 60, 64));
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Highlight, QColor(40, 110, 200));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(dark);
        g_suffix = QStringLiteral("-dark");
    }
    g_suffix = QLatin1Char('-') + mode + g_suffix;
    prepareContentHashing();
    registerRemovalDefaults();
    if (sources > 0)
        seedSources(home.path(), sources);
    else
        platform::standardUserDefaults().setBool(false, QStringLiteral("is_first_run"));

    QVVelmoraDelegate::Options options;
    options.showsWebInfo = false;
    QVVelmoraDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    QVInterfaceCntrl *interface = delegate.interfaceCntrl();
    QVMainWindow *window = interface->windowController()->window();
    QVPopoverCntrl *popover = interface->popoverCntrl();
    // The same pointer is asked before and after a tray comes and goes, so the item must stay the
    // same object through both changes.
    platform::StatusItem *item = delegate.statusItem();

    if (trayLater) {
        // Availability is read at once, without waiting; if a tray is already there, the wait for
        // the window is skipped and the check fails.
        check(!item->isAvailable() && waitUntil([&] { return window->isVisible(); }), "no tray yet: the window");
        QProcess trayer;
        // A bar 120 by 24 pixels at the top right, so a placed icon has an x well above 0, which
        // the geometry check below relies on.
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                      QStringLiteral("120"), QStringLiteral("--height"), QStringLiteral("24")});
        check(trayer.waitForStarted(5000), "trayer starts");
        check(waitUntil([&] { return item->isAvailable(); }, 10000), "the tray that came later is found");
        // Both states are tested in one condition, since the window and the popover need not
        // change at the same moment.
        check(waitUntil([&] { return !window->isVisible() && popover->isVisible(); }),
              "tray mode: the window goes to the icon's popover");
        check(waitUntil([&] { return item->geometry().x() > 0; }), "the icon gets a place in the tray");
        shot(QStringLiteral("tray-came"));
        trayer.terminate();
        trayer.waitForFinished(5000);
        check(waitUntil([&] { return !item->isAvailable(); }, 10000), "the tray that went is noticed");
        check(waitUntil([&] { return window->isVisible() && !popover->isVisible(); }),
              "window mode again: the window is shown");
        check(!interface->windowController()->reattachButton()->isVisible(), "no reattach button without a tray");
        shot(QStringLiteral("tray-went"));
    } else if (!wantTray) {
        // Asks Qt itself first, which tells a wrongly set up server from a wrong choice by the
        // program.
        check(!QSystemTrayIcon::isSystemTrayAvailable(), "no tray on this server");
        check(!item->isAvailable(), "the status item is the \"none\" one");
        check(waitUntil([&] { return window->isVisible(); }), "window mode: the window is shown at start");
        check(!popover->isVisible(), "no popover without a tray");
        check(!interface->windowController()->reattachButton()->isVisible(), "no reattach button without a tray");
        shot(QStringLiteral("window"));
        showQuitQuestion(delegate);
        check(window->isVisible(), "\"Don't Quit\" keeps the window");
    } else {
        check(item->isAvailable(), "the tray is used when the desktop has one");
        check(!window->isVisible(), "tray mode: nothing shown at start");
        QRect icon;
        // The result is not used: icon keeps the last geometry read, and the check below judges
        // it, also after a timeout.
        waitUntil([&] {
            icon = item->geometry();
            // Placed once the tray has embedded it (trayer sits at the top right).
            return icon.isValid() && !icon.isEmpty() && icon.x() > 0;
        });
        std::printf("icon geometry %d,%d %dx%d\n", icon.x(), icon.y(), icon.width(), icon.height());
        check(icon.isValid() && !icon.isEmpty(), "the tray gives the icon's geometry");
        clickAt(icon.center());
        check(waitUntil([&] { return popover->isVisible(); }), "a click on the icon shows the popover");
        const QRect frame = popover->frameGeometry();
        std::printf("popover %d,%d %dx%d\n", frame.x(), frame.y(), frame.width(), frame.height());
        // QRect::bottom() is top + height - 1, so an icon at y 0 and 24 high has bottom 23 and a
        // popover from y 22 down passes, if the centres are within 2 pixels. Near a screen edge a
        // wide popover cannot be centred on the icon, so touching the left or right edge is
        // accepted by itself.
        const bool under = (frame.top() >= icon.bottom() - 1 && qAbs(frame.center().x() - icon.center().x()) <= 2)
                           || frame.right() == QGuiApplication::primaryScreen()->availableGeometry().right()
                           || frame.left() == 0;
        check(under, "the popover sits under the icon");
        shot(QStringLiteral("popover"));
        // The button's centre is turned into screen coordinates, which clickAt needs.
        clickAt(popover->detachButton()->mapToGlobal(popover->detachButton()->rect().center()));
        check(waitUntil([&] { return window->isVisible() && !popover->isVisible(); }), "detach: the window");
        check(platform::standardUserDefaults().boolForKey(QStringLiteral("is_window_open")), "detach stores YES");
        pause(500);
        shot(QStringLiteral("window"));
        // The question must be answered with "Don't Quit", as the reattach steps below go on with
        // the same window.
        showQuitQuestion(delegate);
        QToolButton *reattach = interface->windowController()->reattachButton();
        reattach->click();
        check(waitUntil([&] { return !window->isVisible() && popover->isVisible(); }), "reattach: the popover again");
        check(!platform::standardUserDefaults().boolForKey(QStringLiteral("is_window_open")), "reattach stores NO");
    }
    // Called by hand, since no exec() ends here, and while the delegate and the temporary home
    // still exist.
    delegate.applicationWillTerminate();
    std::printf("%s\n", g_failures == 0 ? "ALL OK" : "FAILURES");
    return g_failures == 0 ? 0 : 1;
}
