#pragma once

#include "results/QVFoundItem.h"

#include <QLatin1String>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

// One selected row of the duplicates list while it is previewed: ready-made
// texts of its found item (answered anew at every request, with "unknown"
// for a missing value of the item's own kind) and the folder list from the
// file's volume down to the file. Refers to its found item weakly.
// Made and read on the GUI thread.
class QVPreviewItem
{
public:
    // Keys of an entry of oldStylePath.
    static constexpr QLatin1String kNameCol{"name_col"};
    static constexpr QLatin1String kUrl{"url"};
    static constexpr QLatin1String kIsInvisible{"isInvisible"};
    static constexpr QLatin1String kFinderTagCol{"finder_tag_col"};
    static constexpr QLatin1String kNoItemFound{"No Item found"};

    static std::shared_ptr<QVPreviewItem> initWithFoundItem(const QVFoundItemPtr &item);

    QVFoundItemPtr item() const { return m_item.lock(); }
    const QVFoundItem *itemIdentity() const { return m_identity; }
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }

    // The found item's url (empty when the file is gone or the item freed).
    QUrl previewItemURL() const { return url(); }
    QUrl url() const;

    bool isImage() const;
    bool isSong() const;
    quint64 width() const;
    quint64 height() const;

    QString name() const;
    QString kind() const;
    QString size() const;
    QString dateModified() const;
    QString dateCreated() const;
    QString dateTaken() const;
    QString dimension() const;
    QString camera() const;
    QString latitude() const;
    QString longitude() const;
    QString songName() const;
    QString artist() const;
    QString album() const;
    QString time() const;
    QString bitRate() const;

    // The folders from the volume that holds the file (its mount point; "/"
    // named as the startup volume) down to the file, one QVariantMap entry
    // per level with the keys above; each "url" a real file URL. A file that
    // is gone gives the root entry only. Made once per preview item (the card
    // and its size both read it; a new selection makes new items).
    QVariantList oldStylePath() const;
    // The entry of one place.
    static QVariantMap entryWithURL(const QUrl &url);

private:
    std::weak_ptr<QVFoundItem> m_item;
    const QVFoundItem *m_identity = nullptr; // compared only, never dereferenced
    qint64 m_index = 0;
    mutable std::optional<QVariantList> m_oldStylePath;
};

using QVPreviewItemPtr = std::shared_ptr<QVPreviewItem>;
