#include "app/interface/QVMainViews.h"

#include <QWidget>

namespace {

// Until the shell's stand-in lands: empty views.
class EmptyMainViews : public QVMainViews
{
public:
    QWidget *makeFirstView(QWidget *parent) override { return new QWidget(parent); }
    QWidget *makePopoverMainView(QWidget *parent) override { return new QWidget(parent); }
    QWidget *makeWindowMainView(QWidget *contentHost, QWidget *parent) override
    {
        auto *view = new QWidget(parent);
        if (contentHost)
            contentHost->setParent(view);
        return view;
    }
};

std::shared_ptr<QVMainViews> &installedViews()
{
    static std::shared_ptr<QVMainViews> views;
    return views;
}

} // namespace

QVMainViews &mainViews()
{
    if (!installedViews())
        installedViews() = std::make_shared<EmptyMainViews>();
    return *installedViews();
}

std::shared_ptr<QVMainViews> setMainViews(std::shared_ptr<QVMainViews> views)
{
    std::swap(installedViews(), views);
    return views;
}
