#include "SourceListWidgetSupport.h"

#include "sources/list/QVFirstViewCntrl.h"
#include "sources/list/QVPopoverMainViewCntrl.h"
#include "sources/list/QVWindowMainViewCntrl.h"

#include <QLabel>
#include <QPalette>
#include <QTest>

// Not checks: the source list's views, to be looked at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_app --gtest_also_run_disabled_tests
//       --gtest_filter='*SourceListShowcase*' -platform xcb
// VELMORA_SHOWCASE_DARK: a dark palette.
namespace {

using namespace sourcelisttest;

class SourceListShowcaseTest : public SourceListWidgetFixture
{
};

TEST_F(SourceListShowcaseTest, DISABLED_WindowPopoverAndFirstView)
{
    // A dark palette made from its button colour.
    if (qEnvironmentVariableIsSet("VELMORA_SHOWCASE_DARK"))
        QApplication::setPalette(QPalette(QColor(50, 50, 50)));
    const QString work = tree.createDir(QStringLiteral("Work"));
    tree.createDir(QStringLiteral("Work/Inbox"));
    const QString photos = tree.createDir(QStringLiteral("Photos"));
    launch({newEntry(work, true), newEntry(tree.path(QStringLiteral("Work/Inbox")), true), newEntry(photos, false)});
    settle();
    auto *content = new QLabel(QStringLiteral("content pane"));
    content->setAlignment(Qt::AlignCenter);
    QVWindowMainViewCntrl windowView(registry, content);
    windowView.setWindowTitle(QStringLiteral("Velmora"));
    windowView.setGeometry(10, 10, 620, 420);
    QVPopoverMainViewCntrl popoverView(registry);
    popoverView.setGeometry(640, 10, 360, 260);
    QVFirstViewCntrl first;
    first.setGeometry(640, 320, 360, 330);
    windowView.show();
    popoverView.show();
    first.show();
    registry->showItemsForTableView(0);
    QCoreApplication::processEvents();
    settle(); // the first index and search of Work end before the counts are shown
    const auto items = registry->sourceItems().value();
    items[0]->setDupesCount(1500);
    items[2]->setIsIndexing(true);
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("updatedDupesFoundBadge"), QStringLiteral("updatedDupesFoundBadge"),
        {{sourcekeys::kSourceItem, platform::variantFromPointer(items[0])}});
    QTest::qWait(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
    items[2]->setIsIndexing(false);
    settle();
}

} // namespace
