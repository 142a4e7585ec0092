#include "results/list/QVPathControlCellView.h"

#include "library/QVFilesUtilities.h"
#include "platform/PathBytes.h"
#include "platform/workspace/Workspace.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kPadding = 6;
constexpr int kIconGap = 3;
constexpr int kSeparatorGap = 4;
const QString kSeparator = QStringLiteral("\u203a"); // ›
const QString kEllipsis = QStringLiteral("\u2026");  // …

struct Component
{
    QString name; // as shown: a byte that is not UTF-8 as "\xE9"
    QString path; // the stored path, for the click
    bool isFile;
};

// "/home/ann/a.txt": home, ann, a.txt; the root itself is no target.
QList<Component> componentsOf(const QString &path)
{
    QList<Component> components;
    qsizetype start = path.startsWith(QLatin1Char('/')) ? 1 : 0;
    while (start < path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        if (end > start)
            components.append({platform::displayedPath(QStringView(path).mid(start, end - start)), path.left(end), false});
        start = end + 1;
    }
    if (!components.isEmpty() && !path.endsWith(QLatin1Char('/')))
        components.last().isFile = true;
    return components;
}

// Text widths of the font in use: the same folders come back in row after
// row, and measuring a text shapes it. Per thread, kept small.
thread_local QHash<QString, int> t_widths;
thread_local QHash<QString, QString> t_elided;
// Never destroyed: a font must not outlive the application's font cache.
thread_local QFont *t_measuredFont = nullptr;

void measureWith(const QFont &font)
{
    if (!t_measuredFont || font != *t_measuredFont || t_widths.size() > 4096 || t_elided.size() > 4096) {
        if (t_measuredFont)
            *t_measuredFont = font;
        else
            t_measuredFont = new QFont(font);
        t_widths.clear();
        t_elided.clear();
    }
}

int advanceOf(const QFontMetrics &metrics, const QString &text)
{
    const auto found = t_widths.constFind(text);
    if (found != t_widths.constEnd())
        return *found;
    const int width = metrics.horizontalAdvance(text);
    t_widths.insert(text, width);
    return width;
}

// Width of a component drawn with its icon.
int widthOf(const QFontMetrics &metrics, const QString &text)
{
    return QVPathControlCellView::kIconSize + kIconGap + advanceOf(metrics, text);
}

struct Piece
{
    QString text;
    QString path;
    bool isFile = false;
    bool isEllipsis = false;
    int width = 0;
};

int totalWidth(const QList<Piece> &pieces, int separator)
{
    int total = 0;
    for (const Piece &piece : pieces)
        total += piece.width;
    return total + int(qMax<qsizetype>(0, pieces.size() - 1)) * separator;
}

Piece pieceOf(const Component &component, const QFontMetrics &metrics, int maxText = -1)
{
    Piece piece{component.name, component.path, component.isFile, false, 0};
    if (maxText >= 0 && advanceOf(metrics, piece.text) > maxText) {
        const QString key = piece.text + QChar(0) + QString::number(maxText);
        auto found = t_elided.constFind(key);
        if (found == t_elided.constEnd())
            found = t_elided.insert(key, metrics.elidedText(piece.text, Qt::ElideMiddle, maxText));
        piece.text = *found;
    }
    piece.width = widthOf(metrics, piece.text);
    return piece;
}

// The pieces that fit: all; long folder names shortened; then the middle
// folders folded into "…", keeping the first and as many as fit next to the
// file; then without the first; then "…" and the file, its name shortened if
// need be; at last the file's name alone, shortened.
QList<Piece> fit(const QList<Component> &components, const QFontMetrics &metrics, int available)
{
    const int separator = advanceOf(metrics, kSeparator) + 2 * kSeparatorGap;
    QList<Piece> pieces;
    for (const Component &component : components)
        pieces.append(pieceOf(component, metrics));
    if (totalWidth(pieces, separator) <= available)
        return pieces;

    const int folderCap = qMax(60, available / 4);
    for (qsizetype i = 0; i < components.size(); ++i)
        if (!components[i].isFile)
            pieces[i] = pieceOf(components[i], metrics, folderCap);
    if (totalWidth(pieces, separator) <= available)
        return pieces;

    const Piece ellipsis{kEllipsis, QString(), false, true, advanceOf(metrics, kEllipsis)};
    const qsizetype n = pieces.size();
    // With the first folder kept, then without it; the file's own folder
    // stays longer than the first one.
    for (const bool keepFirst : {true, false}) {
        for (qsizetype from = keepFirst ? 2 : 1; from < n - 1; ++from) {
            QList<Piece> candidate;
            if (keepFirst)
                candidate.append(pieces.first());
            candidate.append(ellipsis);
            candidate.append(pieces.mid(from));
            if (totalWidth(candidate, separator) <= available)
                return candidate;
        }
    }
    Piece last = pieces.last();
    if (n > 1 && totalWidth({ellipsis, last}, separator) <= available)
        return {ellipsis, last};
    const int room = available - ellipsis.width - separator - QVPathControlCellView::kIconSize - kIconGap;
    if (n > 1 && room >= advanceOf(metrics, QStringLiteral("MMM"))) {
        last.text = metrics.elidedText(components.last().name, Qt::ElideMiddle, room);
        last.width = widthOf(metrics, last.text);
        return {ellipsis, last};
    }
    last.text = metrics.elidedText(components.last().name, Qt::ElideMiddle,
                                   qMax(0, available - QVPathControlCellView::kIconSize - kIconGap));
    last.width = widthOf(metrics, last.text);
    return {last};
}

// One drawing for every folder segment of every row.
const QImage &folderIcon()
{
    static const QImage icon = QVFilesUtilities::sharedControl()->iconOfFileName(
        QStringLiteral("folder"), true, QSize(QVPathControlCellView::kIconSize, QVPathControlCellView::kIconSize));
    return icon;
}

} // namespace

QList<QVPathControlCellView::Segment> QVPathControlCellView::layout(const QString &path, const QRect &cell,
                                                                    const QFont &font)
{
    QList<Segment> segments;
    const QList<Component> components = componentsOf(path);
    if (components.isEmpty())
        return segments;
    measureWith(font);
    const QFontMetrics metrics(font);
    const QRect inner = cell.adjusted(kPadding, 0, -kPadding, 0);
    const int separator = advanceOf(metrics, kSeparator) + 2 * kSeparatorGap;
    int x = inner.left();
    for (const Piece &piece : fit(components, metrics, inner.width())) {
        segments.append({QRect(x, cell.top(), piece.width, cell.height()), piece.text,
                         piece.isEllipsis ? QString() : piece.path, piece.isFile});
        x += piece.width + separator;
    }
    return segments;
}

QString QVPathControlCellView::pathItemAt(const QString &path, const QRect &cell, const QFont &font, const QPoint &point)
{
    if (!cell.contains(point))
        return QString();
    for (const Segment &segment : layout(path, cell, font))
        if (segment.rect.contains(point))
            return segment.path;
    return QString();
}

void QVPathControlCellView::paint(QPainter *painter, const QString &path, const QRect &cell, const QFont &font,
                                  const QColor &textColor, const QImage &fileIcon)
{
    const QList<Segment> segments = layout(path, cell, font);
    if (segments.isEmpty())
        return;
    const QFontMetrics metrics(font);
    painter->setFont(font);
    // The point overload of drawText and a drawn chevron: a path cell is
    // painted for every row on screen at each scroll step.
    const int baseline = cell.center().y() + (metrics.ascent() - metrics.descent()) / 2 + 1;
    const int iconTop = cell.center().y() - kIconSize / 2 + 1;
    const int separator = advanceOf(metrics, kSeparator) + 2 * kSeparatorGap;
    QColor separatorColor = textColor;
    separatorColor.setAlphaF(0.5);
    const QPen textPen(textColor);
    const QPen chevronPen(separatorColor, 1);
    const double arm = std::max(2.0, metrics.height() / 6.0);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment &segment = segments[i];
        int textLeft = segment.rect.left();
        if (!segment.path.isEmpty()) {
            const QImage &icon = segment.isFile ? fileIcon : folderIcon();
            if (!icon.isNull())
                painter->drawImage(QRect(segment.rect.left(), iconTop, kIconSize, kIconSize), icon);
            textLeft += kIconSize + kIconGap;
        }
        painter->setPen(textPen);
        // Plain text: a folder's name is never markup.
        painter->drawText(QPoint(textLeft, baseline), segment.text);
        if (i + 1 < segments.size()) {
            const double x = segment.rect.right() + 1 + separator / 2.0;
            const double y = cell.center().y() + 1;
            painter->setPen(chevronPen);
            const QPointF chevron[] = {{x - arm / 2, y - arm}, {x + arm / 2, y}, {x - arm / 2, y + arm}};
            painter->drawPolyline(chevron, 3);
        }
    }
}

void QVPathControlCellView::revealFolderInFinder(const QString &path)
{
    if (path.isEmpty())
        return;
    platform::sharedWorkspace()->activateFileViewerSelectingURLs({QUrl::fromLocalFile(path)});
}
