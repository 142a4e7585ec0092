/*
 * Places the source list and the content in a splitter, restores the saved divider and keeps the
 * window title in step with the list. Divider moves and resizes of this widget both end in
 * splitViewDidResize, which finds out from the pane sizes whether the list is collapsed.
 * m_isCollapsed remembers the last answer, so that the return to the open state is noticed once.
 */
#include "sources/list/QVMainSplitViewCntrl.h"

#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "sources/list/QVSplitView.h"
#include "sources/model/QVApplicationState.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

const QString kWindowSplit = QStringLiteral("window_split");
const QString kAppTitle = QStringLiteral("Velmora");

} // namespace

QVMainSplitViewCntrl::QVMainSplitViewCntrl(QWidget *sourceList, QWidget *content, QWidget *parent)
    : QWidget(parent), m_splitView(new QVSplitView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitView);
    m_splitView->setAccessibleName(platform::localizedString(QStringLiteral("main_split_view")));
    if (sourceList)
        m_splitView->addWidget(sourceList);
    if (content)
        m_splitView->addWidget(content);
    // Extra width goes to the content pane; the list keeps its width when the window grows.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // The list as wide as its texts need at the font in use.
    m_splitView->setSizes({sourceList ? std::max(300, sourceList->sizeHint().width()) : 300, 600});
    // The saved state is applied after the default sizes and so overrides them; on a first start
    // the defaults stand.
    const QByteArray saved = platform::standardUserDefaults().dataForKey(kWindowSplit);
    if (!saved.isEmpty())
        m_splitView->restoreState(saved);
    // Called directly, since the handler for divider moves is connected only afterwards.
    m_splitView->updateDivider();
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] {
        // The state is saved on divider moves alone, so a resize that collapses the list does not
        // by itself replace the stored position.
        platform::standardUserDefaults().setData(m_splitView->saveState(), kWindowSplit);
        splitViewDidResize();
    });
}

QVMainSplitViewCntrl::~QVMainSplitViewCntrl() = default;

QString QVMainSplitViewCntrl::collapsedTitle()
{
    return platform::fillPlaceholders(platform::localizedString(QStringLiteral("selected_folder")),
                                      {currentSelectedSourceName()});
}

void QVMainSplitViewCntrl::splitViewDidResize()
{
    m_splitView->updateDivider();
    const QList<int> sizes = m_splitView->sizes();
    // QSplitter reports a collapsed pane with size 0.
    const bool listCollapsed = !sizes.isEmpty() && sizes.first() == 0;
    QWidget *top = window();
    if (listCollapsed) {
        // While collapsed the title is set again on every call, so it picks up the name of the
        // source selected by then.
        m_isCollapsed = true;
        // Plain text: a window title is never rich text.
        if (top)
            top->setWindowTitle(collapsedTitle());
    } else if (m_isCollapsed) {
        // Reached only on the change from collapsed to open; other resizes leave the window title
        // alone.
        m_isCollapsed = false;
        if (top)
            top->setWindowTitle(kAppTitle);
    }
}

void QVMainSplitViewCntrl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A window made narrow can collapse the list without a move of the divider.
    splitViewDidResize();
}
