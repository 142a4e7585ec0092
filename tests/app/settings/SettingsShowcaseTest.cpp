// Shows the accordion with every pane open in a real window, in the light and
// the dark palette, for screenshots under Xvfb:
//   Xvfb :94 -screen 0 1024x900x24 & DISPLAY=:94 build/test_app
//     --gtest_also_run_disabled_tests --gtest_filter='SettingsShowcase*' -platform xcb
// Each window stays up for VELMORA_SHOWCASE_SECONDS (default 4) and is also
// saved with grab() as /tmp/settings-<name>.png.
#include "SettingsTestSupport.h"

#include "app/settings/QVExtensionsTableCellView.h"
#include "app/settings/QVLimitationPaneCntrl.h"
#include "app/settings/QVSettingsTableRowView.h"
#include "platform/threads/OperationQueue.h"

#include <QLineEdit>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>

using namespace settingstest;

namespace {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(55, 55, 55));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 110, 200));
    // setColor() without a group sets the role for every group, so the disabled colours have to
    // follow the general ones; placed earlier, they would be overwritten.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return dark;
}

class SettingsShowcase : public SettingsTest
{
protected:
    // Builds one source and its accordion, saves a picture and keeps the window up for a while.
    // The name serves as directory, window title and part of the file name, so it has to be valid
    // in a path.
    void show(const QString &name, bool dark, bool switchedOn, bool withFolders)
    {
        const QPalette previous = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());
        const QString path = tree.createDir(name);
        if (withFolders) {
            for (const char *sub : {"Holidays 2019", "Invoices", "Raw scans", "Screenshots"})
                tree.createDir(name + QLatin1Char('/') + QLatin1String(sub));
        }
        // One stored element can hold several extensions: "tmp,bak" is a single line with two of
        // them, "log" a line with one.
        makeSource({{sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("tmp,bak"), QStringLiteral("log")}},
                    {sourcekeys::kExcludedByLocation, QVariantList{path + QStringLiteral("/Invoices")}}},
                   path);
        // Nothing is indexed here, so the figures are put on the record directly.
        source->setItemsCount(12873);
        source->setSize(48213000000);
        source->setDupesCount(412);
        source->setDupeSize(3120000000);
        // The area stays hidden at first, so that its title and size are set before the window
        // appears.
        makeSettings(false);
        area->setWindowTitle(name);
        area->resize(620, 1000);
        area->show();
        QCoreApplication::processEvents();
        QTest::keyClick(settings->rowViewAtRow(1), Qt::Key_Space);
        QTest::keyClick(settings->rowViewAtRow(2), Qt::Key_Space);
        auto *limitation = pane<QVLimitationPaneCntrl>(3);
        // The result is not checked, so a timeout still yields a picture.
        testenv::waitFor([&] {
            QCoreApplication::processEvents();
            return limitation->hasFolderContent();
        });
        // Switched only after the panes have been filled; the queued calls and the short wait then
        // let the change reach the screen before grab().
        source->setSwitchIsOn(switchedOn);
        testenv::runQueuedMainCalls();
        QTest::qWait(300);
        area->grab().save(QStringLiteral("/tmp/settings-%1.png").arg(name));
        // A value of 3 keeps the window for 3 * 1000 + 1000 = 4000 ms. An unset variable reads as
        // 0 and gives 1000 ms.
        QTest::qWait(qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS") * 1000 + 1000);
        settings.reset();
        delete area;
        // TearDown() deletes the area too, so the pointer has to be null by then.
        area = nullptr;
        limitationsOperationQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(5));
        QApplication::setPalette(previous);
    }
};

} // namespace

// The DISABLED_ prefix keeps these tests out of normal runs. The three flags passed on are, in
// order, dark palette, switched on and with subfolders.
TEST_F(SettingsShowcase, DISABLED_LightOff)
{
    show(QStringLiteral("light-off"), false, false, true);
}
TEST_F(SettingsShowcase, DISABLED_DarkOff)
{
    show(QStringLiteral("dark-off"), true, false, true);
}
TEST_F(SettingsShowcase, DISABLED_LightSwitchedOn)
{
    show(QStringLiteral("light-on"), false, true, true);
}
TEST_F(SettingsShowcase, DISABLED_DarkNoFolders)
{
    show(QStringLiteral("dark-nofolders"), true, false, false);
}
