#pragma once

#include "results/QVSortValue.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class QVSearchItem;
struct TreeToCheck;

// The record of one file of one duplicate group of a source's result. The
// result controller makes every item (from a stored index row or from a node
// of a search's found-node list) and keeps it across searches while its file
// stays in the result, so the user's mark on it survives.
//
// Threads: items are read from the main thread (cells, preview), the result
// queue and the merge thread, the list's queue and the removal queue. Flags
// and numbers are atomic; the location, the bookmark and the lazily made
// texts and icon sit behind a mutex of the item, so no field is written while
// another thread reads it. Nothing is held across file I/O but the bookmark's
// making (createAlias), which is mutually exclusive per item. The consistency
// of the item list belongs to the result controller's lock.
class QVFoundItem : public std::enable_shared_from_this<QVFoundItem>
{
protected:
    struct PrivateTag
    {
    };

public:
    // The sixteen column identifiers, the keys of the sort values.
    static constexpr QLatin1String kGroupIdCol{"group_id_col"};
    static constexpr QLatin1String kCheckCol{"check_col"};
    static constexpr QLatin1String kShowCol{"show_col"};
    static constexpr QLatin1String kDupeAcceptedDateCol{"dupe_accepted_date_col"};
    static constexpr QLatin1String kNameCol{"name_col"};
    static constexpr QLatin1String kDateAddedCol{"date_added_col"};
    static constexpr QLatin1String kDateModifiedCol{"date_modified_col"};
    static constexpr QLatin1String kSizeCol{"size_col"};
    static constexpr QLatin1String kKindCol{"kind_col"};
    static constexpr QLatin1String kExtensionCol{"extension_col"};
    static constexpr QLatin1String kPathCol{"path_col"};
    static constexpr QLatin1String kSongNameCol{"song_name_col"};
    static constexpr QLatin1String kArtistCol{"artist_col"};
    static constexpr QLatin1String kAlbumCol{"album_col"};
    static constexpr QLatin1String kDurationCol{"duration_col"};
    static constexpr QLatin1String kDateTakenCol{"date_taken_col"};

    explicit QVFoundItem(PrivateTag);
    virtual ~QVFoundItem();
    QVFoundItem(const QVFoundItem &) = delete;
    QVFoundItem &operator=(const QVFoundItem &) = delete;

    // A stored row's item; groupID stays 0 (the caller sets the row's number).
    static std::shared_ptr<QVFoundItem> itemWithSearchItem(const QVSearchItem &item);
    // A found node's item; takes the node's group number.
    static std::shared_ptr<QVFoundItem> itemWithTreeNode(const TreeToCheck &node);

    // After a new search matched this item's file: the index's identifier,
    // size, date and flags of the new row. A full re-index hands out new
    // file identifiers, and every write-back of the item goes by it.
    void refreshWithSearchItem(const QVSearchItem &item);

    // The absolute form of the path the item was made with, taken from the
    // index row without looking at the disk: the key of the merge.
    const QString &keyPath() const { return m_keyPath; }

    // ---- Location ---------------------------------------------------------
    // Looks at the disk at each call; falls back to the bookmark (see .cpp).
    virtual QUrl url() const;
    // The url field as it is, without a look at the disk.
    QUrl urlField() const;
    // The path of the url field as the index gave it, without a look at the
    // disk and without making a url: what the list paints. Lives as long as
    // the item, unless a bookmark moved the url elsewhere (then the field
    // above is the truth for actions, and this stays the indexed place).
    QStringView storedLocalPath() const
    {
        return m_localStart < 0 ? QStringView() : QStringView(m_keyPath).mid(m_localStart);
    }
    // Absolute form of url's path; "--" without url; "" when nothing exists there.
    QString path() const;
    QString name() const;
    QString extension() const;
    virtual QString pathToDisplayInCell() const { return path(); }
    void createAlias();
    void setStorePath();
    QString storedPath() const;
    QByteArray aliasData() const;
    bool aliasAlreadyCreated() const { return m_aliasAlreadyCreated; }
    void setAliasAlreadyCreated(bool v) { m_aliasAlreadyCreated = v; }

    // ---- Attributes -------------------------------------------------------
    quint64 size() const;
    quint64 sizeUpdateListIfNeeded(bool) const { return size(); }
    // The size the index gave (or the last read), without a look at the disk.
    quint64 storedSize() const { return m_size; }
    QString kind() const;
    void gatherKind() const;
    double dateModified() const;
    // The modification date the index gave (0: none), never read again from
    // the disk: removal compares it to tell a file changed since the search.
    double indexedDateModified() const { return m_indexedDateModified; }
    double dateCreated() const;
    double dateAdded() const;
    QString formattedDateModified() const;
    QString formattedDateCreated() const;
    bool isInvisible() const;
    QImage fileIcon() const;
    virtual bool isPhotosItem() const { return false; }
    virtual bool isiTunesItem() const { return false; }

    // ---- Flags and numbers ------------------------------------------------
    bool isMarked() const { return m_isMarked; }
    void setIsMarked(bool v) { m_isMarked = v; }
    // The user set this mark by hand since a rule was last chosen for it: a
    // refresh of the list leaves the item's group as the user left it.
    bool markedByHand() const { return m_markedByHand; }
    void setMarkedByHand(bool v) { m_markedByHand = v; }
    bool dupeIsAccepted() const { return m_dupeIsAccepted; }
    void setDupeIsAccepted(bool v) { m_dupeIsAccepted = v; }
    double dupeAcceptedDate() const { return m_dupeAcceptedDate; }
    void setDupeAcceptedDate(double v) { m_dupeAcceptedDate = v; }
    bool hiddenBySystem() const { return m_hiddenBySystem; }
    void setHiddenBySystem(bool v) { m_hiddenBySystem = v; }
    bool isAppSupportItem() const { return m_isAppSupportItem; }
    void setIsAppSupportItem(bool v) { m_isAppSupportItem = v; }
    bool isRemoved() const { return m_isRemoved; }
    void setIsRemoved(bool v) { m_isRemoved = v; }
    qint64 groupID() const { return m_groupID; }
    void setGroupID(qint64 v) { m_groupID = v; }
    quint64 fileID() const { return m_fileID; }
    // Visible: neither accepted nor hidden by the system.
    bool isVisibleCopy() const { return !m_dupeIsAccepted && !m_hiddenBySystem; }

    // ---- Sort values ------------------------------------------------------
    virtual QVSortValue valueForUndefinedKey(const QString &key) const;
    // The direction of a column in the process-wide table; no entry: descending.
    static bool isAscending(const QString &key);
    static QVSortValue valueForString(const QString &text, const QString &key);
    static QVSortValue valueForNumber(quint64 number, const QString &key);
    QVSortValue cfDateModified() const;
    QVSortValue cfDateAdded() const;
    QVSortValue cfDateHidden() const;

    // For the result controller's merge only, under its lock: the number of
    // the last merge whose result held this item's file.
    quint64 mergeEpoch() const { return m_mergeEpoch; }
    void setMergeEpoch(quint64 v) { m_mergeEpoch = v; }

protected:
    // The common initialisation of every constructor; subclasses add theirs.
    virtual void initWithSearchItem(const QVSearchItem &item);
    template<class T>
    static std::shared_ptr<T> make(const QVSearchItem &item)
    {
        auto found = std::make_shared<T>(PrivateTag{});
        found->initWithSearchItem(item);
        return found;
    }
    // A found node's item of class T: the node's item and group number.
    template<class T>
    static std::shared_ptr<T> makeFromNode(const TreeToCheck &node)
    {
        std::shared_ptr<T> found = make<T>(nodeItem(node));
        found->setGroupID(nodeGroupID(node));
        return found;
    }
    static const QVSearchItem &nodeItem(const TreeToCheck &node);
    static qint64 nodeGroupID(const TreeToCheck &node);

private:
    QUrl resolvedUrl() const;
    std::optional<quint64> readTotalSize(const QUrl &url) const;

    mutable QMutex m_mutex; // the fields below it, never held across file I/O
    // Made only when a bookmark resolved the file elsewhere; until then the
    // url is made from the key path on request, which keeps a row small.
    mutable QUrl m_url;
    mutable bool m_urlSet = false;
    mutable QString m_name;
    mutable bool m_hasName = false;
    mutable std::optional<QString> m_kind;
    mutable QImage m_fileIcon;
    mutable bool m_hasIcon = false;
    QString m_storedPath;
    bool m_hasStoredPath = false;
    QByteArray m_aliasData;

    QMutex m_aliasMutex;         // createAlias, once at a time per item
    QString m_keyPath;           // set once when the item is made
    qsizetype m_localStart = -1; // where the indexed path begins in m_keyPath

    std::atomic<bool> m_isAppSupportItem{false};
    std::atomic<bool> m_isRemoved{false};
    std::atomic<bool> m_isMarked{false};
    std::atomic<bool> m_markedByHand{false};
    std::atomic<bool> m_dupeIsAccepted{false};
    std::atomic<bool> m_hiddenBySystem{false};
    std::atomic<bool> m_aliasAlreadyCreated{false};
    mutable std::atomic<double> m_dateModified{0.0};
    std::atomic<double> m_indexedDateModified{0.0};
    mutable std::atomic<double> m_dateCreated{0.0};
    mutable std::atomic<double> m_dateAdded{0.0};
    std::atomic<double> m_dupeAcceptedDate{0.0};
    std::atomic<quint64> m_fileID{0};
    mutable std::atomic<quint64> m_size{0};
    std::atomic<qint64> m_groupID{0};
    quint64 m_mergeEpoch = 0;
};

using QVFoundItemPtr = std::shared_ptr<QVFoundItem>;
