/*
 * Keeps one preview window and moves it through a data source's items. A change of index or count
 * ends in showCurrent(), which asks the source for a URL and hands it to the view. The source and
 * delegate are borrowed raw pointers, used until they are replaced or cleared. Closing empties the
 * view, so the next makeKeyAndOrderFront() loads the file afresh.
 */
#include "platform/quicklook/PreviewPanel.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/quicklook/PreviewView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

PreviewPanel::DataSource::~DataSource() = default;
PreviewPanel::Delegate::~Delegate() = default;

namespace {
QPointer<PreviewPanel> g_panel;
}

PreviewPanel *PreviewPanel::sharedPreviewPanel()
{
    // The QPointer turns null when the panel is deleted, and the next call then makes a new one
    // without source or delegate.
    if (!g_panel)
        g_panel = new PreviewPanel();
    return g_panel;
}

bool PreviewPanel::sharedPreviewPanelExists()
{
    return !g_panel.isNull();
}

PreviewPanel::PreviewPanel(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("Preview"));
    setAccessibleName(tr("Preview"));
    resize(640, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_titleFld = new QLabel(this);
    m_titleFld->setTextFormat(Qt::PlainText);
    m_titleFld->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_titleFld);
    m_view = new PreviewView(this);
    layout->addWidget(m_view, 1);
}

void PreviewPanel::setDataSource(DataSource *source)
{
    m_dataSource = source;
}

void PreviewPanel::setDelegate(Delegate *delegate)
{
    m_delegate = delegate;
}

void PreviewPanel::reloadData()
{
    m_count = m_dataSource ? std::max(0, m_dataSource->numberOfPreviewItems()) : 0;
    // With index 4 and a new count of 2 the index becomes 1. The inner max keeps the upper bound
    // at 0 for an empty source, as std::clamp needs it not below the lower one.
    m_index = std::clamp(m_index, 0, std::max(0, m_count - 1));
    showCurrent();
}

void PreviewPanel::setCurrentPreviewItemIndex(int index)
{
    m_index = std::clamp(index, 0, std::max(0, m_count - 1));
    showCurrent();
}

void PreviewPanel::showCurrent()
{
    const QUrl url = (m_dataSource && m_count > 0) ? m_dataSource->previewItemAt(m_index) : QUrl();
    // An unchanged URL is left alone, so that a reload does not decode the same file again.
    if (url != m_view->previewItem() || url.isEmpty())
        m_view->setPreviewItem(url);
    m_titleFld->setText(m_count > 1 ? QStringLiteral("%1 (%2/%3)").arg(url.fileName()).arg(m_index + 1).arg(m_count)
                                    : url.fileName());
    setWindowTitle(url.isEmpty() ? tr("Preview") : url.fileName());
}

void PreviewPanel::makeKeyAndOrderFront()
{
    reloadData();
    show();
    raise();
    activateWindow();
}

void PreviewPanel::orderOut()
{
    close();
}

void PreviewPanel::keyPressEvent(QKeyEvent *event)
{
    // Tested before the delegate, which therefore never sees Escape or a plain space.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier)) {
        close();
        return;
    }
    if (m_delegate && m_delegate->handleKeyEvent(event))
        return;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setCurrentPreviewItemIndex(m_index - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrentPreviewItemIndex(m_index + 1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PreviewPanel::closeEvent(QCloseEvent *event)
{
    // Posted while the view still holds its file; closing an already hidden panel posts nothing.
    if (isVisible())
        NotificationCenter::defaultCenter().post(NotificationObject(static_cast<const void *>(this)),
                                                 PreviewPanelWillClose{});
    m_view->close();
    QWidget::closeEvent(event);
}

} // namespace platform
