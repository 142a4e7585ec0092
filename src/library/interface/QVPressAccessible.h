#pragma once

#include <QAccessibleWidget>

#include <functional>

// A control of our own drawing as screen readers see it: a role, the
// states it adds, and Press, which runs its command while it is enabled.
class QVPressAccessible : public QAccessibleWidget
{
public:
    using Press = std::function<void(QWidget *)>;
    using AddStates = std::function<void(const QWidget *, QAccessible::State &)>;

    QVPressAccessible(QWidget *widget, QAccessible::Role role, Press press, AddStates addStates = {});

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // Widgets of the class (its metaobject's name) are seen so from now
    // on. Main thread; once per class.
    static void installFor(const char *className, QAccessible::Role role, Press press, AddStates addStates = {});

private:
    Press m_press;
    AddStates m_addStates;
};
