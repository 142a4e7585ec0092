/*
 * Shows one row of a folder list in three child labels that are placed by hand. setEntry reads the
 * row's values from the map, fills the labels and keeps the row number, from which placeParts
 * works out the indent. A resize places the labels again and leaves their content as it is.
 */
#include "results/preview/QVOldStylePathTableCellView.h"

#include "library/QVFilesUtilities.h"
#include "library/SystemUtilities.h"
#include "library/interface/QVInfoPopover.h"
#include "library/media/QVFinderLabels.h"
#include "platform/PathBytes.h"
#include "results/preview/QVPreviewItem.h"

#include <QLabel>
#include <QPixmap>
#include <QUrl>

QVOldStylePathTableCellView::QVOldStylePathTableCellView(QWidget *parent)
    : QWidget(parent), m_finderTagImage(new QLabel(this)), m_imageView(new QLabel(this)), m_textField(new QLabel(this))
{
    m_textField->setTextFormat(Qt::PlainText);
    m_imageView->setScaledContents(true);
    // Under this policy a right click emits customContextMenuRequested, which QVPreview connects
    // to the folder's menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void QVOldStylePathTableCellView::setEntry(const QVariantMap &entry, int row)
{
    m_entry = entry;
    m_row = row;
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    const QUrl url = entry.value(QString(QVPreviewItem::kUrl)).toUrl();
    const bool invisible = entry.value(QString(QVPreviewItem::kIsInvisible)).toBool();
    QImage icon = url.isLocalFile() ? files->iconForItemPath(url.toLocalFile()) : QImage();
    if (!icon.isNull() && invisible)
        icon = files->ghostIconWithIcon(icon, icon.size());
    m_imageView->setPixmap(icon.isNull() ? QPixmap() : QPixmap::fromImage(icon));
    const QString name = platform::displayedPath(entry.value(QString(QVPreviewItem::kNameCol)).toString());
    m_textField->setText(name);
    setAccessibleName(name);
    QColor color = QVInfoPopover::grayTextColor(appearanceIsDark(palette()));
    if (invisible)
        color.setAlphaF(color.alphaF() * 0.5);
    QPalette textPalette = m_textField->palette();
    textPalette.setColor(QPalette::WindowText, color);
    m_textField->setPalette(textPalette);
    // A missing label reads as 0 and clears the dot, so a cell filled a second time keeps no old
    // one.
    const qint64 label = entry.value(QString(QVPreviewItem::kFinderTagCol)).toLongLong();
    if (label >= 1)
        m_finderTagImage->setPixmap(
            QPixmap::fromImage(QVFinderLabels::sharedControl()->imageLabelWithBackgroundWithKey(label, QSizeF(11, 11))));
    else
        m_finderTagImage->clear();
    // A new row number changes the indent without any resize event, so the labels are placed here
    // too.
    placeParts();
}

void QVOldStylePathTableCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void QVOldStylePathTableCellView::placeParts()
{
    // Row 2 shifts by 24: dot at 27, icon at 49, name at 74, which leaves the name 126 points of a
    // width of 200.
    const int shift = kIndent * m_row;
    m_finderTagImage->setGeometry(kFinderTagX + shift, 5, 11, 11);
    m_imageView->setGeometry(kPathIconX + shift, 2, 16, 16);
    m_textField->setGeometry(kPathNameX + shift, 0, std::max(0, width() - (kPathNameX + shift)), kRowHeight);
}
