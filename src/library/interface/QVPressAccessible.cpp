/*
 * Lets custom-drawn widgets be described to screen readers through a table from class name to role
 * and callbacks. installFor() fills the table; Qt then calls factory() with a class name and gets
 * an interface holding copies of the callbacks.
 */
#include "library/interface/QVPressAccessible.h"

#include <QHash>
#include <QWidget>

namespace {

struct Kind
{
    QAccessible::Role role = QAccessible::Button;
    QVPressAccessible::Press press;
    QVPressAccessible::AddStates addStates;
};

QHash<QString, Kind> &kinds()
{
    static QHash<QString, Kind> byClass;
    return byClass;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    const auto kind = kinds().constFind(className);
    // Null tells Qt that this factory has no answer, so it can look elsewhere.
    if (kind == kinds().cend() || !object || !object->isWidgetType())
        return nullptr;
    return new QVPressAccessible(static_cast<QWidget *>(object), kind->role, kind->press, kind->addStates);
}

} // namespace

QVPressAccessible::QVPressAccessible(QWidget *widget, QAccessible::Role role, Press press, AddStates addStates)
    : QAccessibleWidget(widget, role), m_press(std::move(press)), m_addStates(std::move(addStates))
{
}

QAccessible::State QVPressAccessible::state() const
{
    QAccessible::State states = QAccessibleWidget::state();
    if (m_addStates)
        m_addStates(widget(), states);
    return states;
}

QStringList QVPressAccessible::actionNames() const
{
    // Press comes first, ahead of the actions QAccessibleWidget offers.
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void QVPressAccessible::doAction(const QString &actionName)
{
    if (actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // On a disabled widget, or without a callback, Press does nothing.
    if (m_press && widget()->isEnabled())
        m_press(widget());
}

void QVPressAccessible::installFor(const char *className, QAccessible::Role role, Press press, AddStates addStates)
{
    const QString name = QString::fromLatin1(className);
    if (kinds().contains(name))
        return;
    // An empty table marks the first call, so the test has to precede the insert; the factory is
    // then installed just once.
    if (kinds().isEmpty())
        QAccessible::installFactory(&factory);
    kinds().insert(name, Kind{role, std::move(press), std::move(addStates)});
}
