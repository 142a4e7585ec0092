#pragma once

#include <QMenu>

#include <memory>

// The application menus the duplicates list points at while it is the list
// shown: the File menu (items 100 reveal, 102 open), the Result menu (101
// remove, 105 mark or unmark) and the View menu (100 the column chooser),
// their items found by QAction::data() as tag. The application installs its
// own; with none installed the list leaves the menus alone. Main thread.
class QVListMenus
{
public:
    enum class Menu { File, Result, View };

    virtual ~QVListMenus() = default;
    // The menu; null when the application has none.
    virtual QMenu *menu(Menu which) const = 0;

    // The menu's item with the tag; null when none.
    QAction *itemWithTag(Menu which, int tag) const;
    static QAction *itemWithTag(const QMenu *menu, int tag);
    // The menu holding the action, if it is one of these.
    bool menuOfItem(const QAction *action, Menu *which) const;

    // The installed menus (null: none) and their replacement.
    static std::shared_ptr<QVListMenus> installed();
    static void install(std::shared_ptr<QVListMenus> menus);
};
