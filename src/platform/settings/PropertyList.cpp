/*
 * Reads property list data into QVariant values, writes such values as XML through libplist, and
 * reduces values to a small set of plain types. Reading chooses between the binary and the XML
 * reader by the first bytes. Writing builds a complete libplist tree before any text is produced,
 * so one value that cannot be held fails the whole call. Writing and reducing walk the value
 * recursively with the same depth limit and text check, and treat numbers and dates alike, so a
 * change to one walk usually concerns the other.
 */
#include "platform/settings/PropertyList.h"

#include "platform/settings/BinaryPropertyList.h"
#include "platform/settings/PropertyListOrderedDict.h"
#include "platform/settings/XmlPropertyList.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace platform {

namespace {

constexpr int kMaxDepth = kPropertyListMaxDepth;
// The seconds from 1970-01-01 to 2001-01-01 UTC, the start of property list time.
constexpr qint64 kUnixToReferenceSeconds = 978307200;

// Frees a node together with its children, so one pointer to the root owns a whole tree.
struct PlistDeleter
{
    void operator()(void *node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Gives both map types one form sorted by key, so a hash, whose order is arbitrary, is always
// walked in the same order.
QVariantMap mapOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    QVariantMap map;
    const QVariantHash hash = value.toHash();
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Builds an unsigned integer node: plist_new_uint() would write it as negative.
plist_t newUnsignedNode(quint64 value)
{
    // Needed from 2^63 on: 9223372036854775808 is passed as decimal text, and libplist's own
    // parser builds the node for it.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>"
                           + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

// The XML form has no way to write U+0000 (libplist would cut the string
// there), and an unpaired surrogate has no UTF-8 form.
bool isWritableText(const QString &text, QString *error)
{
    if (text.contains(QChar(u'\0'))) {
        setError(error, QStringLiteral("a property list cannot hold a text with U+0000"));
        return false;
    }
    if (!text.isValidUtf16()) {
        setError(error, QStringLiteral("a property list cannot hold a text with an unpaired surrogate"));
        return false;
    }
    return true;
}

// Answers a new node that the caller owns, or null when the value or anything inside it cannot be
// written. Cases that break out of the switch end in the type error at the bottom.
plist_t toNode(const QVariant &value, int depth, QString *error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("value nested too deeply"));
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        // The cast keeps the bits of a negative number, which libplist writes as negative again:
        // -1 becomes 2^64 - 1 here and comes out as -1.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return newUnsignedNode(v);
        return plist_new_uint(v);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString: {
        const QString text = value.toString();
        if (!isWritableText(text, error))
            return nullptr;
        return plist_new_string(text.toUtf8().constData());
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date has no number of seconds and is reported as an unsupported value.
        if (!date.isValid())
            break;
        // Dates are written as real numbers, not as date elements. One second after the start of
        // 2001 UTC is 978307201000 ms, which gives 978307201 - 978307200 = 1.0.
        return plist_new_real(double(date.toMSecsSinceEpoch()) / 1000.0 - double(kUnixToReferenceSeconds));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // Owns the unfinished array, so returning early on a bad item also frees the items already
        // added.
        PlistPtr array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            plist_t child = toNode(item, depth + 1, error);
            if (!child)
                return nullptr;
            // The array takes over the child here, so the child must not be freed separately.
            plist_array_append_item(array.get(), child);
        }
        // Hands the finished tree to the caller; without the release it would be freed on return.
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = mapOf(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isWritableText(it.key(), error))
                return nullptr;
            plist_t child = toNode(it.value(), depth + 1, error);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
        // The type id of a custom type is assigned at run time, so it cannot be a case label.
        if (value.typeId() == qMetaTypeId<PropertyListOrderedDict>()) {
            PlistPtr dict(plist_new_dict());
            // Entries are added in their stored order, not sorted by key as for the other maps.
            for (const auto &[key, item] : value.value<PropertyListOrderedDict>().entries) {
                if (!isWritableText(key, error))
                    return nullptr;
                plist_t child = toNode(item, depth + 1, error);
                if (!child)
                    return nullptr;
                plist_dict_set_item(dict.get(), key.toUtf8().constData(), child);
            }
            return dict.release();
        }
        break;
    }
    setError(error, QStringLiteral("a property list cannot hold a value of type %1")
                        .arg(QString::fromLatin1(value.isValid() ? value.typeName() : "invalid")));
    return nullptr;
}

} // namespace

std::optional<QVariant> propertyListFromData(const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty data"));
        return std::nullopt;
    }
    // libplist takes lengths as 32-bit numbers; larger data is refused rather than having its size
    // cut.
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("data too large"));
        return std::nullopt;
    }
    QString reason;
    // Only "bplist" is compared, without the version digits, so data starting with "bplist01" is
    // refused by the binary reader instead of being tried as XML.
    std::optional<QVariant> value =
        data.startsWith("bplist") ? binaryPropertyListFromData(data, &reason) : xmlPropertyListFromData(data, &reason);
    if (!value)
        setError(error, reason);
    return value;
}

QByteArray propertyListToXml(const QVariant &value, QString *error)
{
    PlistPtr root(toNode(value, 0, error));
    // An empty result means failure; toNode() has already dealt with the error text.
    if (!root)
        return QByteArray();
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml || length == 0) {
        plist_to_xml_free(xml);
        setError(error, QStringLiteral("the property list could not be written"));
        return QByteArray();
    }
    // Copies the text, since the buffer belongs to libplist and is released next.
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return out;
}

namespace {

// Mirrors the conversions of toNode() but answers plain values instead of nodes. Containers are
// rebuilt item by item, and one bad item fails the whole value.
std::optional<QVariant> normalized(const QVariant &value, int depth, QString *error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("value nested too deeply"));
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        // Every signed width becomes qint64, so an int 5 and a short 5 end up as the same type.
        return QVariant(qint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        // Only numbers above 2^63 - 1 stay unsigned, the same split the binary reader makes for
        // 16-byte integers.
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(v);
        return QVariant(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        if (!isWritableText(value.toString(), error))
            return std::nullopt;
        return value;
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            break;
        // The same seconds since 2001 that toNode() writes, so a date becomes a plain double and
        // its type is not kept.
        return QVariant(double(date.toMSecsSinceEpoch()) / 1000.0 - double(kUnixToReferenceSeconds));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
        // toList() also turns a string list into variants, so both list types come out as a
        // QVariantList.
        for (const QVariant &item : value.toList()) {
            auto converted = normalized(item, depth + 1, error);
            if (!converted)
                return std::nullopt;
            list.append(*converted);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap map = mapOf(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isWritableText(it.key(), error))
                return std::nullopt;
            auto converted = normalized(it.value(), depth + 1, error);
            if (!converted)
                return std::nullopt;
            out.insert(it.key(), *converted);
        }
        return QVariant(out);
    }
    default:
        break;
    }
    setError(error, QStringLiteral("a property list cannot hold a value of type %1")
                        .arg(QString::fromLatin1(value.isValid() ? value.typeName() : "invalid")));
    return std::nullopt;
}

} // namespace

std::optional<QVariant> normalizedPropertyListValue(const QVariant &value, QString *error)
{
    return normalized(value, 0, error);
}

} // namespace platform
