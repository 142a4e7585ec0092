#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

namespace platform {

// A dictionary that propertyListToXml() writes with its keys in the order
// given, for files whose readers expect a fixed key order. A QVariantMap
// sorts its keys. Readers still answer a QVariantMap.
struct PropertyListOrderedDict
{
    QList<QPair<QString, QVariant>> entries;

    void insert(const QString &key, const QVariant &value) { entries.append({key, value}); }
    QVariant toVariant() const { return QVariant::fromValue(*this); }
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PropertyListOrderedDict)
