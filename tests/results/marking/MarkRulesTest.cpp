// The rules of the mark menu over items with fixed dates, one group or
// several, as a table.
#include "TestEnv.h"
#include "ThreadMeeting.h"

#include "library/QVFilesUtilities.h"
#include "results/QVFoundItem.h"
#include "results/marking/QVMarkRules.h"
#include "sources/search/QVSearchItem.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

// One copy of the fixture: its group, dates and flags.
struct Copy
{
    // The tables fill these fields by position: {1, 5, 30} is group 1, modified 5, added 30, and
    // {1} leaves both dates at 0, which the cases treat as no date. A field moved or inserted here
    // changes the meaning of every case.
    qint64 group = 1;
    double modified = 0;
    double added = 0;
    bool accepted = false;
    bool marked = false;
    QString folder = QStringLiteral("a");
};

// The dates live in two maps beside the items, not on the files, so a case fully controls what a
// date rule sees. makeItems() fills the maps and dates() hands them to the rules as lookups.
class MarkRulesTest : public ::testing::Test
{
protected:
    // The copies as found items, files on disk below HOME/<folder>/, in order.
    std::vector<QVFoundItemPtr> makeItems(const std::vector<Copy> &copies)
    {
        std::vector<QVFoundItemPtr> items;
        for (size_t i = 0; i < copies.size(); ++i) {
            const Copy &copy = copies[i];
            const QString dir = QDir(testenv::home()).filePath(copy.folder);
            QDir().mkpath(dir);
            // Numbered by position, so a later call with the same folders writes the same paths
            // again, which also brings back a file a test has removed.
            const QString path = dir + QStringLiteral("/f%1").arg(i);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
            // The third copy (i = 2) gets ID 3, size 102 and file f2. The size is the row's alone;
            // the file on disk holds one byte.
            const QVariantMap row{{QStringLiteral("file_ID"), qint64(i + 1)},
                                  {QStringLiteral("tot_size"), qint64(100 + i)},
                                  {QStringLiteral("duplicate_group_id"), copy.group},
                                  {QStringLiteral("duplicate_is_accepted"), copy.accepted ? 1 : 0}};
            QVFoundItemPtr item = QVFoundItem::itemWithSearchItem(QVSearchItem::itemWithDictionary(row, path, false));
            item->setGroupID(copy.group);
            item->setDupeIsAccepted(copy.accepted);
            item->setIsMarked(copy.marked);
            // Keyed by address, and entries outlive their items. Assignment overwrites, so an item
            // that lands on a reused address gets its own date and not the old one.
            modified[item.get()] = copy.modified;
            added[item.get()] = copy.added;
            items.push_back(item);
        }
        return items;
    }

    // The lookups capture the fixture and must not outlive it. at() throws for an item that
    // makeItems() did not produce, so a stray item can't pass as one without a date.
    QVMarkRules::Dates dates()
    {
        return {[this](const QVFoundItem &item) { return modified.at(&item); },
                [this](const QVFoundItem &item) { return added.at(&item); }};
    }

    static std::string marksOf(const std::vector<QVFoundItemPtr> &items)
    {
        std::string marks;
        for (const QVFoundItemPtr &item : items)
            marks += item->isMarked() ? 'x' : '-';
        return marks;
    }

    std::map<const QVFoundItem *, double> modified;
    std::map<const QVFoundItem *, double> added;
};

// An empty folder means the rule is applied with no folder at all.
struct RuleCase
{
    const char *name;
    qint64 tag;
    std::vector<Copy> copies;
    std::string expected;       // one character per copy: 'x' marked
    QString folder = QString(); // rule 5
};

TEST_F(MarkRulesTest, EachRuleMarksAsTheMenuSays)
{
    // Dates are chosen so that a wrong key shows. In the first case the added dates 30, 10, 20
    // keep the second copy, "x-x"; going by the modified dates 5, 6, 7 would keep the first and
    // give "-xx".
    const std::vector<RuleCase> cases = {
        // Rule 1: the copy added first stays; on equal (no) dates, the one modified first.
        {"default keeps the copy added first", 1, {{1, 5, 30}, {1, 6, 10}, {1, 7, 20}}, "x-x"},
        {"default without dates added keeps the copy modified first", 1, {{1, 50}, {1, 10}, {1, 30}}, "x-x"},
        {"default on a copy without date added marks it (it sorts as newest)", 1, {{1, 5, 0}, {1, 6, 10}}, "x-"},
        // Rule 2: the newest and every copy of its date stay.
        {"keep newest", 2, {{1, 10}, {1, 30}, {1, 20}}, "x-x"},
        {"keep newest, all of one date: nothing", 2, {{1, 10}, {1, 10}, {1, 10}}, "---"},
        {"keep newest, ties at the newest stay", 2, {{1, 30}, {1, 10}, {1, 30}}, "-x-"},
        // Rule 3: the oldest and every copy of its date stay.
        {"keep oldest", 3, {{1, 10}, {1, 30}, {1, 20}}, "-xx"},
        {"keep oldest, ties at the oldest stay", 3, {{1, 10}, {1, 30}, {1, 10}}, "-x-"},
        // Rule 4: the copies added last, never the last one.
        {"added last, equal dates of two: the first only", 4, {{1, 0, 10}, {1, 0, 10}}, "x-"},
        {"added last", 4, {{1, 0, 10}, {1, 0, 30}, {1, 0, 20}}, "-x-"},
        {"added last, no dates: all but the last", 4, {{1}, {1}, {1}}, "xx-"},
        // Rule 6 and the group boundaries.
        {"all but the last of each group", 6, {{1}, {1}, {2}, {2}, {2}}, "x-xx-"},
        // Rule 8.
        {"accepted copies", 8, {{1, 0, 0, true}, {1}, {1, 0, 0, true}}, "x-x"},
        {"accepted copies, all accepted: all but the last", 8, {{1, 0, 0, true}, {1, 0, 0, true}}, "x-"},
        {"accepted copies, none: nothing", 8, {{1}, {1}}, "--"},
        // Rule 9: a group with marked and unmarked copies swaps; a full or empty one stays.
        {"swap", 9, {{1, 0, 0, false, true}, {1}, {2, 0, 0, false, true}, {2, 0, 0, false, true}, {3}, {3}}, "-xxx--"},
        // Rule 10.
        {"unmark all", 10, {{1, 0, 0, false, true}, {1, 0, 0, false, true}}, "--"},
        // Rule 5: inside the picked folder, never every copy of a group.
        {"inside a folder",
         5,
         {{1, 0, 0, false, false, "a"}, {1, 0, 0, false, false, "b"}, {1, 0, 0, false, false, "a"}},
         "-x-",
         QStringLiteral("b")},
        {"inside a folder holding every copy: all but the last",
         5,
         {{1, 0, 0, false, false, "b"}, {1, 0, 0, false, false, "b"}, {1, 0, 0, false, false, "b"}},
         "xx-",
         QStringLiteral("b")},
        {"a folder whose name only starts like it is not it",
         5,
         {{1, 0, 0, false, false, "b"}, {1, 0, 0, false, false, "bb"}},
         "x-",
         QStringLiteral("b")},
        {"a folder whose name only starts like it is not it (reversed)",
         5,
         {{1, 0, 0, false, false, "bb"}, {1, 0, 0, false, false, "b"}},
         "-x",
         QStringLiteral("b")},
    };
    for (const RuleCase &rule : cases) {
        SCOPED_TRACE(rule.name);
        const std::vector<QVFoundItemPtr> items = makeItems(rule.copies);
        QList<QUrl> folders;
        if (!rule.folder.isEmpty())
            folders << QUrl::fromLocalFile(QDir(testenv::home()).filePath(rule.folder));
        QVMarkRules::applyRule(rule.tag, items, folders, dates());
        EXPECT_EQ(marksOf(items), rule.expected);
    }
}

TEST_F(MarkRulesTest, RulesUnmarkAFullyMarkedGroupFirstAndKeepOneCopy)
{
    // Rules 9 and 10 are left out because they don't promise to keep a copy by choosing one: the
    // swap leaves a full group marked, as the table above shows, and 10 clears everything.
    for (qint64 tag : {1, 2, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(tag);
        // Every copy is accepted, inside the folder and dated differently, so each of these rules
        // has candidates to mark while the group starts fully marked.
        const std::vector<QVFoundItemPtr> items =
            makeItems({{1, 10, 10, true, true, "b"}, {1, 20, 20, true, true, "b"}, {1, 30, 30, true, true, "b"}});
        QVMarkRules::applyRule(tag, items, {QUrl::fromLocalFile(QDir(testenv::home()).filePath("b"))}, dates());
        const std::string marks = marksOf(items);
        EXPECT_NE(marks.find('-'), std::string::npos) << marks;
    }
}

TEST_F(MarkRulesTest, RuleFiveMarksNothingWithoutAFolderAndNeverACopyWhoseFileIsGone)
{
    // One copy starts marked, so "--" also shows that rule 5 takes old marks off when it has no
    // folder to work with.
    std::vector<QVFoundItemPtr> items = makeItems({{1, 0, 0, false, true, "b"}, {1, 0, 0, false, false, "b"}});
    QVMarkRules::applyRule(5, items, {}, dates());
    EXPECT_EQ(marksOf(items), "--");

    items = makeItems({{1, 0, 0, false, false, "b"}, {1, 0, 0, false, false, "b"}, {1, 0, 0, false, false, "b"}});
    // With all three files present the table expects "xx-". Without the first file, that copy is
    // the one left unmarked, and both others can be marked.
    ASSERT_TRUE(QFile::remove(items[0]->url().toLocalFile()));
    QVMarkRules::applyRule(5, items, {QUrl::fromLocalFile(QDir(testenv::home()).filePath("b"))}, dates());
    EXPECT_EQ(marksOf(items), "-xx");
}

TEST_F(MarkRulesTest, InvertingAndRestoringAStatus)
{
    const std::vector<QVFoundItemPtr> items = makeItems({{1, 0, 0, false, true}, {1}, {1}});
    const QVMarkStatus before = QVMarkRules::currentMarkStatus(items);
    QVMarkRules::markAllItems(items);
    EXPECT_EQ(marksOf(items), "-xx");
    // Two more inversions go from "-xx" to "x--" and back to "-xx", so every mark differs from the
    // saved status when it is restored. After an odd number the undo would have nothing to change.
    QVMarkRules::markAllItems(items);
    QVMarkRules::markAllItems(items);
    QVMarkRules::undoMarkWithDict(before);
    EXPECT_EQ(marksOf(items), "x--");
}

} // namespace

namespace {

// Over many copies the dates are read side by side, once each: the marks
// are those of the same rule applied group by group.
TEST_F(MarkRulesTest, ADateRuleOverManyCopiesReadsEachDateOnceAndMarksAsGroupByGroup)
{
    // Two copies per group put the total about 200 above the threshold, whatever its value: a
    // threshold of 1000 would give 600 groups and 1200 items.
    const int groups = int(QVMarkRules::kDatesReadSideBySideFrom) / 2 + 100;
    std::vector<Copy> copies;
    for (int group = 1; group <= groups; ++group)
        for (int copy = 0; copy < 2; ++copy)
            copies.push_back({group, double((group * 7 + copy * 3) % 11), double((group * 5 + copy) % 13)});
    const std::vector<QVFoundItemPtr> items = makeItems(copies);
    for (const qint64 tag : {QVMarkRules::kKeepAddedFirst, QVMarkRules::kKeepNewest, QVMarkRules::kKeepOldest,
                             QVMarkRules::kMarkAddedLast}) {
        SCOPED_TRACE(tag);
        std::string expected;
        // Steps by two because makeItems() keeps the order of the copies, which puts each group's
        // pair side by side.
        for (size_t start = 0; start < items.size(); start += 2) {
            const std::vector<QVFoundItemPtr> group{items[start], items[start + 1]};
            QVMarkRules::applyRule(tag, group, {}, dates());
            expected += marksOf(group);
        }
        // The reference pass marked these same items. Left in place, its marks would let a rule
        // that did nothing compare equal.
        QVMarkRules::unmarkItems(items);
        // Atomic because the lookups below run on several threads at once.
        std::atomic<int> modifiedReads{0}, addedReads{0};
        // Each read waits until a second thread reads too: read one after
        // the other, they would come through only at the meeting's limit.
        resulttest::ThreadMeeting meeting(2);
        const QVMarkRules::Dates counted{[&](const QVFoundItem &item) {
                                             ++modifiedReads;
                                             meeting.arrive();
                                             // at() never inserts, so concurrent lookups leave the
                                             // map unchanged; operator[] could modify it.
                                             return modified.at(&item);
                                         },
                                         [&](const QVFoundItem &item) {
                                             ++addedReads;
                                             return added.at(&item);
                                         }};
        QVMarkRules::applyRule(tag, items, {}, counted);
        EXPECT_EQ(marksOf(items), expected);
        // Exactly one modified read per item is expected under all four rules, those that go by
        // the date added included. Added dates have only an upper limit, so a rule may skip them
        // but not read them twice over.
        EXPECT_EQ(modifiedReads.load(), int(items.size()));
        EXPECT_LE(addedReads.load(), int(items.size()));
        EXPECT_GE(meeting.threads().size(), 2u) << "the dates are read on more than one thread";
    }
}

} // namespace
