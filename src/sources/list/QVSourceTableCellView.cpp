/*
 * Builds and refreshes one cell of a source table in one of three shapes: the switch, the source
 * with icon and name, or both with two extra buttons for the popover. A shape has only some of the
 * parts, so the setters test each one before using it. Refreshes push values in through the
 * setters, where the icon and the badge are redrawn only when their stored key changes. Clicks and
 * menu items share the same action methods, which reach the controller or post notifications with
 * m_row, so m_row must match the row the cell shows.
 */
#include "sources/list/QVSourceTableCellView.h"

#include "library/QVNumberUtilities.h"
#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVThemeImageSwitchButton.h"
#include "library/interface/QVThemeImageSwitchTypeCell.h"
#include "library/interface/QVTruncatingLabel.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/Workspace.h"
#include "sources/list/QVCellSpinner.h"
#include "sources/list/QVSourceViewCntrl.h"
#include "sources/model/QVSourceContentPane.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace sourcekeys;

namespace {

// Both the button and switchImageWidth load these names, so the measured width is that of the
// image shown.
const QString kSwitchOff = QStringLiteral("source_switch_off");
const QString kSwitchOn = QStringLiteral("source_switch_on");
constexpr int kWindowIconSide = 64;
constexpr int kPopoverIconSide = 40;

// Tool tips guess rich text from the text: a path is always shown as it is.
QString plainToolTip(const QString &text)
{
    // The wrapper forces the rich reading, so escaped characters come back as typed: a folder
    // named R&D shows as R&D, not as an entity. An empty text gives no tip at all.
    return text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // By default QLabel guesses the format from the text; this keeps markup in a string from being
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton *toolButton(const QString &text, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    // The list takes the keys for its rows (see QVSourceTableView).
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

QVSourceTableCellView::QVSourceTableCellView(Kind kind, QVSourceViewCntrl *controller, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_controller(controller)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    if (kind == Kind::WindowSwitch) {
        buildSwitch(layout);
    } else if (kind == Kind::WindowSource) {
        buildSource(layout);
    } else {
        // The order matters: buildSource puts the icon and name ahead of the switch, and it
        // creates m_dupeBtn, which the lines below assign and connect. m_showDupesBtn is a second
        // pointer to that same button.
        buildSource(layout);
        buildSwitch(layout);
        m_arrowBtn = toolButton(QStringLiteral("→"), platform::localizedString(QStringLiteral("open_in_window")), this);
        m_showDupesBtn = m_dupeBtn;
        connect(m_arrowBtn, &QToolButton::clicked, this, [this] { followArrowAction(); });
        connect(m_dupeBtn, &QToolButton::clicked, this, [this] { showDuplicateTabAction(); });
        layout->addWidget(m_arrowBtn);
    }
}

void QVSourceTableCellView::buildSwitch(QBoxLayout *layout)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    m_switchBtn = new QVThemeImageSwitchButton(kSwitchOff, kSwitchOn, this);
    m_switchBtn->setAccessibleName(platform::localizedString(QStringLiteral("watch_switch")));
    // Space on the list's row turns it.
    m_switchBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_switchBtn, &QAbstractButton::clicked, this, [this] { switchAction(); });
    m_observeFld = plainLabel(this);
    m_pauseFld = plainLabel(this);
    QFont thin = m_observeFld->font();
    thin.setWeight(QFont::Thin);
    for (QLabel *label : {m_observeFld, m_pauseFld}) {
        label->setFont(thin);
        // The column is as wide as the titles' widest word: "Start Watching"
        // takes two lines.
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    // Together with the stretch at the end this centres the switch and its titles vertically,
    // whatever the row's height.
    column->addStretch();
    column->addWidget(m_switchBtn, 0, Qt::AlignHCenter);
    column->addWidget(m_observeFld);
    column->addWidget(m_pauseFld);
    column->addStretch();
    layout->addLayout(column);
}

void QVSourceTableCellView::buildSource(QBoxLayout *layout)
{
    // Reads m_kind, which the constructor's initialiser list has set before the body calls this.
    const bool popover = m_kind == Kind::Popover;
    const int side = popover ? kPopoverIconSide : kWindowIconSide;
    m_iconView = new QLabel(this);
    m_iconView->setFixedSize(side, side);
    m_iconView->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_iconView);
    if (!popover) {
        // The badge lies over the icon's area.
        m_badgeImageView = new QLabel(m_iconView);
        m_badgeImageView->setGeometry(0, 0, side, side);
        // The badge covers the whole icon; without this it would take the mouse from the icon
        // label, which carries the tool tip with the path.
        m_badgeImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    m_nameFld = new QVTruncatingLabel(this);
    QFont bold = m_nameFld->font();
    bold.setBold(true);
    m_nameFld->setFont(bold);
    // Long names are cut at the tail, never widen the cell.
    m_nameFld->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // An explicit minimum overrides the label's minimum size hint, so the layout may squeeze it
    // below the width of its text.
    m_nameFld->setMinimumWidth(1);
    auto *status = new QHBoxLayout;
    m_spinner = new QVCellSpinner(this);
    m_infoFld = new QVTruncatingLabel(this);
    m_infoFld->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_infoFld->setMinimumWidth(1);
    QFont small = m_infoFld->font();
    small.setPointSizeF(smallFontSize());
    m_infoFld->setFont(small);
    status->addWidget(m_spinner);
    status->addWidget(m_infoFld, 1);
    text->addStretch();
    text->addWidget(m_nameFld);
    text->addLayout(status);
    text->addStretch();
    layout->addLayout(text, 1);
    m_infoBtn = toolButton(QStringLiteral("i"), platform::localizedString(QStringLiteral("paused_info_button")), this);
    // Hidden until setSource reports a forced pause. The context menu reads this state too, so it
    // also decides whether the matching item appears.
    m_infoBtn->hide();
    connect(m_infoBtn, &QToolButton::clicked, this, [this] { infoAction(); });
    layout->addWidget(m_infoBtn);
    if (popover) {
        m_dupeBtn = toolButton(QString(), platform::localizedString(QStringLiteral("show_duplicates_button")), this);
        m_dupeBtn->setIconSize(QSize(64, 16));
        m_dupeBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
        layout->addWidget(m_dupeBtn);
    }
}

// The two flags are independent: on turns only the switch, observingStarted picks the titles.
// Before observing has started a single title invites to start and the pause title is hidden;
// afterwards both titles show, whichever way the switch stands.
void QVSourceTableCellView::setSwitchState(bool on, bool observingStarted)
{
    if (m_switchBtn)
        m_switchBtn->setNewState(on ? 1 : 0);
    if (m_observeFld)
        m_observeFld->setText(
            platform::localizedString(observingStarted ? QStringLiteral("watch") : QStringLiteral("start_watching")));
    if (m_pauseFld) {
        m_pauseFld->setText(observingStarted ? platform::localizedString(QStringLiteral("pause")) : QString());
        m_pauseFld->setVisible(observingStarted);
    }
}

// Measured on the first call with the image of the off state, then kept for the rest of the run.
// The width is rounded up so a fraction still fits, 30.5 giving 31; without an image it is 16.
int QVSourceTableCellView::switchImageWidth()
{
    static const int width = [] {
        QVThemeImageSwitchTypeCell cell;
        if (const auto images = QVThemeImageSwitchTypeCell::imagesWithDefaultImages(kSwitchOff, kSwitchOn))
            cell.setImages(*images);
        const QPixmap image = cell.imageWithState(0, false);
        return image.isNull() ? 16 : int(std::ceil(image.deviceIndependentSize().width()));
    }();
    return width;
}

QPixmap QVSourceTableCellView::iconPixmap(const QImage &icon, int side) const
{
    // In device pixels: at a scale of 2 a pixmap of side pixels showed at half the side.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(icon);
    // A source without an icon gets the style's folder icon, asked for at the screen's scale.
    if (pixmap.isNull())
        pixmap = style()->standardIcon(QStyle::SP_DirIcon).pixmap(QSize(side, side), ratio);
    // For a side of 64 at a scale of 2 the target is 128 pixels, and the ratio set below makes it
    // show as 64. The proportions are kept: an icon of 256 by 128 becomes 128 by 64 pixels, shown
    // as 64 by 32.
    QPixmap scaled = pixmap.scaled(QSize(side, side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

void QVSourceTableCellView::setSource(const QString &name, const QImage &icon, bool forcePaused, const QString &path)
{
    if (m_nameFld) {
        m_nameFld->setText(name);
        m_nameFld->setToolTip(plainToolTip(path));
        m_nameFld->setAccessibleName(name);
    }
    if (m_iconView) {
        const int side = m_iconView->width();
        // The scale is part of the key, so a cell moved to a screen with another scale draws its
        // icon again.
        const ShownIcon shown{icon.cacheKey(), side, devicePixelRatioF()};
        // A null icon is drawn at each refresh and leaves the stored key empty, so a real icon
        // arriving later is always drawn.
        if (icon.isNull() || shown != m_shownIcon) {
            m_iconView->setPixmap(iconPixmap(icon, side));
            m_shownIcon = icon.isNull() ? ShownIcon() : shown;
        }
        // A disabled QLabel draws its pixmap greyed, which marks the forced pause without a second
        // image.
        m_iconView->setEnabled(!forcePaused);
        m_iconView->setToolTip(plainToolTip(path));
    }
    if (m_infoBtn)
        m_infoBtn->setVisible(forcePaused);
}

// textKey is a key of the string table, not the text to show; empty hides the label. busy is
// separate, so the spinner can run with or without a text.
void QVSourceTableCellView::setStatus(const QString &textKey, bool busy)
{
    if (m_infoFld) {
        m_infoFld->setText(textKey.isEmpty() ? QString() : platform::localizedString(textKey));
        m_infoFld->setVisible(!textKey.isEmpty());
    }
    if (m_spinner) {
        if (busy)
            m_spinner->startAnimation();
        else
            m_spinner->stopAnimation();
    }
}

double QVSourceTableCellView::standardFontSize()
{
    // pointSizeF() is -1 for a font whose size was set in pixels; 10 stands in then.
    return QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
}

double QVSourceTableCellView::smallFontSize()
{
    // Two points below the standard but not under 7: 10 gives 8, while 8 would give 6 and is
    // raised to 7.
    return std::max(7.0, standardFontSize() - 2);
}

QPixmap QVSourceTableCellView::imageWithPath(const QPainterPath &path, double fontSize, const QSizeF &imageSize,
                                             const QString &string, const QSizeF &stringSize)
{
    QPixmap image(imageSize.toSize());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is filled before the text is drawn, or it would cover the text.
    painter.fillPath(path, QColor::fromRgbF(1, 0, 0, 1));
    painter.setPen(QColor::fromRgbF(1, 1, 1, 1));
    painter.setFont(QVInterfaceUtilities::systemFont(fontSize));
    // Centres the measured text: in an image 40 wide, a text 28 wide starts at 6.
    const QRectF textRect((imageSize.width() - stringSize.width()) / 2, (imageSize.height() - stringSize.height()) / 2,
                          stringSize.width(), stringSize.height());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, string);
    return image;
}

QString QVSourceTableCellView::windowBadgeText(quint64 n)
{
    const QVNumberUtilities *numbers = QVNumberUtilities::sharedControl();
    // The larger limit is tested first, because a million also passes the test for a thousand.
    // 1500 hands 1.5 to the formatter and gets a K; 999999 is still below the limit and hands over
    // 999.999.
    if (n >= 1000000)
        return platform::fillPlaceholders(QStringLiteral("%@M"), {numbers->numberToFormatString(double(n) / 1000000)});
    if (n >= 1000)
        return platform::fillPlaceholders(QStringLiteral("%@K"), {numbers->numberToFormatString(double(n) / 1000)});
    return numbers->numberToFormatString(double(n));
}

// Repeats the size rule of popoverBadge without drawing, so the two must be changed together. A
// text 20 wide gives 28; one 5 wide gives 13, raised to 16. Unlike popoverBadge it returns a size
// for zero as well.
QSizeF QVSourceTableCellView::popoverBadgeSize(quint64 n)
{
    const QString text = QVNumberUtilities::sharedControl()->numberToFormatString(double(n));
    const QSizeF size =
        QVInterfaceUtilities::sharedControl()->sizeOfString(text, QVInterfaceUtilities::systemFont(smallFontSize()));
    return {std::max(16.0, size.width() + 8), 16};
}

QPixmap QVSourceTableCellView::popoverBadge(quint64 n)
{
    // The null pixmap means no badge; setDupesFound turns it into an empty icon.
    if (n == 0)
        return {};
    const QString text = QVNumberUtilities::sharedControl()->numberToFormatString(double(n));
    const QSizeF textSize =
        QVInterfaceUtilities::sharedControl()->sizeOfString(text, QVInterfaceUtilities::systemFont(smallFontSize()));
    const QSizeF size(std::max(16.0, textSize.width() + 8), 16);
    QPainterPath shape;
    // The radius is half the height of 16, so the ends are round and a badge of the minimum width
    // is a circle.
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    return imageWithPath(shape, smallFontSize(), size, text, textSize);
}

QPixmap QVSourceTableCellView::windowBadge(quint64 n, const QSize &iconArea)
{
    if (n == 0)
        return {};
    const QString text = windowBadgeText(n);
    const QSizeF textSize =
        QVInterfaceUtilities::sharedControl()->sizeOfString(text, QVInterfaceUtilities::systemFont(standardFontSize()));
    // The width never falls below the height, so a short text gets a circle, not an upright oval.
    // A text of 30 by 14 gives a height of 20 and a width of 42; in an area 64 wide that badge
    // starts at 21.
    const double h = textSize.height() + 6;
    const double w = std::max(h, textSize.width() + 12);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    const QPixmap badge = imageWithPath(shape, standardFontSize(), QSizeF(w, h), text, textSize);
    // The pixmap has the size of the whole icon area and is clear outside the badge, so the label
    // laid over the icon lets it show through.
    QPixmap area(iconArea);
    area.fill(Qt::transparent);
    QPainter painter(&area);
    // Origin at the top: 1 point from the right edge, 3 from the top.
    painter.drawPixmap(QPointF(iconArea.width() - w - 1, 3), badge);
    return area;
}

void QVSourceTableCellView::setDupesFound(quint64 count)
{
    m_dupesShown = count;
    // A refresh of the row with the same count draws no badge again.
    const std::pair<quint64, QSize> badgeKey(count, m_iconView ? m_iconView->size() : QSize());
    // An empty m_shownBadge equals no key, so the first call, and the first after changeEvent has
    // reset it, always draws.
    if (m_shownBadge == badgeKey)
        return;
    m_shownBadge = badgeKey;
    // The popover shape has the button, the window's source shape has the overlay, and the switch
    // shape has neither, so there only the count is stored.
    if (m_dupeBtn) {
        const QPixmap badge = popoverBadge(count);
        m_dupeBtn->setIcon(badge.isNull() ? QIcon() : QIcon(badge));
        m_dupeBtn->setIconSize(badge.isNull() ? QSize(16, 16) : badge.size());
        // At zero the button stays visible but disabled, and updateMenuItems carries the same
        // state over to its menu item.
        m_dupeBtn->setEnabled(count > 0);
    } else if (m_badgeImageView) {
        m_badgeImageView->setPixmap(windowBadge(count, m_iconView->size()));
    }
}

void QVSourceTableCellView::switchAction()
{
    if (m_controller)
        m_controller->switchActionOfRow(m_row);
}

void QVSourceTableCellView::menuAction(int tag)
{
    // Only revealing the folder uses this record. Removal goes by row number, and the other
    // actions fetch the record themselves if they need it.
    const std::shared_ptr<QVSourceItem> record = objectValue();
    if (tag == kRemoveTag) {
        if (m_controller)
            m_controller->removeItemWithRow({m_row});
    } else if (tag == kRevealTag && record) {
        platform::sharedWorkspace()->activateFileViewerSelectingURLs({record->url()});
    } else if (tag == kShowDuplicatesTag) {
        showDuplicateTabAction();
    } else if (tag == kOpenInWindowTag) {
        followArrowAction();
    } else if (tag == kPausedInfoTag) {
        infoAction();
    }
}

// For the parent /data/Photos, [path] becomes the full path and [name] becomes Photos. The path
// must not end in a slash, since fileName() is then empty.
QString QVSourceTableCellView::infoText(const QString &parentPath)
{
    QString text = platform::localizedString(QStringLiteral("item_disabled"));
    text.replace(QStringLiteral("[path]"), parentPath);
    text.replace(QStringLiteral("[name]"), QFileInfo(parentPath).fileName());
    return text;
}

void QVSourceTableCellView::infoAction()
{
    const std::shared_ptr<QVSourceItem> record = objectValue();
    if (!record || !m_infoBtn)
        return;
    // The button's geometry is in this cell's coordinates, so the cell has to be the view passed
    // along with it.
    QVInfoPopover::sharedControl()->showPopoverWithView(this, m_infoBtn->geometry(), infoText(record->parentPath()),
                                                        QVInfoPopover::Edge::MaxX);
}

void QVSourceTableCellView::followArrowAction()
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // Posted before the selection, so the window is asked for first. The row number is this
    // table's own, so the window's table must list the sources in the same order.
    center.post(QString(kDetachWindow), DetachWindow{});
    center.post(QString(kWindowTableView), SelectRow{m_row});
}

void QVSourceTableCellView::showDuplicateTabAction()
{
    // The row is selected first, because that is what brings the source's pane up. Without a
    // record the window still opens and the tab is left alone.
    followArrowAction();
    const std::shared_ptr<QVSourceItem> record = objectValue();
    if (!record)
        return;
    // The notice is addressed to this source's content controller, so observers of another
    // source's controller don't get it.
    platform::NotificationCenter::defaultCenter().post(
        platform::NotificationObject(record->contentCntrl().get()),
        UpdateTabSelectionWithName{platform::localizedString(QStringLiteral("tab_dupe_name"))});
}

void QVSourceTableCellView::setMenuIsOpen(bool open)
{
    m_menuIsOpen = open;
    // -1 tells the controller that no row has its menu open.
    if (m_controller)
        m_controller->setMenuOpenRow(open ? m_row : -1);
}

void QVSourceTableCellView::openMenu(const QPoint &pos)
{
    // Built on the first request and reused; texts and actions stay, while visibility and enabling
    // are set again at each opening.
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setAccessibleName(platform::localizedString(QStringLiteral("source_menu")));
        const QList<QPair<int, QString>> items{{kShowDuplicatesTag, QStringLiteral("show_duplicates_button")},
                                               {kOpenInWindowTag, QStringLiteral("open_in_window")},
                                               {kPausedInfoTag, QStringLiteral("paused_info_button")},
                                               {kRevealTag, QStringLiteral("show_in_file_manager")},
                                               {kRemoveTag, QStringLiteral("remove_source_menu")}};
        for (const auto &[tag, key] : items) {
            QAction *action = m_menu->addAction(platform::localizedString(key));
            action->setData(tag);
            // The init capture gives each handler its own copy of the tag, which outlives the
            // loop.
            connect(action, &QAction::triggered, this, [this, tag = tag] { menuAction(tag); });
        }
        connect(m_menu, &QMenu::aboutToShow, this, [this] {
            updateMenuItems();
            setMenuIsOpen(true);
        });
        connect(m_menu, &QMenu::aboutToHide, this, [this] { setMenuIsOpen(false); });
    }
    // popup() returns at once instead of waiting for a choice, so the closing is learned from
    // aboutToHide.
    m_menu->popup(mapToGlobal(pos));
}

void QVSourceTableCellView::updateMenuItems()
{
    if (!m_menu)
        return;
    // A button's item shows where the button does, and acts when it would.
    const std::pair<int, QToolButton *> buttons[] = {
        {kShowDuplicatesTag, m_dupeBtn}, {kOpenInWindowTag, m_arrowBtn}, {kPausedInfoTag, m_infoBtn}};
    for (QAction *action : m_menu->actions()) {
        for (const auto &[tag, button] : buttons) {
            if (action->data().toInt() != tag)
                continue;
            // isHidden() looks at the button's own flag, while isVisible() would also be false
            // under a hidden parent. A part this shape lacks is null and hides its item: the
            // window's source cell offers neither the duplicates nor the open item. Items without
            // a button, reveal and remove, are not in the table and keep their state.
            action->setVisible(button && !button->isHidden());
            action->setEnabled(button && button->isEnabled());
        }
    }
}

QMenu *QVSourceTableCellView::menu() const
{
    // Null until openMenu has run once.
    return m_menu.data();
}

void QVSourceTableCellView::contextMenuEvent(QContextMenuEvent *event)
{
    openMenu(event->pos());
    // An accepted event stops here; an ignored one would be offered to the parent widget as well.
    event->accept();
}

void QVSourceTableCellView::changeEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::FontChange || type == QEvent::StyleChange) {
        // Both drawings depend on the font, style or palette, but their keys don't, so the keys
        // have to be dropped or the old images would stay.
        m_shownIcon = ShownIcon();
        m_shownBadge.reset(); // drawn anew at the next refresh
    }
    // A palette change is redrawn at once from the record, and the keys cleared above make the two
    // setters really draw. Font and style changes wait for the next refresh.
    if (type == QEvent::PaletteChange) {
        if (const std::shared_ptr<QVSourceItem> record = objectValue()) {
            setSource(record->name(), record->icon(), record->isForcePaused(), record->path());
            setDupesFound(record->dupesCount());
        }
    }
    QWidget::changeEvent(event);
}
