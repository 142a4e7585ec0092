#pragma once

#include <memory>

class QWidget;

// The views that frame the source list, made by the source list and placed by
// the shell: the first-run view, the popover's working view and the window's
// working view (the source list beside the content host).
class QVMainViews
{
public:
    virtual ~QVMainViews() = default;

    // The empty-state view shown while no source exists.
    virtual QWidget *makeFirstView(QWidget *parent) = 0;
    // The popover's view with sources: the source list.
    virtual QWidget *makePopoverMainView(QWidget *parent) = 0;
    // The window's view with sources: the source list beside contentHost,
    // which the returned view takes as a child.
    virtual QWidget *makeWindowMainView(QWidget *contentHost, QWidget *parent) = 0;
};

// The installed views; the shell's plain stand-in until the source list installs its own.
QVMainViews &mainViews();
// Installs views (start-up, tests); answers the previous ones. Null restores the stand-in.
std::shared_ptr<QVMainViews> setMainViews(std::shared_ptr<QVMainViews> views);
