/*
 * Places a row's header and content by hand, without a Qt layout. Resizes, icon changes, new
 * content and layout requests from the content all end in layoutContent, which derives every
 * geometry from the current width and contentHeight. The cell does not resize itself to its
 * content; it emits contentHeightChanged so that its owner can.
 */
#include "app/settings/QVSettingsTableCellView.h"

#include "app/settings/QVBackView.h"
#include "library/interface/QVImageCatalog.h"

#include <QEvent>
#include <QLabel>

QVSettingsTableCellView::QVSettingsTableCellView(QWidget *parent) : QWidget(parent)
{
    m_imageView = new QLabel(this);
    m_imageView->setGeometry(16, 10, 40, 40);
    m_imageView->setScaledContents(true);
    m_textField = new QLabel(this);
    m_textField->setTextFormat(Qt::PlainText);
    QFont font = m_textField->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    m_textField->setFont(font);
    m_backView = new QVBackView(this);
    m_sibillingBackView = new QWidget(m_backView);
    m_backView->hide();
}

void QVSettingsTableCellView::setTitle(const QString &title)
{
    m_textField->setText(title);
}

void QVSettingsTableCellView::setIcon(const QPixmap &icon)
{
    m_imageView->setPixmap(icon);
    m_imageView->setVisible(!icon.isNull());
    layoutContent();
}

void QVSettingsTableCellView::setIconName(const QString &name)
{
    m_iconName = name;
    const QSize side = m_imageView->size();
    setIcon(name.isEmpty() ? QPixmap() : QVImageCatalog::imageOrPlaceholderNamed(name, side));
}

void QVSettingsTableCellView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (!m_iconName.isEmpty()
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        setIconName(m_iconName);
}

void QVSettingsTableCellView::setContentView(QWidget *view)
{
    m_contentView = view;
    // The filter lets the cell see the content's LayoutRequest events, by which a changed size
    // hint becomes known.
    view->installEventFilter(this);
    view->setParent(m_sibillingBackView);
    view->show();
    m_backView->show();
    layoutContent();
}

int QVSettingsTableCellView::contentHeight() const
{
    if (!m_contentView)
        return 0;
    // A plain widget without a layout has a size hint of -1, so the minimum height, which is at
    // least 0, also keeps the result from going negative.
    return std::max(m_contentView->sizeHint().height(), m_contentView->minimumHeight());
}

bool QVSettingsTableCellView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contentView && event->type() == QEvent::LayoutRequest) {
        // Many layout requests leave the height alone. Only a real difference, say 200 to 240, is
        // signalled.
        const int before = m_backView->height();
        layoutContent();
        if (m_backView->height() != before)
            emit contentHeightChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void QVSettingsTableCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void QVSettingsTableCellView::layoutContent()
{
    // Whether the icon is shown in its row, not whether the row is on screen
    // now: a resize while the tab is hidden must leave the icon its place.
    const int left = m_imageView->isHidden() ? 16 : 66;
    // At a width of 400 the title gets 284 px beside an icon and 334 without one. The 50 px left
    // free at the right hold the row's arrow, and the max keeps a narrow row from giving a
    // negative width.
    m_textField->setGeometry(left, 0, std::max(0, width() - left - 50), kHeaderHeight);
    const int h = contentHeight();
    m_backView->setGeometry(0, kHeaderHeight, width(), h);
    m_sibillingBackView->setGeometry(0, 0, width(), h);
    if (m_contentView)
        m_contentView->setGeometry(0, 0, width(), h);
}
