#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

// One track of a music library, as the library reader hands it over.
// Built once by the reader, then only read (possibly from several threads).
class QViTunesItem
{
public:
    QViTunesItem() = default;
    explicit QViTunesItem(const QVariantMap &dict) { setItemsWithDict(dict); }

    // dict: "url" (QUrl), "projectUuid" (number), "Track ID" (number), "uuid"
    // (hexadecimal text); a missing key, or a value of another type, leaves
    // its field empty.
    static std::shared_ptr<QViTunesItem> iTunesItemWithDictionary(const QVariantMap &dict);
    void setItemsWithDict(const QVariantMap &dict);

    // An unsigned 64-bit hexadecimal number read from the start of text:
    // leading white space skipped, an optional "0x", no sign; a number too
    // large for 64 bits gives UINT64_MAX. None when no digit starts it.
    static std::optional<uint64_t> scanHexLongLong(const QString &text);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    // "Playlist ID" of a playlist that holds the track; none for no playlist.
    std::optional<qint64> projectID() const { return m_projectID; }
    void setProjectID(std::optional<qint64> projectID) { m_projectID = projectID; }
    // The persistent ID; 0 is a valid ID, none is "no ID".
    std::optional<uint64_t> itemID() const { return m_itemID; }
    void setItemID(std::optional<uint64_t> itemID) { m_itemID = itemID; }
    std::optional<qint64> trackID() const { return m_trackID; }
    void setTrackID(std::optional<qint64> trackID) { m_trackID = trackID; }

    // The file-system path of url; "" when the file is not there.
    QString path() const;

private:
    QUrl m_url;
    std::optional<qint64> m_projectID;
    std::optional<uint64_t> m_itemID;
    std::optional<qint64> m_trackID;
};
