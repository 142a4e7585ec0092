/*
 * Finds menu actions by their integer tag and keeps the one installed set of menus in a
 * function-local static. The look-ups go through the virtual menu(), and a null menu counts as one
 * without items.
 */
#include "results/list/QVListMenus.h"

#include <QAction>

namespace {

std::shared_ptr<QVListMenus> &installedMenus()
{
    static std::shared_ptr<QVListMenus> menus;
    return menus;
}

} // namespace

QAction *QVListMenus::itemWithTag(Menu which, int tag) const
{
    return itemWithTag(menu(which), tag);
}

QAction *QVListMenus::itemWithTag(const QMenu *owner, int tag)
{
    if (!owner)
        return nullptr;
    for (QAction *action : owner->actions()) {
        // An action without data is ruled out first, since toInt() would give 0 for it and match
        // tag 0.
        if (!action->isSeparator() && action->data().isValid() && action->data().toInt() == tag)
            return action;
    }
    return nullptr;
}

bool QVListMenus::menuOfItem(const QAction *action, Menu *which) const
{
    for (Menu candidate : {Menu::File, Menu::Result, Menu::View}) {
        const QMenu *owner = menu(candidate);
        if (owner && owner->actions().contains(const_cast<QAction *>(action))) {
            *which = candidate;
            return true;
        }
    }
    return false;
}

std::shared_ptr<QVListMenus> QVListMenus::installed()
{
    // The caller gets a share of its own, so its menus outlive a later install().
    return installedMenus();
}

void QVListMenus::install(std::shared_ptr<QVListMenus> menus)
{
    installedMenus() = std::move(menus);
}
