/*
 * Exercises the undo manager through its public calls: registering actions against a target
 * address, grouping and naming them, then undoing, redoing or removing them by target. The
 * fixture's helper registers actions that append a label to a log, so the log's order shows what
 * ran and when. Redo comes from a second registration: an action that registers its own reverse
 * while being undone puts that reverse on the redo stack. The last two tests do without the
 * fixture and cover targets that are destroyed, and windows that share a manager and drive menu
 * actions.
 */
#include "platform/undo/UndoManager.h"
#include "TestEnv.h"

#include <QAction>
#include <QSignalSpy>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using platform::UndoManager;

namespace {

// Each registration appends its label to the log when performed.
class UndoManagerTest : public testing::Test
{
protected:
    // A null name skips setActionName, so the step stays unnamed, while an empty but non-null name
    // is still passed on. The label is captured by value because the action runs after this call
    // has returned.
    void add(const void *target, const QString &label, const QString &name = QString())
    {
        m_manager.registerUndoWithTarget(target, [this, label] { m_log.append(label); });
        if (!name.isNull())
            m_manager.setActionName(name);
    }
    // Undoes until undo() reports that nothing is left, so the result lists labels newest first.
    // The loop ends because a registration made during an undo goes to the redo stack, not back
    // onto the stack being drained.
    QStringList undoAll()
    {
        m_log.clear();
        while (m_manager.undo()) {}
        return m_log;
    }

    UndoManager m_manager;
    QStringList m_log;
    // These two serve as distinct target addresses; their values are not read.
    const int m_a = 0;
    const int m_b = 0;
};

// The mark undo's shape: the action puts the old value back and registers the
// value it replaced, so it toggles between undo and redo.
struct Marks
{
    UndoManager *manager = nullptr;
    QString value;
    // Registers before assigning, because the closure has to capture the value about to be
    // replaced. Going from "x" to "y" stores set("x"); when that runs it first registers set("y"),
    // which becomes the redo. The closure keeps this pointer, so the object must stay in place
    // while its actions are registered.
    void set(const QString &newValue)
    {
        manager->registerUndoWithTarget(this, [this, old = value] { set(old); });
        value = newValue;
    }
};

} // namespace

TEST_F(UndoManagerTest, RemovingOneTargetsActionsLeavesTheOthersInOrder)
{
    // Five steps result, oldest first: "first" {a1}, "second" {b1}, "mixed" {a2, b2, a3, b3},
    // "only a" {a4} and "top" {b4}. A registration outside an explicit group forms a step of its
    // own.
    add(&m_a, QStringLiteral("a1"), QStringLiteral("first"));
    add(&m_b, QStringLiteral("b1"), QStringLiteral("second"));
    m_manager.beginUndoGrouping();
    add(&m_a, QStringLiteral("a2"));
    add(&m_b, QStringLiteral("b2"));
    add(&m_a, QStringLiteral("a3"));
    add(&m_b, QStringLiteral("b3"));
    // Set while the group is open, the name belongs to the whole group and not just to b3.
    m_manager.setActionName(QStringLiteral("mixed"));
    m_manager.endUndoGrouping();
    add(&m_a, QStringLiteral("a4"), QStringLiteral("only a"));
    add(&m_b, QStringLiteral("b4"), QStringLiteral("top"));

    m_manager.removeAllActionsWithTarget(&m_a);

    // Only b's actions are left, each in its group, the groups in order and
    // named; the group that held only a's action is gone.
    const QStringList names{QStringLiteral("top"), QStringLiteral("mixed"), QStringLiteral("second")};
    const QList<QStringList> steps{
        {QStringLiteral("b4")}, {QStringLiteral("b3"), QStringLiteral("b2")}, {QStringLiteral("b1")}};
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The name is read before undo(), which takes the step off the stack.
        EXPECT_EQ(m_manager.undoActionName(), names[i]);
        m_log.clear();
        ASSERT_TRUE(m_manager.undo());
        EXPECT_EQ(m_log, steps[i]);
    }
    EXPECT_FALSE(m_manager.canUndo());
}

TEST_F(UndoManagerTest, RemovingATargetAlsoReachesTheRedoStackAndTheOpenGroup)
{
    // Two redo groups: one of marks, one of the list.
    Marks marks{&m_manager, QStringLiteral("x")};
    marks.set(QStringLiteral("y"));
    m_manager.registerUndoWithTarget(
        &m_b, [&] { m_manager.registerUndoWithTarget(&m_b, [&] { m_log.append(QStringLiteral("list redo")); }); });
    // The first undo runs the list action and the second the marks action, so the marks redo ends
    // up on top of the list redo.
    m_manager.undo();
    m_manager.undo();
    EXPECT_EQ(marks.value, QStringLiteral("x"));
    m_manager.removeAllActionsWithTarget(&marks);
    m_log.clear();
    // With the marks redo removed from the top, one redo reaches the list action beneath it. Had
    // the marks redo run instead, the value would be "y" again.
    ASSERT_TRUE(m_manager.redo());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("list redo")});
    EXPECT_EQ(marks.value, QStringLiteral("x"));
    EXPECT_FALSE(m_manager.canRedo());

    m_manager.removeAllActions();
    m_manager.beginUndoGrouping();
    add(&m_a, QStringLiteral("open a"));
    add(&m_b, QStringLiteral("open b"));
    // The group has not been closed yet, so the removal has to reach actions still being collected
    // as well as finished steps.
    m_manager.removeAllActionsWithTarget(&m_a);
    m_manager.endUndoGrouping();
    EXPECT_EQ(undoAll(), QStringList{QStringLiteral("open b")});
}

TEST_F(UndoManagerTest, RegisteringWhileUndoingBecomesRedoAndWhileRedoingBecomesUndo)
{
    Marks marks{&m_manager, QStringLiteral("none")};
    // Leaves two steps: "Mark by date" restores "none", and "Mark by location", on top, restores
    // "by date".
    marks.set(QStringLiteral("by date"));
    m_manager.setActionName(QStringLiteral("Mark by date"));
    marks.set(QStringLiteral("by location"));
    m_manager.setActionName(QStringLiteral("Mark by location"));

    ASSERT_TRUE(m_manager.undo());
    EXPECT_EQ(marks.value, QStringLiteral("by date"));
    EXPECT_TRUE(m_manager.canRedo());
    EXPECT_EQ(m_manager.redoActionName(), QStringLiteral("Mark by location")); // the name goes along
    EXPECT_EQ(m_manager.undoActionName(), QStringLiteral("Mark by date"));

    ASSERT_TRUE(m_manager.undo());
    EXPECT_EQ(marks.value, QStringLiteral("none"));
    EXPECT_FALSE(m_manager.canUndo());

    // Redoing registers undos, and keeps what is left to redo.
    ASSERT_TRUE(m_manager.redo());
    EXPECT_EQ(marks.value, QStringLiteral("by date"));
    EXPECT_TRUE(m_manager.canUndo());
    EXPECT_TRUE(m_manager.canRedo());
    ASSERT_TRUE(m_manager.redo());
    EXPECT_EQ(marks.value, QStringLiteral("by location"));
    EXPECT_FALSE(m_manager.canRedo());
    EXPECT_EQ(m_manager.undoActionName(), QStringLiteral("Mark by location"));

    // A new registration outside undo and redo drops what could be redone.
    m_manager.undo();
    ASSERT_TRUE(m_manager.canRedo());
    // The value is "by date" here, after one undo. This registers "by date" as the old value and
    // discards the redo to "by location", so the undo below returns to "by date".
    marks.set(QStringLiteral("random"));
    EXPECT_FALSE(m_manager.canRedo());
    m_manager.undo();
    EXPECT_EQ(marks.value, QStringLiteral("by date"));
}

TEST_F(UndoManagerTest, AnActionNameSetWhileUndoingNamesTheRedo)
{
    Marks marks{&m_manager, QStringLiteral("none")};
    // The target serves just as an address here. The name set inside the action goes to the redo
    // being built; without it the redo would carry over "Mark" from the undone step.
    m_manager.registerUndoWithTarget(&marks, [&] {
        m_manager.registerUndoWithTarget(&marks, [] {});
        m_manager.setActionName(QStringLiteral("Mark again"));
        EXPECT_TRUE(m_manager.isUndoing());
        EXPECT_FALSE(m_manager.isRedoing());
    });
    m_manager.setActionName(QStringLiteral("Mark"));
    m_manager.undo();
    EXPECT_EQ(m_manager.redoActionName(), QStringLiteral("Mark again"));
    EXPECT_FALSE(m_manager.isUndoing());
}

TEST_F(UndoManagerTest, AGroupUndoesAsOneStepLastActionFirst)
{
    add(&m_a, QStringLiteral("before"));
    m_manager.beginUndoGrouping();
    add(&m_a, QStringLiteral("1"));
    m_manager.beginUndoGrouping(); // nested: part of the outer group
    add(&m_b, QStringLiteral("2"));
    m_manager.endUndoGrouping();
    add(&m_a, QStringLiteral("3"));
    m_manager.setActionName(QStringLiteral("Move 3 Items"));
    // Closing the inner group only brings the level down from 2 to 1, so "3" and the name still
    // went into the outer group.
    EXPECT_EQ(m_manager.groupingLevel(), 1);
    m_manager.endUndoGrouping();
    EXPECT_EQ(m_manager.groupingLevel(), 0);

    m_log.clear();
    EXPECT_EQ(m_manager.undoActionName(), QStringLiteral("Move 3 Items"));
    ASSERT_TRUE(m_manager.undo());
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(undoAll(), QStringList{QStringLiteral("before")});

    // An empty group leaves nothing; a stray end is harmless.
    m_manager.beginUndoGrouping();
    m_manager.endUndoGrouping();
    m_manager.endUndoGrouping();
    EXPECT_FALSE(m_manager.canUndo());
    EXPECT_EQ(m_manager.groupingLevel(), 0);

    // undo() closes a group still open and undoes it.
    m_manager.beginUndoGrouping();
    add(&m_a, QStringLiteral("open"));
    EXPECT_TRUE(m_manager.canUndo());
    // The first undo() inside undoAll() meets the open group, closes it and runs its action, which
    // also brings the level back to 0.
    EXPECT_EQ(undoAll(), QStringList{QStringLiteral("open")});
    EXPECT_EQ(m_manager.groupingLevel(), 0);
}

TEST_F(UndoManagerTest, ActionNamesGiveTheMenuTitles)
{
    struct Case
    {
        const char *name; // null: no name set
        const char *undoTitle;
    };
    const Case cases[] = {
        {nullptr, "Undo"},
        {"", "Undo"},
        {"Mark All", "Undo Mark All"},
        {"Rename %@ files", "Undo Rename %@ files"}, // a placeholder in the name stays as it is
    };
    for (const Case &c : cases) {
        m_manager.removeAllActions();
        // The null and empty rows take different paths: null becomes a null QString, so add()
        // never calls setActionName, while "" gives an empty, non-null string that is set as the
        // name. Both must show the bare title.
        add(&m_a, QStringLiteral("x"), c.name ? QString::fromUtf8(c.name) : QString());
        EXPECT_EQ(m_manager.undoMenuItemTitle(), QString::fromUtf8(c.undoTitle)) << (c.name ? c.name : "(null)");
        EXPECT_EQ(m_manager.redoMenuItemTitle(), QStringLiteral("Redo"));
        // The logging action leaves nothing to redo, so a second step is needed whose action
        // registers a reverse. Undoing it carries its name over to the redo title.
        m_manager.registerUndoWithTarget(&m_b, [&] { m_manager.registerUndoWithTarget(&m_b, [] {}); });
        m_manager.setActionName(QString::fromUtf8(c.name ? c.name : ""));
        m_manager.undo();
        // Swaps the first four characters, the word "Undo", so "Undo Mark All" becomes "Redo Mark
        // All" and a bare "Undo" becomes "Redo".
        const QString redo = QString::fromUtf8(c.undoTitle).replace(0, 4, QStringLiteral("Redo"));
        EXPECT_EQ(m_manager.redoMenuItemTitle(), redo);
    }
    m_manager.removeAllActions();
    EXPECT_FALSE(m_manager.canUndo());
    EXPECT_FALSE(m_manager.canRedo());
    EXPECT_EQ(m_manager.undoMenuItemTitle(), QStringLiteral("Undo"));
}

TEST_F(UndoManagerTest, ChangeNoticesComeOnceAndOnlyForWhatTheMenuShows)
{
    QSignalSpy spy(&m_manager, &UndoManager::changed);
    add(&m_a, QStringLiteral("x"));
    EXPECT_EQ(spy.count(), 1); // can undo now
    m_manager.setActionName(QStringLiteral("Mark"));
    EXPECT_EQ(spy.count(), 2);
    m_manager.setActionName(QStringLiteral("Mark"));
    EXPECT_EQ(spy.count(), 2); // nothing new to show

    // An undo whose action registers, names and removes: one notice.
    m_manager.registerUndoWithTarget(&m_b, [&] {
        m_manager.registerUndoWithTarget(&m_b, [] {});
        m_manager.setActionName(QStringLiteral("Again"));
        m_manager.removeAllActionsWithTarget(&m_a);
    });
    // Taken after the registration above, which may itself have sent a notice, so that the later
    // counts measure just the undo and the removals.
    const int before = spy.count();
    m_manager.undo();
    EXPECT_EQ(spy.count(), before + 1);
    // The running action removed the "x" step from the undo stack, while its own registration
    // remains as the redo.
    EXPECT_FALSE(m_manager.canUndo());
    EXPECT_TRUE(m_manager.canRedo());

    m_manager.removeAllActions();
    EXPECT_EQ(spy.count(), before + 2);
    // Both stacks are already empty, so a second clearing changes nothing and sends no notice.
    m_manager.removeAllActions();
    EXPECT_EQ(spy.count(), before + 2);
}

TEST_F(UndoManagerTest, TheTargetsLeftActionsOfTheGroupBeingUndoneDoNotRun)
{
    // A group of actions on a controller, and an action that lets the
    // controller go first (its owner removes its actions).
    add(&m_a, QStringLiteral("a1"));
    add(&m_a, QStringLiteral("a2"));
    m_manager.beginUndoGrouping();
    add(&m_a, QStringLiteral("a3"));
    add(&m_b, QStringLiteral("b"));
    m_manager.registerUndoWithTarget(&m_b, [&] {
        m_log.append(QStringLiteral("a goes"));
        m_manager.removeAllActionsWithTarget(&m_a);
    });
    m_manager.endUndoGrouping();
    // The group runs backwards, so the removal comes first, then "b", and a3 is skipped although
    // its group is already being undone. The older steps a1 and a2 are gone from the stack too,
    // which is why nothing is left to undo.
    EXPECT_EQ(undoAll(), (QStringList{QStringLiteral("a goes"), QStringLiteral("b")}));
    EXPECT_FALSE(m_manager.canUndo());
}

TEST_F(UndoManagerTest, TheSystemsIdiomsLeaveTheStacksAsTheyExpect)
{
    const int application = 0;

    // Dropping the mark undo: a do-nothing registration, then remove all.
    Marks marks{&m_manager, QStringLiteral("none")};
    marks.set(QStringLiteral("all"));
    m_manager.undo();
    ASSERT_TRUE(m_manager.canRedo());
    // Being outside undo and redo, this registration already discards the redo; removeAllActions()
    // then clears the do-nothing step it added.
    m_manager.registerUndoWithTarget(&application, [] {});
    m_manager.removeAllActions();
    EXPECT_FALSE(m_manager.canUndo());
    EXPECT_FALSE(m_manager.canRedo());

    // An undo that leaves nothing to redo: it registers a do-nothing redo for
    // the application, whose actions are removed on the next turn.
    add(&m_a, QStringLiteral("earlier"), QStringLiteral("Mark All"));
    m_manager.beginUndoGrouping();
    m_manager.registerUndoWithTarget(&m_b, [&] {
        m_log.append(QStringLiteral("moved back"));
        m_manager.registerUndoWithTarget(&application, [] {});
        // Queued, so the removal runs from the event loop after undo() has returned. That is why
        // canRedo() is still true right after the undo and turns false only during the wait.
        QMetaObject::invokeMethod(
            &m_manager, [&] { m_manager.removeAllActionsWithTarget(&application); }, Qt::QueuedConnection);
    });
    m_manager.endUndoGrouping();
    // Named after the group has closed, the name still goes to that newest step; the earlier one
    // keeps "Mark All", as the last check shows.
    m_manager.setActionName(QStringLiteral("Move 2 Items"));
    m_log.clear();
    ASSERT_TRUE(m_manager.undo());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("moved back")});
    EXPECT_TRUE(m_manager.canRedo());
    ASSERT_TRUE(testenv::waitFor([&] { return !m_manager.canRedo(); }));
    EXPECT_EQ(m_manager.undoActionName(), QStringLiteral("Mark All")); // the earlier undo stays
}

TEST(UndoManagerQObjectTest, AnActionOfATargetThatIsGoneIsSkipped)
{
    class Controller : public QObject
    {
    public:
        void undoMark(const QVariantMap &record) { received = record; }
        QVariantMap received;
    };
    UndoManager manager;
    auto kept = std::make_unique<Controller>();
    auto gone = std::make_unique<Controller>();
    manager.registerUndoWithTarget(kept.get(), &Controller::undoMark, QVariantMap{{QStringLiteral("tag"), 3}});
    // Registered last, so the first undo meets the destroyed target. That step still counts as
    // undone and returns true, and the second undo delivers tag 3 to the surviving one.
    manager.registerUndoWithTarget(gone.get(), &Controller::undoMark, QVariantMap{{QStringLiteral("tag"), 4}});
    gone.reset();
    EXPECT_TRUE(manager.undo()); // skipped, no crash
    EXPECT_TRUE(manager.undo());
    EXPECT_EQ(kept->received.value(QStringLiteral("tag")).toInt(), 3);

    // A plain target works the same way, and is removed by its address.
    struct Plain
    {
        void act(int value) { last = value; }
        int last = 0;
    } plain;
    // Plain is not a QObject, so its destruction gives no signal; its actions have to be removed
    // by address. The undo calls act(8), and the removal drops the remaining act(7).
    manager.registerUndoWithTarget(&plain, &Plain::act, 7);
    manager.registerUndoWithTarget(&plain, &Plain::act, 8);
    manager.undo();
    EXPECT_EQ(plain.last, 8);
    manager.removeAllActionsWithTarget(&plain);
    EXPECT_FALSE(manager.canUndo());
}

TEST(UndoManagerWindowTest, EachWindowHasOneManagerAndTheMenuItemsFollowIt)
{
    QWidget window;
    auto *table = new QWidget(&window);
    auto *button = new QWidget(&window);
    QWidget otherWindow;
    UndoManager *manager = UndoManager::forWindow(table);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(UndoManager::forWindow(button), manager);
    EXPECT_EQ(UndoManager::forWindow(&window), manager);
    EXPECT_NE(UndoManager::forWindow(&otherWindow), manager);
    // With the window as its parent, the manager is deleted along with it by Qt's object
    // ownership.
    EXPECT_EQ(manager->parent(), &window);
    // A sheet on the window shares its manager; a free window has its own.
    auto *sheet = new QWidget(&window, Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    auto *sheetButton = new QWidget(sheet);
    EXPECT_EQ(UndoManager::forWindow(sheetButton), manager);
    // Like the sheet, this is a separate top-level window parented to the first one, but it is a
    // tool window and not window-modal, so it does not share the manager.
    auto *palette = new QWidget(&window, Qt::Tool);
    EXPECT_NE(UndoManager::forWindow(palette), manager);

    // Created while the stacks are empty, so the later checks show that existing actions follow
    // changes in the manager.
    QAction *undo = manager->createUndoAction(&window);
    QAction *redo = manager->createRedoAction(&window);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    int value = 0;
    // Stands for an edit from 0 to 1: undoing restores 0 and registers the step that sets 1 again.
    // That inner action registers nothing further, so the redo is used up once triggered.
    manager->registerUndoWithTarget(table, [&] {
        value = 0;
        manager->registerUndoWithTarget(table, [&] { value = 1; });
    });
    manager->setActionName(QStringLiteral("Mark All"));
    value = 1;
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Mark All"));
    undo->trigger();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Mark All"));
    redo->trigger();
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
}
