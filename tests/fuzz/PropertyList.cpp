// Property lists come from outside: the settings file, restore files, libraries.
// Any input must parse or be refused without a crash; what parses and can be
// written must read back as the same value.

#include "FuzzSupport.h"

#include "platform/settings/PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace {

// Writing a tree that shared references blew up costs time, not insight.
constexpr qsizetype kMaxNodesToWrite = 20000;

// Counts the value itself plus everything nested in it, but gives up soon after passing budget, so
// a result above budget means only "too many", not the exact size. With budget 3, a list of five
// numbers counts 2, 3, 4 and stops there, answering 4.
qsizetype nodeCount(const QVariant &value, qsizetype budget)
{
    qsizetype count = 1;
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList()) {
            // The child gets only what is left of the budget, so a huge subtree ends its own count
            // early too.
            count += nodeCount(item, budget - count);
            if (count > budget)
                break;
        }
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend() && count <= budget; ++it)
            count += nodeCount(it.value(), budget - count);
    }
    return count;
}

bool same(const QVariant &a, const QVariant &b)
{
    // Compared first because QVariant's own == converts between numeric types: an integer 1 and a
    // double 1.0 would pass as equal.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // NaN is unequal even to itself, so two NaNs need their own test or an unchanged value
        // would be reported as changed.
        return (std::isnan(x) && std::isnan(y)) || x == y; // the XML writer drops the sign of -0
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // QMap keeps its keys sorted, so equal key lists mean that each lookup in y below finds a
        // real entry, not a default value.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!same(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const std::optional<QVariant> value = platform::propertyListFromData(fuzz::bytes(data, size), &error);
    if (!value) {
        fuzz::check(!error.isEmpty(), "a refusal names its reason");
        return 0;
    }
    const std::optional<QVariant> storable = platform::normalizedPropertyListValue(*value);
    // The null test must stay first, since nodeCount dereferences storable. A tree of exactly
    // 20000 nodes is still written.
    if (!storable || nodeCount(*storable, kMaxNodesToWrite) > kMaxNodesToWrite)
        return 0;
    fuzz::check(same(*storable, *value), "a value read is already in its stored form");
    const QByteArray xml = platform::propertyListToXml(*storable, &error);
    fuzz::check(!xml.isEmpty(), "what can be stored can be written");
    const std::optional<QVariant> again = platform::propertyListFromData(xml, &error);
    fuzz::check(again.has_value(), "what was written reads back");
    // Together with the comparison before writing, this ties the reread value to the one first
    // parsed.
    fuzz::check(same(*again, *storable), "what was written reads back unchanged");
    return 0;
}
