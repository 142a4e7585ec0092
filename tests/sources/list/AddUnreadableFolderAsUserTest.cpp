/*
 * Drops an unreadable folder and a readable one in a single request, and checks that the readable
 * one is listed and stored while one alert names the other. The request travels as a posted
 * notification, so the test waits for the list to change and then settles before it looks at the
 * stored value and the alerts. The fixture puts a recording presenter in place of the current one
 * and gives the old one back on teardown.
 */
#include "../SourcesWatchingSupport.h"

#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/StringTables.h"

#include <sys/stat.h>

using namespace sourcetest;

namespace {

// Root reads every folder: the case runs unprivileged (see CMakeLists.txt).
class AddUnreadableFolderAsUserTest : public SourcesWatchingFixture
{
protected:
    void SetUp() override
    {
        TESTENV_REQUIRE_ORDINARY_USER();
        SourcesWatchingFixture::SetUp();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override
    {
        // Mode 0 keeps even the owner from listing the folder, so the mode comes back before the
        // base teardown. The path is empty when the test never got as far as creating the folder.
        if (!locked.isEmpty())
            ::chmod(locked.toLocal8Bit().constData(), 0755);
        SourcesWatchingFixture::TearDown();
        // Null when SetUp ended before the exchange.
        if (previousAlerts)
            platform::setCurrentAlertPresenter(previousAlerts);
    }
    QStringList listedPaths() const
    {
        QStringList paths;
        for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()))
            paths << item->path();
        return paths;
    }

    QString locked;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

TEST_F(AddUnreadableFolderAsUserTest, ADroppedFolderTheUserCannotReadIsNamedAndTheOthersAreAdded)
{
    const QString readable = tree.createDir(QStringLiteral("Readable"));
    locked = tree.createDir(QStringLiteral("Locked away"));
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0), 0);
    launch({});
    platform::NotificationCenter::defaultCenter().post(
        sourcekeys::kAddFoldersAction, QString(sourcekeys::kAddFoldersAction),
        {{sourcekeys::kItems, QVariantList{QUrl::fromLocalFile(locked), QUrl::fromLocalFile(readable)}}});
    ASSERT_TRUE(testenv::waitFor([&] { return listedPaths() == QStringList{readable}; }, kTimeout));
    settle();
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().size(), 1) << "only the readable folder is stored";
    const QList<platform::AlertRequest> asked = alerts->requests();
    ASSERT_EQ(asked.size(), 1) << "one message for the request";
    EXPECT_TRUE(asked.front().title.contains(locked) || asked.front().informativeText.contains(locked))
        << "it names the folder left out: " << asked.front().title.toStdString();
}

} // namespace
