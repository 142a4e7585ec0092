/*
 * Keeps the content panes of the sources and shows one at a time, driven by notifications. New
 * sources and undone removals both build their pane through makePane() and then put it in the
 * list, while removals end in dropPaneOf(). A switch has two halves: showView() swaps the views
 * and stores a completion, and finishSwitch() runs it, at once or when the fade ends, so the
 * current pane changes only there. Pane code is called without the list's mutex held, as it may
 * ask the host for its panes.
 */
#include "app/content/QVMainContentViewCntrl.h"

#include "app/content/QVContentPane.h"
#include "app/content/QVContentViewCntrl.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace {

// The platform's default duration of an animation group.
constexpr int kDefaultDurationMs = 250;
constexpr QLatin1String kPhotosBundle{"com.apple.Photos"};

// Empty until setPaneFactory() is called, and makePane() then falls back to
// QVContentViewCntrl::make(). The local static exists from its first use, so a factory can be set
// before any host is made.
QVMainContentViewCntrl::PaneFactory &paneFactory()
{
    static QVMainContentViewCntrl::PaneFactory factory;
    return factory;
}

} // namespace

// Applies to panes made from now on; those already in a list stay. An empty function brings the
// default back.
void QVMainContentViewCntrl::setPaneFactory(PaneFactory factory)
{
    paneFactory() = std::move(factory);
}

QVMainContentViewCntrl::QVMainContentViewCntrl(QWidget *parent) : m_view(new QWidget(parent))
{
    m_view->setObjectName(QStringLiteral("contentHost"));
    m_layout = new QGridLayout(m_view);
    m_layout->setContentsMargins(0, 0, 0, 0);

    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // Each notice is heard with its own name as object.
    const auto observe = [&]<class T>(void (QVMainContentViewCntrl::*handler)(const T &)) {
        // The notice type is deduced from the handler's parameter, so each line below names only
        // its method. All are registered under this object, which lets the destructor remove them
        // in one call.
        m_observers.push_back(center.observe<T>(
            QString(T::kName), [this, handler](const T &notice) { (this->*handler)(notice); }, this));
    };
    observe(&QVMainContentViewCntrl::createView);
    observe(&QVMainContentViewCntrl::showView);
    observe(&QVMainContentViewCntrl::removeItem);
    observe(&QVMainContentViewCntrl::sourceItemsRemoved);
    observe(&QVMainContentViewCntrl::undoRemoved);
    observe(&QVMainContentViewCntrl::selectedTabDidChange);
    // The object narrows this observer to availability changes of the Photos application.
    m_observers.push_back(center.observe<AppAvailabilityDidChange>(
        platform::NotificationObject(QString(kPhotosBundle)),
        [this](const AppAvailabilityDidChange &notice) { appAvailabilityDidChange(notice); }, this));
}

// The order matters: observers go first so that no notice reaches a host being taken apart, then
// the fade, then the panes, and last the view that is parent to their widgets.
QVMainContentViewCntrl::~QVMainContentViewCntrl()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_fade)
        m_fade->stop();
    std::vector<std::shared_ptr<QVContentPane>> panes;
    {
        // The panes are only moved out under the lock and end after it, because a pane that asked
        // the host for its list while ending would deadlock on a mutex that is not recursive.
        std::lock_guard lock(m_itemsMutex);
        panes.swap(m_items);
    }
    panes.clear();
    delete m_view.data();
}

QWidget *QVMainContentViewCntrl::view() const
{
    return m_view;
}

// Returns a copy, so callers loop without the lock and the panes stay alive until they are done,
// even if the list changes meanwhile.
std::vector<std::shared_ptr<QVContentPane>> QVMainContentViewCntrl::viewCntrlItems() const
{
    std::lock_guard lock(m_itemsMutex);
    return m_items;
}

// The lock ends with the call, so the index holds only until the list next changes. Callers use it
// at once on the main thread, where the list is written.
int QVMainContentViewCntrl::indexOfSourceItemInArray(const QVSourceItem *sourceItem) const
{
    if (!sourceItem)
        return -1;
    std::lock_guard lock(m_itemsMutex);
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->sourceItem().get() == sourceItem)
            return int(i);
    return -1;
}

// Does not add the pane to the list. The caller must insert the returned pointer, or the pane ends
// with it. Null means that no pane was made, and the record is then unchanged.
std::shared_ptr<QVContentPane> QVMainContentViewCntrl::makePane(const std::shared_ptr<QVSourceItem> &record,
                                                                QObject *mainWindowViewCntrl)
{
    std::shared_ptr<QVContentPane> pane = paneFactory() ? paneFactory()() : QVContentViewCntrl::make();
    if (!pane)
        return nullptr;
    // Record, window controller and source come before the view: the pane
    // builds its controllers from them when the view loads.
    record->setContentCntrl(pane);
    pane->setMainWindowViewCntrl(mainWindowViewCntrl);
    pane->setSourceItem(record);
    if (QWidget *paneView = pane->loadView()) {
        // Hidden until showView() picks it. All panes share grid cell 0, 0, so they lie over one
        // another and take the same geometry.
        paneView->hide();
        paneView->setParent(m_view);
        m_layout->addWidget(paneView, 0, 0);
    }
    return pane;
}

void QVMainContentViewCntrl::createView(const sourcekeys::CreateView &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    // A repeated notice for a record that has its pane is ignored, which keeps one pane per
    // record.
    if (!record || indexOfSourceItemInArray(record.get()) >= 0)
        return;
    QObject *windowCntrl = notice.mainWindowViewCntrl;
    // Remembered for mainWindowViewCntrlOf(), as the notice of an undone removal brings no window
    // controller.
    if (windowCntrl)
        m_mainWindowViewCntrl = windowCntrl;
    // Built before the lock is taken, since loading a pane runs code that may call back into the
    // host.
    std::shared_ptr<QVContentPane> pane = makePane(record, windowCntrl);
    if (!pane)
        return;
    std::lock_guard lock(m_itemsMutex);
    m_items.push_back(pane);
}

// Only a record that already has a pane can be shown; a null or unknown one changes nothing.
void QVMainContentViewCntrl::showView(const sourcekeys::ShowView &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    const int index = indexOfSourceItemInArray(record.get());
    if (index < 0)
        return;
    // A switch still fading ends first, so exactly one pane is current.
    if (m_fade)
        finishSwitch();
    const std::shared_ptr<QVContentPane> pane = viewCntrlItems()[size_t(index)];
    // Read only after finishSwitch(), which may just have made the pane of the previous switch
    // current.
    const std::shared_ptr<QVContentPane> old = m_current.lock();
    if (pane == old)
        return;

    // Told while its view is still on screen, before the picture is taken or the view is hidden.
    if (old)
        old->viewWillHide();
    QWidget *newView = pane->view();
    QWidget *oldView = old ? old->view() : nullptr;

    // Both panes are held weakly, so a fade does not keep a dropped pane alive: without the new
    // pane nothing happens, without the old one only its part is skipped. The old pane's undo and
    // menus are put away before the new pane's are set up, so the new pane's state is the one that
    // remains.
    m_fadeCompletion = [this, weakPane = std::weak_ptr<QVContentPane>(pane), weakOld = std::weak_ptr<QVContentPane>(old)] {
        const std::shared_ptr<QVContentPane> shown = weakPane.lock();
        const std::shared_ptr<QVContentPane> left = weakOld.lock();
        if (!shown)
            return;
        shown->viewDidUnhide();
        shown->updateResultTableView();
        if (left) {
            left->pauseUndo();
            left->updateMenusWithFlag(false);
        }
        m_current = shown;
        shown->restoreUndo();
        shown->setSelectionInfo(false);
        shown->updateMenusWithFlag(true);
    };

    const int duration = QVAnimationFactor::scaled(kDefaultDurationMs);
    // Without an old view on screen, as on the first show or in a hidden window, there is nothing
    // to fade and the switch completes at once below.
    if (oldView && duration > 0 && oldView->isVisible()) {
        // The old pane's picture fades out over the new pane; the old view
        // itself goes at once, so no live table is ever drawn translucent.
        auto *picture = new QLabel(m_view);
        // Clicks pass through to the new pane, which is already in use under the fading picture.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->setPixmap(oldView->grab());
        picture->setGeometry(oldView->geometry());
        auto *effect = new QGraphicsOpacityEffect(picture);
        picture->setGraphicsEffect(effect);
        m_fadePicture = picture;
        oldView->hide();
        if (newView)
            newView->show();
        picture->show();
        picture->raise();
        auto *fade = new QVariantAnimation(this);
        fade->setDuration(duration);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // The effect is the receiver, so the steps end with the picture that owns it.
        connect(fade, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant &value) { effect->setOpacity(value.toDouble()); });
        connect(fade, &QVariantAnimation::finished, this, &QVMainContentViewCntrl::finishSwitch);
        m_fade = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    if (oldView)
        oldView->hide();
    if (newView)
        newView->show();
    finishSwitch();
}

// Ends a switch from either side, on the fade's own end or when another switch cuts it short. With
// nothing pending it does nothing, so it can be called twice.
void QVMainContentViewCntrl::finishSwitch()
{
    if (m_fade) {
        QVariantAnimation *fade = m_fade;
        m_fade = nullptr;
        // Cleared and disconnected before stop(), so that stopping cannot lead back into this
        // method.
        disconnect(fade, nullptr, this, nullptr);
        fade->stop();
    }
    if (m_fadePicture)
        m_fadePicture->deleteLater();
    m_fadePicture = nullptr;
    // Taken out of the member before it runs. A completion that starts another switch can then
    // store its own without losing it here.
    std::function<void()> completion = std::move(m_fadeCompletion);
    m_fadeCompletion = nullptr;
    if (completion)
        completion();
}

// Takes the pane from the list under the lock but lets it end after the lock is released. If it
// was the current one, the next showView() finds no old pane and switches without a fade.
void QVMainContentViewCntrl::dropPaneOf(const QVSourceItem *record)
{
    const int index = indexOfSourceItemInArray(record);
    if (index < 0)
        return;
    std::shared_ptr<QVContentPane> pane;
    {
        std::lock_guard lock(m_itemsMutex);
        pane = m_items[size_t(index)];
        m_items.erase(m_items.begin() + index);
    }
    if (QWidget *paneView = pane->view()) {
        paneView->hide();
        m_layout->removeWidget(paneView);
    }
    if (m_current.lock() == pane)
        m_current.reset();
    // A fade into the dropped pane ends without it.
    pane.reset();
}

void QVMainContentViewCntrl::removeItem(const sourcekeys::RemoveItem &notice)
{
    dropPaneOf(notice.sourceItem.get());
}

void QVMainContentViewCntrl::sourceItemsRemoved(const sourcekeys::SourceItemsRemoved &notice)
{
    for (const std::shared_ptr<QVSourceItem> &record : notice.sourceItems)
        dropPaneOf(record.get());
}

// Asks the record's registry first and falls back to the controller last given with "createView".
// The cast also gives null for a missing registry or one of another type.
QObject *QVMainContentViewCntrl::mainWindowViewCntrlOf(const QVSourceItem &record) const
{
    const std::shared_ptr<QVSourceEntries> entries = record.sourcesCntrl();
    if (const auto *registry = dynamic_cast<const QVSourcesCntrl *>(entries.get()))
        if (QObject *cntrl = registry->mainWindowViewCntrl())
            return cntrl;
    return m_mainWindowViewCntrl;
}

void QVMainContentViewCntrl::undoRemoved(const sourcekeys::UndoRemoved &notice)
{
    const QList<std::shared_ptr<QVSourceItem>> &records = notice.sourceItems;
    const QList<qint64> &indexes = notice.insertAtIndex;
    // Records and indexes are paired up to the end of the shorter list. With panes A and D,
    // restoring B at 1 and C at 2 gives A, B, D and then A, B, C, D. An index of 9 in a list of 3
    // is clamped to 3.
    for (qsizetype i = 0; i < records.size() && i < indexes.size(); ++i) {
        const std::shared_ptr<QVSourceItem> &record = records[i];
        if (!record || indexOfSourceItemInArray(record.get()) >= 0)
            continue;
        // The record leads to its pane again (the watching and the source
        // list reach the pane through it).
        std::shared_ptr<QVContentPane> pane = makePane(record, mainWindowViewCntrlOf(*record));
        if (!pane)
            continue;
        std::lock_guard lock(m_itemsMutex);
        // Each index applies to the list after the insertions before it; one
        // past the end appends.
        const qint64 at = std::clamp<qint64>(indexes[i], 0, qint64(m_items.size()));
        m_items.insert(m_items.begin() + at, pane);
    }
}

void QVMainContentViewCntrl::appAvailabilityDidChange(const AppAvailabilityDidChange &notice)
{
    // Any thread: only the panes' addresses are taken here, so a pane is
    // never ended on this thread; the receivers move their interface work to
    // the main thread.
    std::vector<const void *> objects;
    {
        std::lock_guard lock(m_itemsMutex);
        for (const std::shared_ptr<QVContentPane> &pane : m_items)
            objects.push_back(pane->appAvailabilityObject());
    }
    // Posted after the lock is released, so a receiver may ask the host for its panes.
    for (const void *object : objects)
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(object), notice);
}

// Hidden panes follow too, so the next one shown is on the same tab. A pane already there is not
// selected again.
void QVMainContentViewCntrl::selectedTabDidChange(const tabkeys::SelectedTabDidChange &notice)
{
    const int tag = notice.tag;
    for (const std::shared_ptr<QVContentPane> &pane : viewCntrlItems())
        if (pane->currentSelectedTabTag() != tag)
            pane->selectTabViewWithTag(tag);
}
