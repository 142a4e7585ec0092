/*
 * Draws the cells of the duplicates table and turns clicks on them into model changes or folder
 * reveals. paint lays down the row's shared layers first and then chooses the content by the
 * column's identifier. editorEvent chooses by the same identifier and tests the pointer against
 * the same geometry, so a click hits what was drawn. The state of a cell comes from the model's
 * roles on each call; what is kept here is a table of date widths per font, shared behind a mutex.
 */
#include "results/list/QVResultCellDelegate.h"

#include "library/QVDateUtilities.h"
#include "library/SystemUtilities.h"
#include "library/interface/QVCheckBoxPainter.h"
#include "results/QVFoundItem.h"
#include "results/list/QVPathControlCellView.h"
#include "results/list/QVResultListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>

namespace {

// An invalid index has column -1 and gets an empty string instead of a read outside the list.
QString identifierOf(const QModelIndex &index)
{
    const QStringList &identifiers = QVResultListModel::columnIdentifiers();
    return index.column() >= 0 && index.column() < identifiers.size() ? identifiers[index.column()] : QString();
}

QColor textColor(const QStyleOptionViewItem &option, bool secondary)
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_Active;
    // In an inactive window paint draws the highlight at alpha 0.35, so the text keeps its
    // ordinary colours there.
    if (selected && focused)
        return option.palette.color(QPalette::HighlightedText);
    const bool dark = appearanceIsDark(option.palette);
    if (secondary)
        return dark ? QColor(150, 150, 150) : QColor(120, 120, 120);
    return dark ? QColor(225, 225, 225) : QColor(60, 60, 60);
}

void drawPlain(QPainter *painter, const QRect &rect, const QString &text, int alignment, const QFont &font,
               const QColor &color, Qt::TextElideMode elide = Qt::ElideMiddle)
{
    painter->setFont(font);
    painter->setPen(color);
    // Measured as the painter draws: measured on the screen's metrics the
    // shortened text could come out wider than the cell and be cut at its
    // edge without its "…" (a scaled or hinted font advances differently).
    const QFontMetricsF metrics(font, painter->device());
    // One unit is held back from the cell's width, and the lower bound of 0 keeps a very narrow
    // column from asking for a negative width.
    const QString elided = metrics.elidedText(text, elide, std::max(0.0, rect.width() - 1.0));
    // drawText with a plain string: no markup is ever interpreted.
    painter->drawText(rect, alignment | Qt::TextSingleLine, elided);
}

} // namespace

QVResultCellDelegate::QVResultCellDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

QString QVResultCellDelegate::dateTextForWidth(double seconds, int width)
{
    // Zero seconds stands for a missing date and is shown as dashes at whatever width.
    if (seconds == 0)
        return QStringLiteral("--");
    quint64 style = QVDateUtilities::StyleShort;
    bool withTime = false;
    // The limits are tested from the widest down, so the first that fits wins: 200 gives the full
    // style without time, 150 the long style with time, 99 the short one without.
    if (width >= 230) {
        style = QVDateUtilities::StyleFull;
        withTime = true;
    } else if (width >= 190) {
        style = QVDateUtilities::StyleFull;
    } else if (width >= 140) {
        style = QVDateUtilities::StyleLong;
        withTime = true;
    } else if (width >= 100) {
        style = QVDateUtilities::StyleLong;
    }
    return QVDateUtilities::sharedControl()->stringWithSeconds(seconds, style, true, withTime);
}

namespace {

// One way to write a date. The table below is searched from its front, so its order is the order
// of preference, and fullDateColumnWidth relies on the second entry being the full style without
// time.
struct DateStyle
{
    quint64 style;
    bool withTime;
};
// Longest first.
constexpr DateStyle kDateStyles[] = {{QVDateUtilities::StyleFull, true},  {QVDateUtilities::StyleFull, false},
                                     {QVDateUtilities::StyleLong, true},  {QVDateUtilities::StyleLong, false},
                                     {QVDateUtilities::StyleShort, true}, {QVDateUtilities::StyleShort, false}};

// The widest text of each style in a font, measured once per font: every
// weekday of every month at 10:58:58 in the morning and in the evening,
// since "AM" and "PM" differ in width.
const std::array<int, std::size(kDateStyles)> &widestDates(const QFont &font)
{
    static std::mutex mutex;
    static QHash<QString, std::array<int, std::size(kDateStyles)>> measured;
    std::lock_guard lock(mutex);
    const QString key = font.key();
    auto found = measured.find(key);
    if (found != measured.end())
        return *found;
    // The first call for a font formats and measures 1008 texts: 12 months, 7 days, 2 hours and 6
    // styles. Later calls with the same font key return before this point.
    std::array<int, std::size(kDateStyles)> widths{};
    const QFontMetrics metrics(font);
    // The samples become seconds counted from the start of 2001 in UTC, the number handed to
    // stringWithSeconds. They are built in local time, and secsTo allows for the difference
    // between the zones.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Each weekday in each month (the 22nd to the 28th): the 28th alone
    // missed "Saturday, December", and such dates were cut.
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            for (int hour : {10, 22}) {
                const QDateTime sample(QDate(2026, month, day), QTime(hour, 58, 58));
                const double seconds = double(reference.secsTo(sample));
                for (size_t s = 0; s < std::size(kDateStyles); ++s) {
                    const QString text = QVDateUtilities::sharedControl()->stringWithSeconds(
                        seconds, kDateStyles[s].style, true, kDateStyles[s].withTime);
                    widths[s] = std::max(widths[s], metrics.horizontalAdvance(text));
                }
            }
        }
    }
    return *measured.insert(key, widths);
}

} // namespace

QString QVResultCellDelegate::dateTextForWidth(double seconds, int width, const QFont &font)
{
    if (seconds == 0)
        return QStringLiteral("--");
    const auto &widest = widestDates(font);
    // The last style is taken even when it is too wide, and paint then shortens it. With widest
    // texts of 240, 180, 200, 130, 110 and 70, a width of 150 passes over the first three and
    // takes the long style without time.
    for (size_t s = 0; s < std::size(kDateStyles); ++s)
        if (widest[s] <= width || s + 1 == std::size(kDateStyles))
            return QVDateUtilities::sharedControl()->stringWithSeconds(seconds, kDateStyles[s].style, true,
                                                                       kDateStyles[s].withTime);
    return QString();
}

// The 12 added here is what paint takes off again, so a column of exactly this width leaves the
// widest text just enough room to pass the comparison in dateTextForWidth.
int QVResultCellDelegate::fullDateColumnWidth(const QFont &font)
{
    // kDateStyles[1]: the full style without the time; 6 points each side, as painted.
    return widestDates(font)[1] + 12;
}

// Depends on the cell's rectangle alone, so painting and hit testing agree without storing a
// position.
QRect QVResultCellDelegate::checkRect(const QStyleOptionViewItem &option)
{
    const int side = 16;
    return QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
}

QRect QVResultCellDelegate::switchRect(const QStyleOptionViewItem &option)
{
    const QSize size(34, 18);
    return QRect(option.rect.center().x() - size.width() / 2, option.rect.center().y() - size.height() / 2,
                 size.width(), size.height());
}

QRect QVResultCellDelegate::iconRect(const QRect &cell)
{
    // In a row 40 high the centre lies 19 below the top, so the icon starts 3 below it and leaves
    // 5 free underneath. It ends 36 from the left, and the name's text starts at 42.
    return QRect(cell.left() + 4, cell.center().y() - 16, 32, 32);
}

QSize QVResultCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The fixed height leaves room for the 32-high icon and for two text lines of 18 each in the
    // name column.
    size.setHeight(40);
    return size;
}

void QVResultCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &given, const QModelIndex &index) const
{
    // The table's selection is the model's flag per row; the view's own
    // ranges, from which it sets the option's state, stay empty.
    QStyleOptionViewItem option = given;
    if (const auto *rows = qobject_cast<const QVResultListModel *>(index.model()))
        option.state.setFlag(QStyle::State_Selected, rows->isRowSelected(index.row()));
    painter->save();
    // The group's background, the separator above a group's first row.
    const QVariantMap record = index.data(QVResultListModel::BackgroundInfoRole).toMap();
    DrawAlternateBackgroundColor(painter, record, QRectF(option.rect));
    // Later layers cover earlier ones: the selection lies over the group's colour, the flash over
    // both, and the separator and content on top. An inactive window gets a paler highlight.
    if (option.state & QStyle::State_Selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        if (!(option.state & QStyle::State_Active))
            highlight.setAlphaF(0.35);
        painter->fillRect(option.rect, highlight);
    }
    const double flash = index.data(QVResultListModel::FlashRole).toDouble();
    if (flash > 0) {
        QColor glow(255, 200, 60);
        // The strength follows the flash value: 1 gives alpha 0.6 and 0.5 gives 0.3, so a falling
        // value fades the glow out.
        glow.setAlphaF(0.6 * flash);
        painter->fillRect(option.rect, glow);
    }
    if (record.value(QStringLiteral("isFirstGroupLine")).toBool()) {
        painter->setPen(QPen(appearanceIsDark(option.palette) ? QColor(90, 90, 90) : QColor(170, 170, 170), 1));
        // Each cell draws its own piece along its top edge, and the pieces join into one line
        // across the row.
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
    }

    const QString identifier = identifierOf(index);
    const QRect textRect = option.rect.adjusted(6, 0, -6, 0);
    const QFont font = option.font;
    if (identifier == QVFoundItem::kCheckCol) {
        // Drawn here rather than by the style: the style's box is hard to see
        // on the dark group backgrounds.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        QVCheckBoxPainter::paint(painter, QRectF(checkRect(option)), on, option.palette);
    } else if (identifier == QVFoundItem::kShowCol) {
        const QRect rect = switchRect(option);
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const bool enabled = index.data(QVResultListModel::SwitchEnabledRole).toBool();
        // The white shape, one pixel larger all round, lies under the track so that a
        // half-transparent disabled track does not take on the row's colour.
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath back;
        back.addRoundedRect(QRectF(rect).adjusted(-1, -1, 1, 1), rect.height() / 2.0 + 1, rect.height() / 2.0 + 1);
        painter->fillPath(back, Qt::white);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
        QColor trackColor = on ? QColor(52, 199, 89) : QColor(190, 190, 190);
        if (!enabled)
            trackColor.setAlphaF(0.45);
        painter->fillPath(track, trackColor);
        // The knob is 14 wide in a track 34 by 18. Switched on, right() is left + 33, so it starts
        // at left + 18 and ends at left + 32; switched off it starts at left + 2. Both positions
        // leave a gap of 2.
        const double knob = rect.height() - 4;
        const double x = on ? rect.right() - knob - 1 : rect.left() + 2;
        painter->setBrush(Qt::white);
        painter->setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter->drawEllipse(QRectF(x, rect.top() + 2, knob, knob));
    } else if (identifier == QVFoundItem::kNameCol) {
        const QImage icon = index.data(QVResultListModel::IconRole).value<QImage>();
        const QRect iconArea = iconRect(option.rect);
        if (!icon.isNull())
            painter->drawImage(iconArea, icon);
        const QRect lines = option.rect.adjusted(42, 2, -6, -2);
        QFont small = font;
        // A font set in pixels reports a point size of -1, so the lower bound gives it 6 instead
        // of an invalid size.
        small.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
        drawPlain(painter, QRect(lines.left(), lines.top(), lines.width(), lines.height() / 2), index.data().toString(),
                  Qt::AlignLeft | Qt::AlignBottom, font, textColor(option, false));
        drawPlain(painter, QRect(lines.left(), lines.top() + lines.height() / 2, lines.width(), lines.height() / 2),
                  index.data(QVResultListModel::PathLineRole).toString(), Qt::AlignLeft | Qt::AlignTop, small,
                  textColor(option, true));
    } else if (identifier == QVFoundItem::kPathCol) {
        QVPathControlCellView::paint(painter, index.data(QVResultListModel::LocalPathRole).toString(), option.rect, font,
                                     textColor(option, false), index.data(QVResultListModel::IconRole).value<QImage>());
    } else if (QVResultListModel::isDateColumn(identifier)) {
        const double seconds = index.data(QVResultListModel::SecondsRole).toDouble();
        drawPlain(painter, textRect, dateTextForWidth(seconds, textRect.width(), font),
                  Qt::AlignLeft | Qt::AlignVCenter, font, textColor(option, false), Qt::ElideRight);
    } else {
        drawPlain(painter, textRect, index.data().toString(), index.data(Qt::TextAlignmentRole).toInt(), font,
                  textColor(option, false));
    }
    painter->restore();
}

bool QVResultCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    // Releases do not reach the base class, which would look for the style's own check rectangle
    // instead of the one painted here.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QString identifier = identifierOf(index);
    if (identifier == QVFoundItem::kPathCol) {
        // The folder under the pointer, from the same layout as the paint.
        const QString clicked =
            QVPathControlCellView::pathItemAt(index.data(QVResultListModel::LocalPathRole).toString(), option.rect,
                                              option.font, mouse->position().toPoint());
        if (clicked.isEmpty())
            return false;
        QVPathControlCellView::revealFolderInFinder(clicked);
        return true;
    }
    QRect target;
    // The check box answers in an area of 24 by 24 around its 16 by 16 square, while the switch
    // answers just within its track.
    if (identifier == QVFoundItem::kCheckCol)
        target = checkRect(option).adjusted(-4, -4, 4, 4);
    else if (identifier == QVFoundItem::kShowCol)
        target = switchRect(option);
    else
        return false;
    // A cell the model does not flag as checkable leaves the click unhandled, even directly on its
    // control.
    if (!target.contains(mouse->position().toPoint()) || !(model->flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The new value is the opposite of what the model holds now, and the model's answer decides
    // whether the click counts as handled.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
