#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <optional>

// What a source record asks of the registry that lists it: its stored entry in
// "folders_to_observe" and the numbering of library records. The registry
// (QVSourcesCntrl) implements it; the record holds it weakly and may have none.
class QVSourceEntries
{
public:
    virtual ~QVSourceEntries() = default;
    // Adds one to the counter and answers the new value.
    virtual quint16 nextDatabasePathID() = 0;
    // Sets one key of the URL's entry; false when the URL has no entry.
    virtual bool updatePreferencesForItemWithURL(const QUrl &url, const QString &key, const QVariant &value) = 0;
    // The entry's "excluded_by_user"; none when the URL has no entry.
    virtual std::optional<QVariantList> excludedByUsers(const QUrl &url) const = 0;
};
