#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;

// The path cell of the duplicates list: the stored path's folders, each a
// click target that reveals that folder, and the file's name last, which
// reveals the file. Laid out from the path's text alone (no look at the
// disk), so painting a row costs a few text measurements. Too long for the
// cell, the middle folders give way to "…": the first folder and the ones
// nearest the file stay longest.
class QVPathControlCellView
{
public:
    struct Segment
    {
        QRect rect;   // icon and text, in the cell's coordinates
        QString text; // as drawn (maybe elided)
        QString path; // what a click reveals; empty for "…"
        bool isFile = false;
    };

    // The segments of path in cell, left to right.
    static QList<Segment> layout(const QString &path, const QRect &cell, const QFont &font);
    // What a click at point reveals: a folder's path, the file's, or empty.
    static QString pathItemAt(const QString &path, const QRect &cell, const QFont &font, const QPoint &point);
    // fileIcon: the row's icon, drawn small before the name.
    static void paint(QPainter *painter, const QString &path, const QRect &cell, const QFont &font,
                      const QColor &textColor, const QImage &fileIcon);
    // The path control's action: the file manager shows the clicked item, selected.
    static void revealFolderInFinder(const QString &path);

    static constexpr int kIconSize = 16;
};
