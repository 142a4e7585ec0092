/*
 * Records inverse actions in groups and performs them to undo or redo. A registration goes into
 * the open group, or else becomes a group of its own on the stack that m_state selects. perform()
 * takes the top group off one stack and runs it inside a newly opened group, so whatever its
 * actions register becomes the single step for the opposite direction. Each changing call holds a
 * Batch, and the outermost one compares what the menu shows before and after to decide whether
 * changed() is sent. The menu actions refresh on that signal.
 */
#include "platform/undo/UndoManager.h"

#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"

#include <QAction>
#include <QDebug>
#include <QKeySequence>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

const char kWindowManagerName[] = "velmora_window_undo_manager";

} // namespace

// Collects the changes of one public call (and of everything it sets off) into
// a single changed() at its end.
class UndoManager::Batch
{
public:
    explicit Batch(UndoManager &manager) : m_manager(manager)
    {
        // Only the outermost batch takes the picture; a registration made by an action inside
        // undo() runs at a deeper level and leaves it alone.
        if (m_manager.m_batchDepth++ == 0)
            m_manager.m_shownBefore = m_manager.shown();
    }
    ~Batch()
    {
        // The depth is back at zero before the signal, so a slot that changes the manager opens a
        // batch of its own. Equal pictures send nothing: a second unnamed action on top of an
        // unnamed one changes neither title nor enabled state.
        if (--m_manager.m_batchDepth == 0 && !(m_manager.shown() == m_manager.m_shownBefore))
            emit m_manager.changed();
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

private:
    UndoManager &m_manager;
};

UndoManager::UndoManager(QObject *parent) : QObject(parent)
{
}

UndoManager::~UndoManager() = default;

UndoManager *UndoManager::forWindow(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    // A sheet works on its parent window's content, so it shares that window's manager.
    while (window->windowModality() == Qt::WindowModal && window->parentWidget())
        window = window->parentWidget()->window();
    // The search stays with direct children, so a manager that belongs to a widget deeper in the
    // window is not taken for the window's own.
    auto *manager = window->findChild<UndoManager *>(QLatin1String(kWindowManagerName), Qt::FindDirectChildrenOnly);
    if (!manager) {
        manager = new UndoManager(window);
        manager->setObjectName(QLatin1String(kWindowManagerName));
    }
    return manager;
}

void UndoManager::registerUndoWithTarget(const void *target, std::function<void()> action)
{
    Q_ASSERT(isMainThread());
    Batch batch(*this);
    // Redo steps fit only the state the last undo left, which a fresh change alters. While redoing
    // they must stay: with two steps undone, redoing the first registers its inverse and the
    // second is still to come.
    if (m_state == State::Normal)
        m_redoStack.clear();
    if (m_groupingLevel > 0) {
        m_openGroup.actions.push_back(Action{target, std::move(action)});
        return;
    }
    Group group;
    group.actions.push_back(Action{target, std::move(action)});
    stackForRegistrations().push_back(std::move(group));
}

void UndoManager::removeAllActions()
{
    Q_ASSERT(isMainThread());
    Batch batch(*this);
    m_undoStack.clear();
    m_redoStack.clear();
    // Only the actions go; the grouping level stays, so the caller's pending endUndoGrouping()
    // still finds its group.
    m_openGroup.actions.clear();
}

void UndoManager::removeAllActionsWithTarget(const void *target)
{
    Q_ASSERT(isMainThread());
    Batch batch(*this);
    const auto ofTarget = [target](const Action &action) { return action.target == target; };
    for (std::vector<Group> *stack : {&m_undoStack, &m_redoStack}) {
        for (Group &group : *stack)
            std::erase_if(group.actions, ofTarget);
        std::erase_if(*stack, [](const Group &group) { return group.actions.empty(); });
    }
    // These two lists may be left empty: endUndoGrouping() drops an empty group, and the loop in
    // perform() simply ends.
    std::erase_if(m_openGroup.actions, ofTarget);
    std::erase_if(m_performing, ofTarget);
}

void UndoManager::beginUndoGrouping()
{
    Q_ASSERT(isMainThread());
    if (m_groupingLevel++ == 0)
        m_openGroup = Group();
}

void UndoManager::endUndoGrouping()
{
    // An end without a begin is ignored, since a negative level would upset the pairing of later
    // groups.
    if (m_groupingLevel == 0) {
        qWarning() << "endUndoGrouping: no undo group is open";
        return;
    }
    Batch batch(*this);
    if (--m_groupingLevel > 0)
        return;
    Group group = std::move(m_openGroup);
    m_openGroup = Group();
    if (!group.actions.empty())
        stackForRegistrations().push_back(std::move(group));
}

void UndoManager::setActionName(const QString &name)
{
    Q_ASSERT(isMainThread());
    Batch batch(*this);
    if (m_groupingLevel > 0) {
        // The name belongs to the open group and is lost with it if the group closes without
        // actions.
        m_openGroup.name = name;
        return;
    }
    std::vector<Group> &stack = stackForRegistrations();
    if (!stack.empty())
        stack.back().name = name;
}

QString UndoManager::undoActionName() const
{
    const Group *group = topUndoGroup();
    return group ? group->name : QString();
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? localizedString(QStringLiteral("undo_menu_item"))
                          : fillPlaceholders(localizedString(QStringLiteral("undo_menu_item_named")), {name});
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? localizedString(QStringLiteral("redo_menu_item"))
                          : fillPlaceholders(localizedString(QStringLiteral("redo_menu_item_named")), {name});
}

bool UndoManager::canUndo() const
{
    return topUndoGroup() != nullptr;
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

bool UndoManager::undo()
{
    return perform(m_undoStack, State::Undoing);
}

bool UndoManager::redo()
{
    return perform(m_redoStack, State::Redoing);
}

bool UndoManager::perform(std::vector<Group> &from, State state)
{
    Q_ASSERT(isMainThread());
    // Reached when an action calls undo() or redo() itself; a nested run would overwrite
    // m_performing and the open group.
    if (m_state != State::Normal) {
        qWarning() << "UndoManager: undo or redo asked for while one runs";
        return false;
    }
    Batch batch(*this);
    // Closing comes before the test for an empty stack: m_state is still Normal, so an open group
    // with actions lands on the undo stack, where undo() then finds it.
    while (m_groupingLevel > 0)
        endUndoGrouping();
    if (from.empty())
        return false;
    Group group = std::move(from.back());
    from.pop_back();

    // Set before any action runs, since it selects the stack for the inverses. Undoing a group of
    // a, then b runs b first and a second; their inverses are recorded in that order, so a redo
    // runs a's inverse first and then b's, as the changes were first made.
    m_state = state;
    beginUndoGrouping();
    m_openGroup.name = group.name; // the inverse keeps the name unless an action sets another
    m_performing = std::move(group.actions);
    while (!m_performing.empty()) {
        // Taken off before it runs, so that it may remove actions of its target.
        std::function<void()> action = std::move(m_performing.back().perform);
        m_performing.pop_back();
        if (action)
            action();
    }
    // m_state must not be Normal yet: after an undo, the inverse group would otherwise be pushed
    // back on the undo stack instead of the redo stack.
    while (m_groupingLevel > 0) // also what an action left open
        endUndoGrouping();
    m_state = State::Normal;
    return true;
}

std::vector<UndoManager::Group> &UndoManager::stackForRegistrations()
{
    // Redoing shares the undo stack with normal work, because a redone step must be undoable
    // again.
    return m_state == State::Undoing ? m_redoStack : m_undoStack;
}

const UndoManager::Group *UndoManager::topUndoGroup() const
{
    // An open group outside undo and redo is undone by the next undo(), which closes it.
    if (m_state == State::Normal && m_groupingLevel > 0 && !m_openGroup.actions.empty())
        return &m_openGroup;
    return m_undoStack.empty() ? nullptr : &m_undoStack.back();
}

UndoManager::Shown UndoManager::shown() const
{
    return Shown{canUndo(), canRedo(), undoActionName(), redoActionName()};
}

QAction *UndoManager::createUndoAction(QObject *parent)
{
    return createAction(parent, true);
}

QAction *UndoManager::createRedoAction(QObject *parent)
{
    return createAction(parent, false);
}

QAction *UndoManager::createAction(QObject *parent, bool isUndo)
{
    auto *action = new QAction(parent);
    action->setShortcut(isUndo ? QKeySequence::Undo : QKeySequence::Redo);
    const auto refresh = [this, action, isUndo] {
        action->setText(isUndo ? undoMenuItemTitle() : redoMenuItemTitle());
        action->setEnabled(isUndo ? canUndo() : canRedo());
    };
    // Called once by hand, because changed() reports only later changes and a new item would
    // otherwise start without text.
    refresh();
    // With action as the context object the connection ends when the action is destroyed, so
    // refresh never touches a deleted one. The connection below uses this manager as its context
    // for the same reason.
    connect(this, &UndoManager::changed, action, refresh);
    connect(action, &QAction::triggered, this, [this, isUndo] { isUndo ? undo() : redo(); });
    return action;
}

} // namespace platform
