#pragma once

#include "results/preview/QVPreviewItem.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QVariantList>

#include <vector>

class QFrame;
class QLabel;
class QMenu;
class QVOldStylePathTableCellView;
class QVPreviewCardView;
class QVQuickLookView;
class QWidget;

// One card of the preview column: the live preview of the file at the top,
// for pictures and songs a block of facts below it, and at the bottom the
// file's folders from its volume down to the file, each with a menu to
// reveal (tag 100) or open (tag 102) it. The card's widget is view(), a
// QVPreviewCardView that owns this controller. GUI thread only.
class QVPreview : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRevealTag = 100;
    static constexpr int kOpenTag = 102;
    static constexpr int kExifHeight = 100;
    static constexpr int kSongHeight = 100;
    static constexpr int kSeparatorHeight = 1;

    enum class Kind { Other, Image, Song };
    // Frames of the card's parts in top-left coordinates of a card B x H
    // (qlView in previewView's coordinates); pathView empty when there is no room.
    struct Layout
    {
        QRectF previewView;
        QRectF horizontalSeparator;
        QRectF infoView;
        QRectF horizontalSeparator2;
        QRectF qlView;
        QRectF oldStylePathView;
    };
    static Layout layoutFor(int cardWidth, int cardHeight, Kind kind, QSize pixelSize);

    explicit QVPreview(QWidget *parent = nullptr);
    ~QVPreview() override;

    QVPreviewCardView *view() const { return m_view; }

    // The preview item shown (null: none, the layout stays).
    void setRepresentedObject(const QVPreviewItemPtr &item);
    QVPreviewItemPtr previewItem() const { return m_item; }
    bool isByGrid() const { return false; }

    // Lays the parts out for the card's size and the item shown.
    void updateObjectsGeometry();

    // The folder list's menu actions for a row: tag 100 reveals the row's
    // folder (or file), tag 102 opens it, other tags do nothing.
    void oldPathContextualMenuAction(int tag, int row);
    // The menu of a row, its actions' data their tags.
    QMenu *folderMenuForRow(int row);

    QVariantList oldStylePath() const { return m_oldStylePath; }
    QVQuickLookView *qlView() const { return m_qlView; }
    QWidget *previewView() const { return m_previewView; }
    QWidget *infoView() const { return m_infoView; }
    QWidget *exifView() const { return m_exifView; }
    QWidget *songView() const { return m_songView; }
    QWidget *oldStylePathView() const { return m_oldStylePathView; }
    QFrame *horizontalSeparator() const { return m_horizontalSeparator; }
    QFrame *horizontalSeparator2() const { return m_horizontalSeparator2; }
    const std::vector<QVOldStylePathTableCellView *> &pathCells() const { return m_pathCells; }
    // The facts' value fields by the preview item's text names ("dateTaken", "songName", ...).
    QLabel *factField(const QString &name) const;

private:
    QWidget *makeFacts(const QStringList &names, const QStringList &titles, int height);
    void reloadPathTable();
    void fillFacts();

    QVPreviewCardView *m_view;
    QWidget *m_previewView;
    QVQuickLookView *m_qlView;
    QWidget *m_infoView;
    QWidget *m_exifView;
    QWidget *m_songView;
    QFrame *m_horizontalSeparator;
    QFrame *m_horizontalSeparator2;
    QWidget *m_oldStylePathView;
    QWidget *m_pathTableView;
    std::vector<QVOldStylePathTableCellView *> m_pathCells;
    QHash<QString, QLabel *> m_factFields;
    QPointer<QMenu> m_menu;
    QVPreviewItemPtr m_item;
    QVariantList m_oldStylePath;
    quint64 m_generation = 0;
};
