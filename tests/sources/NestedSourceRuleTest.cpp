#include "SourceListTestSupport.h"

#include "sources/list/QVNestedSourceRule.h"

#include <QDir>

using namespace sourcetest;

namespace {

class NestedSourceRuleTest : public SourcesTest
{
protected:
    // A record of the folder below the tree, made on disk.
    std::shared_ptr<QVSourceItem> source(const QString &relative, bool on)
    {
        const QString path = tree.createDir(relative);
        auto record = QVSourceItem::initWithDictionary(
            itemFor(path, {{sourcekeys::kObservingIsOn, on}, {sourcekeys::kObservingHasStarted, true}}), nullptr);
        byName.insert(record->name(), record);
        return record;
    }
    // "Inbox off FP Work": name, switch, paused by force, the enclosing source's name.
    QString stateOf(const QString &name) const
    {
        const auto record = byName.value(name);
        QString line = name + (record->switchIsOn() ? QStringLiteral(" on") : QStringLiteral(" off"));
        if (record->isForcePaused())
            line += QStringLiteral(" FP");
        if (!record->parentPath().isEmpty())
            line += QLatin1Char(' ') + QFileInfo(record->parentPath()).fileName();
        return line;
    }
    QMap<QString, std::shared_ptr<QVSourceItem>> byName;
};

// The rule's scenarios: the sources (in table order), then a first pass, then
// the switch of one source turned off and a second pass; for each pass the
// requests posted, in order, and the sources' states afterwards.
TEST_F(NestedSourceRuleTest, EachScenarioPausesAndReleasesAsTheRuleSays)
{
    struct Source
    {
        const char *relative;
        bool on;
        const char *excludedBelowTree = nullptr; // an excluded location of this source
    };
    struct Case
    {
        const char *name;
        std::vector<Source> sources;
        QStringList firstPosts;
        QStringList firstStates;
        const char *switchedOff; // then a second pass; null: none
        QStringList secondPosts;
        QStringList secondStates;
    };
    const Case cases[] = {
        {"ThreeNestedAllOn",
         {{"Work", true}, {"Work/Inbox", true}, {"Work/Inbox/Old", true}},
         {"pause Inbox", "pause Old"},
         {"Work on", "Inbox off FP Work", "Old off FP Work"},
         "Work",
         // Old is given back its switch, then paused again by Inbox in the same pass.
         {"start Inbox", "start Old", "pause Old"},
         {"Work off", "Inbox on", "Old off FP Inbox"}},
        {"ExcludedByItsPath",
         {{"Work", true, "Work/Inbox"}, {"Work/Inbox", true}},
         {},
         {"Work on", "Inbox on"},
         nullptr,
         {},
         {}},
        // A location excludes whole folders: "Work/Inb" is not "Work/Inbox",
        // whose files the search of Work lists, so Inbox is paused.
        {"ExcludedByWholeFoldersOnly",
         {{"Work", true, "Work/Inb"}, {"Work/Inb/Old", true}, {"Work/Inbox", true}},
         {"pause Inbox"},
         {"Work on", "Old on", "Inbox off FP Work"},
         nullptr,
         {},
         {}},
        {"ALibraryIsNeverPaused",
         {{"Work", true}, {"Work/Pics.photoslibrary", true}},
         {},
         {"Work on", "Pics on"},
         nullptr,
         {},
         {}},
        {"SwitchedOffByTheUserBeforeStaysOff",
         {{"Work", true}, {"Work/Inbox", false}},
         {"pause Inbox"},
         {"Work on", "Inbox off FP Work"},
         "Work",
         {},
         {"Work off", "Inbox off"}},
        {"WholeComponentsOnly", {{"Work", true}, {"Workshop/Old", true}}, {}, {"Work on", "Old on"}, nullptr, {}, {}},
        {"InnerListedFirst",
         {{"Top/A", true}, {"Top", true}},
         {"pause A"},
         {"A off FP Top", "Top on"},
         "Top",
         {"start A"},
         {"A on", "Top off"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        byName.clear();
        const QString base = QString::fromLatin1(c.name) + QLatin1Char('/');
        QVNestedSourceRule::SourceItems items;
        for (const Source &s : c.sources) {
            items << source(base + QString::fromLatin1(s.relative), s.on);
            if (s.excludedBelowTree)
                items.last()->setExcludedByLocation({tree.path(base + QString::fromLatin1(s.excludedBelowTree))});
        }
        QStringList names;
        for (const auto &record : items)
            names << record->name();
        const auto states = [&] {
            QStringList lines;
            for (const QString &name : names)
                lines << stateOf(name);
            return lines;
        };
        RecordingListView view;
        const QVNestedSourceRule rule(&view);
        RequestLog log;

        rule.pauseRelativeFolders(items);
        EXPECT_EQ(log.lines(), c.firstPosts);
        EXPECT_EQ(states(), c.firstStates);
        EXPECT_TRUE(QVNestedSourceRule::isConsistent(items));
        if (!c.switchedOff)
            continue;
        log.mark();
        byName.value(QString::fromLatin1(c.switchedOff))->setSwitchIsOn(false);
        rule.pauseRelativeFolders(items);
        EXPECT_EQ(log.lines(), c.secondPosts);
        EXPECT_EQ(states(), c.secondStates);
        EXPECT_TRUE(QVNestedSourceRule::isConsistent(items));
        // Every visit redraws the row; a pause redraws its switch first.
        EXPECT_FALSE(view.reloads.isEmpty());
    }
}

TEST_F(NestedSourceRuleTest, TheAncestorTestComparesWholeComponentsOfTheAbsolutePaths)
{
    const auto work = source(QStringLiteral("Work"), true);
    const auto inbox = source(QStringLiteral("Work/Inbox"), true);
    const auto old = source(QStringLiteral("Work/Inbox/Old"), true);
    const auto workshop = source(QStringLiteral("Workshop"), true);
    EXPECT_TRUE(QVNestedSourceRule::item(*inbox, *work, work->pathElementsCount()));
    EXPECT_TRUE(QVNestedSourceRule::item(*old, *work, work->pathElementsCount()));
    EXPECT_FALSE(QVNestedSourceRule::item(*work, *inbox, inbox->pathElementsCount()));
    EXPECT_FALSE(QVNestedSourceRule::item(*workshop, *work, work->pathElementsCount()));
    EXPECT_FALSE(QVNestedSourceRule::item(*work, *work, work->pathElementsCount())) << "strict ancestors only";
}

TEST_F(NestedSourceRuleTest, ExcludedLocationsMatchWholeFoldersAndAnEmptyEntryMatchesNothing)
{
    struct Case
    {
        const char *path;
        QStringList excluded;
        bool expected;
    };
    const Case cases[] = {
        {"/Work/Inbox", {}, false},
        {"/Work/Inbox", {"/Work/Inb"}, false}, // the start of a name is no folder
        {"/Work/Inbox", {"Inb"}, false},       // nor a piece of the path
        {"/Work/Inbox", {"/Work/Inbox"}, true},
        {"/Work/Inbox/Old", {"/Work/Inbox/"}, true},
        {"/Work/Inbox", {"/Other", "/Work"}, true},
        {"/Work/Inbox", {"/Work/Inbox/Old"}, false},
        // An empty location is in every path: it would exclude every folder.
        {"/Work/Inbox", {""}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVNestedSourceRule::isParentFolderExcluded(QString::fromLatin1(c.path), c.excluded), c.expected)
            << c.path << " " << c.excluded.join(QLatin1Char(',')).toStdString();
}

TEST_F(NestedSourceRuleTest, ASwitchClickedOnInsideAWatchedSourceIsTurnedOffAgainAtOnce)
{
    const auto work = source(QStringLiteral("Work"), true);
    const auto inbox = source(QStringLiteral("Work/Inbox"), false);
    inbox->setObservingStarted(false);
    const QVNestedSourceRule::SourceItems items{work, inbox};
    RecordingListView view;
    const QVNestedSourceRule rule(&view);
    rule.pauseRelativeFolders(items);
    RequestLog log;

    rule.switchAction(items, 1);
    EXPECT_FALSE(inbox->switchIsOn());
    EXPECT_TRUE(inbox->isForcePaused());
    // Never started: the first switch-on goes to the registry, which only remembers it.
    EXPECT_EQ(log.lines(), QStringList({"pause Inbox", "first Inbox"}));

    rule.switchAction(items, 5); // a row beyond the list
    rule.pauseItemWithRow(items, -1, true);
    EXPECT_EQ(log.lines().size(), 2);
}

} // namespace
