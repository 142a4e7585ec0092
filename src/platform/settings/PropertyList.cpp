#include "platform/settings/PropertyList.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform {

namespace {

// Deeper nesting than this comes only from a damaged or hostile file; it would
// only cost stack.
constexpr int kMaxDepth = 256;
constexpr qint64 kUnixToReferenceSeconds = 978307200;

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

// libplist 2.2 keeps one integer type; whether a value above INT64_MAX is a
// negative number or a big unsigned one shows only in how it is written.
bool integerNodeIsUnsigned(plist_t node)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml)
        return false;
    const bool negative = QByteArray::fromRawData(xml, int(length)).contains("<integer>-");
    plist_to_xml_free(xml);
    return !negative;
}

// Builds an unsigned integer node: plist_new_uint() would write it as negative.
plist_t newUnsignedNode(quint64 value)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>"
        + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

std::optional<QVariant> fromNode(plist_t node, int depth, QString *error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        if (value > uint64_t(std::numeric_limits<qint64>::max()) && integerNodeIsUnsigned(node))
            return QVariant(quint64(value));
        return QVariant(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return QVariant(double(seconds) + double(microseconds) / 1e6);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, qsizetype(length)));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        list.reserve(qsizetype(plist_array_get_size(node)));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        plist_t item = nullptr;
        bool ok = true;
        for (plist_array_next_item(node, iter, &item); item && ok; plist_array_next_item(node, iter, &item)) {
            auto value = fromNode(item, depth + 1, error);
            ok = value.has_value();
            if (ok)
                list.append(*value);
        }
        std::free(iter);
        if (!ok)
            return std::nullopt;
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool ok = true;
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto value = fromNode(item, depth + 1, error);
            if (value)
                map.insert(QString::fromUtf8(key), *value);
            std::free(key);
            if (!value) {
                ok = false;
                break;
            }
        }
        std::free(iter);
        if (!ok)
            return std::nullopt;
        return QVariant(map);
    }
    default:
        setError(error, QStringLiteral("unsupported property list node"));
        return std::nullopt;
    }
}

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
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            break;
        return plist_new_real(double(date.toMSecsSinceEpoch()) / 1000.0 - double(kUnixToReferenceSeconds));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistPtr array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            plist_t child = toNode(item, depth + 1, error);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = mapOf(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), depth + 1, error);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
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
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("data too large"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) {
        setError(error, QStringLiteral("not a property list"));
        return std::nullopt;
    }
    PlistPtr owner(root);
    return fromNode(root, 0, error);
}

QByteArray propertyListToXml(const QVariant &value, QString *error)
{
    PlistPtr root(toNode(value, 0, error));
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
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return out;
}

namespace {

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
        return QVariant(qint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(v);
        return QVariant(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            break;
        return QVariant(double(date.toMSecsSinceEpoch()) / 1000.0 - double(kUnixToReferenceSeconds));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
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
