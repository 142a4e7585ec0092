#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariantMap>

// One row of a source's files table "QVVfiles", as the duplicate search and the
// stored-result loader read it. A plain value: the found-node list owns the
// items of its nodes, and the result controller copies what it needs from
// them into its found items, so nothing else keeps an item alive.
//
// Kept compact, since a search holds one per indexed file (a million on a
// large source): the location is stored as its local path (url() is made from
// it), the name and extension as positions in that path, and a content hash of
// 32 hexadecimal characters as its 16 bytes. Any other hash text (empty,
// damaged) is kept as it is. All accessors are const and keep no cache, so an
// item may be read from several threads.
class QVSearchItem
{
public:
    QVSearchItem() = default;

    // A row dictionary keyed by column name ("file_ID", "tot_size",
    // "file_modified_date", "hash", "duplicate_group_id", "duplicate_is_accepted",
    // "duplicate_accepted_date", "hidden_by_the_system") and the file's URL. A
    // missing column or one of the wrong type reads as 0, NO or no text.
    // nameIsNeeded has no effect: the name costs nothing to find.
    static QVSearchItem itemWithDictionary(const QVariantMap &row, const QUrl &fileURL, bool nameIsNeeded);
    // The same with the file's path, for a caller that has the path at hand
    // (the search builds it for the existence test anyway): no URL is parsed.
    static QVSearchItem itemWithDictionary(const QVariantMap &row, const QString &filePath, bool nameIsNeeded);

    bool dupeIsAccepted() const { return m_dupeIsAccepted; }
    void setDupeIsAccepted(bool v) { m_dupeIsAccepted = v; }
    bool hiddenBySystem() const { return m_hiddenBySystem; }
    void setHiddenBySystem(bool v) { m_hiddenBySystem = v; }
    // No operation of the system sets it.
    bool wasHiddenBySystem() const { return m_wasHiddenBySystem; }
    void setWasHiddenBySystem(bool v) { m_wasHiddenBySystem = v; }
    quint64 fileID() const { return m_fileID; }
    void setFileID(quint64 v) { m_fileID = v; }
    quint64 size() const { return m_size; }
    void setSize(quint64 v) { m_size = v; }
    double dateModified() const { return m_dateModified; }
    void setDateModified(double v) { m_dateModified = v; }
    // "duplicate_group_id" of a stored row; 0 for the search's rows, which lack it.
    quint64 dupeWithFileID() const { return m_dupeWithFileID; }
    void setDupeWithFileID(quint64 v) { m_dupeWithFileID = v; }
    double dupeAcceptedDate() const { return m_dupeAcceptedDate; }
    void setDupeAcceptedDate(double v) { m_dupeAcceptedDate = v; }

    // The file URL; empty when the item has no location.
    QUrl url() const;
    void setUrl(const QUrl &url);
    // The path of url (no URL is made).
    const QString &path() const { return m_path; }
    void setPath(const QString &path);

    // The content hash as it was given; none when it was missing.
    QString hashValue() const;
    void setHashValue(const QString &hash);
    // The hash is 32 hexadecimal characters (either case), the form of a
    // computed digest; only then can the content be compared.
    bool hasContentDigest() const { return m_hasDigest; }
    // The digest's 16 bytes, first byte most significant in high; 0 without one.
    // Case-insensitive order of two digest texts is the order of (high, low).
    quint64 digestHigh() const { return m_digestHigh; }
    quint64 digestLow() const { return m_digestLow; }

    // The last path component of url ("/" for the root); none without a location.
    QString name() const;
    QStringView nameView() const;
    // The path extension of name, empty when there is none; none without a location.
    QString extension() const;
    QStringView extensionView() const;

    // The extension of a name: the text after its last ".", empty when there is
    // no ".", when the "." begins the name (".x", a hidden file) or ends it ("a.").
    static QStringView pathExtension(QStringView name);

private:
    void locateName();

    quint64 m_fileID = 0;
    quint64 m_size = 0;
    quint64 m_dupeWithFileID = 0;
    double m_dateModified = 0.0;
    double m_dupeAcceptedDate = 0.0;
    QString m_path;
    QString m_hashText; // only when the hash is not the canonical lower-case digest
    quint64 m_digestHigh = 0;
    quint64 m_digestLow = 0;
    qint32 m_nameStart = 0;
    qint32 m_nameEnd = 0;
    qint32 m_extensionStart = 0;
    bool m_hasDigest = false;
    bool m_hashIsNull = true;
    bool m_dupeIsAccepted = false;
    bool m_hiddenBySystem = false;
    bool m_wasHiddenBySystem = false;
};
