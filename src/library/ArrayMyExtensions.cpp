/*
 * Searches lists from the front for a path or a text, and turns script lists into nested arrays.
 * Path searches convert the sought path once, then each candidate, and compare the results.
 */
#include "library/ArrayMyExtensions.h"

#include "library/QVFilesUtilities.h"

#include <QVariantMap>

namespace array_extensions_detail {

QString keyTarget(const QString &path)
{
    return QVFilesUtilities::sharedControl()->setAbsolutePath(path);
}

bool matchesKeyTarget(const QString &target, const QString &candidatePath)
{
    // Without this, a lost path would equal an empty target.
    if (target.isEmpty() || candidatePath.isEmpty())
        return false;
    return QVFilesUtilities::sharedControl()->setAbsolutePath(candidatePath) == target;
}

} // namespace array_extensions_detail

qint64 indexOfVelmoraBookmarkItemInArray(const QVariantList &entries, const QString &path, const BookmarkResolver &resolve)
{
    const QString target = array_extensions_detail::keyTarget(path);
    if (target.isEmpty() || !resolve)
        return kNotFound;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An entry that is not a map yields empty data here and is skipped.
        const QByteArray bookmark = entries.at(i).toMap().value(QStringLiteral("bookmark")).toByteArray();
        if (bookmark.isEmpty())
            continue;
        const QUrl url = resolve(bookmark);
        if (!url.isLocalFile())
            continue;
        if (array_extensions_detail::matchesKeyTarget(target, url.toLocalFile()))
            return i;
    }
    return kNotFound;
}

qint64 indexOfStringInArray(const QVariantList &array, const QString &text)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QVariant &element = array.at(i);
        // The type test keeps toString from converting: the number 5 does not match "5".
        if (element.typeId() == QMetaType::QString && element.toString() == text)
            return i;
    }
    return kNotFound;
}

qint64 indexOfStringInArray(const QStringList &array, const QString &text)
{
    const qsizetype index = array.indexOf(text);
    return index < 0 ? kNotFound : qint64(index);
}

// Recurses into nested lists: {"a", {"b"}} becomes ["a", ["b"]]. Script items count from 1.
QVariantList arrayFromDescriptor(const platform::ScriptValue &descriptor)
{
    QVariantList array;
    for (qint64 i = 1; i <= descriptor.count(); ++i) {
        const platform::ScriptValue *item = descriptor.itemAt(i);
        // A first item marks a non-empty list. Wrapping the result in QVariant appends it as one
        // element; a bare list would be merged into this one.
        if (item->itemAt(1))
            array.append(QVariant(arrayFromDescriptor(*item)));
        else
            array.append(QVariant(item->textValue().value_or(QString(QLatin1String("")))));
    }
    return array;
}
