#pragma once

#include "platform/ScriptValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <cstdint>
#include <functional>

// The array extensions "MyExtensions": index searches over stored source
// entries, source records and texts, and script answers turned into arrays.
// Free functions; the receiver of the original forms is the first argument.

// The not-found index of every search (the largest signed 64-bit value).
inline constexpr qint64 kNotFound = INT64_MAX;

// Resolves a source entry's "bookmark" data to its file URL; an empty URL
// when it cannot be resolved.
using BookmarkResolver = std::function<QUrl(const QByteArray &bookmark)>;

// The index of the first entry of "folders_to_observe" whose "bookmark"
// resolves to the path, both compared in the absolute path form. An empty path
// answers kNotFound, and an entry that cannot be resolved never matches: it
// must not stand in for a record whose path was lost.
qint64 indexOfVelmoraBookmarkItemInArray(const QVariantList &entries, const QString &path,
                                         const BookmarkResolver &resolve);

namespace array_extensions_detail {
// The absolute form of the sought path; empty when the path is empty.
QString keyTarget(const QString &path);
// Whether a candidate path is the target in the absolute form; an empty candidate never is.
bool matchesKeyTarget(const QString &target, const QString &candidatePath);

template<typename Record>
QString pathOf(const Record &record)
{
    if constexpr (requires { record->path(); })
        return record->path();
    else
        return record.path();
}
} // namespace array_extensions_detail

// The index of the first source record whose path() is the path, both in the
// absolute form. Records are anything with path() (objects or pointers). An
// empty path answers kNotFound, and a record whose path is "" never matches.
template<typename Records>
qint64 indexOfPathSourceItemInArray(const Records &records, const QString &path)
{
    const QString target = array_extensions_detail::keyTarget(path);
    if (target.isEmpty())
        return kNotFound;
    qint64 index = 0;
    for (const auto &record : records) {
        if (array_extensions_detail::matchesKeyTarget(target, array_extensions_detail::pathOf(record)))
            return index;
        ++index;
    }
    return kNotFound;
}

// The index of the first element equal to the text (a text with the same
// characters, case-sensitive), or kNotFound.
qint64 indexOfStringInArray(const QVariantList &array, const QString &text);
qint64 indexOfStringInArray(const QStringList &array, const QString &text);
inline qint64 indexOfStringInArrayMatching(const QVariantList &array, const QString &text)
{
    return indexOfStringInArray(array, text);
}
inline qint64 indexOfStringInArrayMatching(const QStringList &array, const QString &text)
{
    return indexOfStringInArray(array, text);
}

// A script's list answer as nested arrays: a non-empty list item becomes an
// array, any other item its text, or "" when it has none.
QVariantList arrayFromDescriptor(const platform::ScriptValue &descriptor);
