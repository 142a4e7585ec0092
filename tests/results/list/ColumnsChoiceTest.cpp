/*
 * Checks that each column of the list model has its own slot in the choice notice, that
 * noticeUserInfo writes just the slots that were set, and that noticeFromUserInfo fills them from
 * an untyped map.
 */
#include "platform/notifications/NoticeFields.h"
#include "results/list/QVResultListKeys.h"
#include "results/list/QVResultListModel.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using resultlistkeys::ColumnsChoiceDidChange;

namespace {

using Visited = std::vector<std::pair<QString, int>>;

// Collects what forEachChoice passes on, so identifiers, values and their order can be compared in
// one step.
Visited visit(const ColumnsChoiceDidChange &choice)
{
    Visited visited;
    choice.forEachChoice([&](const QString &identifier, int value) { visited.emplace_back(identifier, value); });
    return visited;
}

} // namespace

TEST(ColumnsChoiceTest, EveryColumnHasItsOwnChoiceUnderItsIdentifier)
{
    // A choice under another column's key would show or hide the wrong column.
    for (const QString &identifier : QVResultListModel::columnIdentifiers()) {
        SCOPED_TRACE(identifier.toStdString());
        ColumnsChoiceDidChange choice;
        ColumnsChoiceDidChange::Choice *column = choice.choiceOf(identifier);
        ASSERT_NE(column, nullptr);
        *column = 1;
        // A map with exactly one entry shows that no other column's slot was touched.
        EXPECT_EQ(platform::noticeUserInfo(choice), (QVariantMap{{identifier, 1}}));
        EXPECT_EQ(visit(choice), (Visited{{identifier, 1}}));
    }
    ColumnsChoiceDidChange choice;
    EXPECT_EQ(choice.choiceOf(QStringLiteral("no_such_col")), nullptr);
    EXPECT_EQ(choice.choiceOf(QString()), nullptr);
    EXPECT_TRUE(platform::noticeUserInfo(choice).isEmpty()); // nothing chosen, nothing sent
}

TEST(ColumnsChoiceTest, AnUntypedChoiceReadsItsColumnsInColumnOrderAndDropsOtherKeys)
{
    const ColumnsChoiceDidChange choice = platform::noticeFromUserInfo<ColumnsChoiceDidChange>(
        {{QStringLiteral("path_col"), 1}, {QStringLiteral("kind_col"), QStringLiteral("0")}, {"no_such_col", 1}});
    // The text "0" is read as the number 0 and still counts as a choice, unlike an unset column,
    // which is not visited. The unknown key has no slot and is lost.
    EXPECT_EQ(visit(choice), (Visited{{QStringLiteral("kind_col"), 0}, {QStringLiteral("path_col"), 1}}));
}
