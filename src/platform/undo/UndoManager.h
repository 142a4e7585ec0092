#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class QAction;
class QWidget;

namespace platform {

// The undo manager of a window: two stacks of undo groups, each group a list
// of actions that are performed together, last registered first, under one
// action name (the Edit menu shows "Undo <name>").
//
// - An action registered outside an explicit group (beginUndoGrouping /
//   endUndoGrouping) is a group of its own; setActionName then names it.
// - Registering while undoing goes to the redo stack, while redoing to the
//   undo stack; every registration made by the actions of one undone (redone)
//   group forms one redo (undo) group, which takes the undone group's name
//   unless an action sets another. A registration outside undo and redo
//   empties the redo stack.
// - Every action has a target, the object it acts on, compared by identity
//   only. removeAllActionsWithTarget(t) takes t's actions out of both stacks,
//   the open group and the group being performed, and keeps every other
//   action in its order; the owner of a target calls it before the target
//   goes away. Groups left empty are dropped.
//
// Main (GUI) thread only, like the window it belongs to: callers on other
// threads hop there first (runOnMain). An action may register, name, remove
// and group from inside undo() or redo().
class UndoManager : public QObject
{
    Q_OBJECT

public:
    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    // The undo manager of the widget's window (widget->window(); for a sheet,
    // a window-modal window with a parent, its parent's), made on the first
    // call and owned by that window.
    static UndoManager *forWindow(QWidget *widget);

    // Registers action for target (see above).
    void registerUndoWithTarget(const void *target, std::function<void()> action);
    // The selector form: (target->*selector)(object) when performed. A QObject
    // target that is gone by then is skipped.
    template<class T, class Arg>
    void registerUndoWithTarget(T *target, void (T::*selector)(Arg), std::decay_t<Arg> object);

    // Empties both stacks and the open group; a group being undone or redone
    // runs to its end, and what it registers after the call stays.
    void removeAllActions();
    void removeAllActionsWithTarget(const void *target);

    // Opens a group; groups nest, and the actions of inner groups belong to
    // the outermost one, which becomes one undo step when it is closed. An
    // empty group leaves nothing on a stack.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }

    // Names the open group, else the group registered last (on the redo stack
    // while undoing, on the undo stack otherwise).
    void setActionName(const QString &name);
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo" or "Undo <name>", "Redo" or "Redo <name>", from the default string table.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    // Performs the top group of the undo (redo) stack. A group still open is
    // closed first. Does nothing while undoing or redoing; answers whether a
    // group was performed.
    bool undo();
    bool redo();

    // Edit menu items kept up to date with this manager (title and enabled
    // state follow; the standard shortcut); triggering undoes (redoes).
    QAction *createUndoAction(QObject *parent);
    QAction *createRedoAction(QObject *parent);

signals:
    // Something the Edit menu shows changed: canUndo, canRedo or an action
    // name. Sent once at the end of an undo or redo, whatever its actions did.
    void changed();

private:
    struct Action
    {
        const void *target = nullptr;
        std::function<void()> perform;
    };
    struct Group
    {
        std::vector<Action> actions;
        QString name;
    };
    enum class State { Normal, Undoing, Redoing };
    struct Shown
    {
        bool canUndo = false;
        bool canRedo = false;
        QString undoName;
        QString redoName;
        bool operator==(const Shown &) const = default;
    };
    class Batch;

    std::vector<Group> &stackForRegistrations();
    const Group *topUndoGroup() const;
    bool perform(std::vector<Group> &from, State state);
    Shown shown() const;
    QAction *createAction(QObject *parent, bool isUndo);

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_openGroup;
    int m_groupingLevel = 0;
    State m_state = State::Normal;
    std::vector<Action> m_performing; // what is left of the group being undone or redone
    int m_batchDepth = 0;
    Shown m_shownBefore;
};

template<class T, class Arg>
void UndoManager::registerUndoWithTarget(T *target, void (T::*selector)(Arg), std::decay_t<Arg> object)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        QPointer<T> guard(target);
        registerUndoWithTarget(static_cast<const void *>(target), [guard, selector, object] {
            if (guard)
                (guard.data()->*selector)(object);
        });
    } else {
        registerUndoWithTarget(static_cast<const void *>(target),
                               [target, selector, object] { (target->*selector)(object); });
    }
}

} // namespace platform
