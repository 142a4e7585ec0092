#pragma once

#include "platform/notifications/VariantPointer.h"

#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include <cmath>
#include <cstddef>
#include <concepts>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace platform {

// A typed notice is a plain struct that names its notification and lists its
// payload keys beside its fields:
//
//   struct QVShowView
//   {
//       static constexpr QLatin1String kName = kShowView;
//       std::shared_ptr<QVSourceItem> sourceItem;
//       static constexpr auto fields() { return platform::noticeFields(
//           platform::field(&QVShowView::sourceItem, kSourceItem)); }
//   };
//
// On the wire it stays the dictionary it always was, with the same key strings
// and value types, so untyped observers, peers and stored dictionaries read it
// unchanged. An optional field that is empty leaves its key out.

// The name of a notice whose text is a char array: its length given, so the
// constant needs no strlen, which a checked build cannot run at compile time.
template<std::size_t N>
constexpr QLatin1String noticeName(const char (&name)[N])
{
    return QLatin1String(name, qsizetype(N - 1));
}

template<class T>
struct IsOptional : std::false_type
{
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

template<class T>
struct IsSharedPtr : std::false_type
{
};
template<class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type
{
};

// A list (of records, of rows) travels as a QVariantList of its entries, as
// it always did; a QStringList and a QVariantList travel as themselves.
template<class T>
struct IsEntryList : std::false_type
{
};
template<class E>
struct IsEntryList<QList<E>> : std::bool_constant<!std::is_same_v<E, QString> && !std::is_same_v<E, QVariant>>
{
};

namespace detail {

template<class V>
QVariant toVariant(const V &value)
{
    if constexpr (std::is_same_v<V, QVariant>) {
        return value;
    } else if constexpr (IsEntryList<V>::value) {
        QVariantList list;
        list.reserve(value.size());
        for (const auto &entry : value)
            list.append(toVariant(entry));
        return list;
    } else {
        return QVariant::fromValue(value);
    }
}

// As the system reads a flag: a bool or a non-zero number is true; text,
// NaN and anything else are false.
inline bool boolFromVariant(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return !std::isnan(d) && d != 0.0;
    }
    default:
        return false;
    }
}

// Read as the untyped readers did: pointers through VariantPointer (a plain
// pointer field also takes a stored shared_ptr), everything else converted.
template<class V>
V fromVariant(const QVariant &value)
{
    if constexpr (std::is_same_v<V, QVariant>)
        return value;
    else if constexpr (IsSharedPtr<V>::value)
        return sharedFromVariant<typename V::element_type>(value);
    else if constexpr (IsEntryList<V>::value) {
        if (value.metaType() == QMetaType::fromType<V>())
            return value.value<V>();
        V entries; // a record of another type reads as null, as before
        for (const QVariant &entry : value.toList())
            entries.append(fromVariant<typename V::value_type>(entry));
        return entries;
    } else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<QObject, std::remove_cv_t<std::remove_pointer_t<V>>>)
        return value.value<V>(); // any QObject pointer, cast as Qt casts it
    else if constexpr (std::is_pointer_v<V> && std::is_class_v<std::remove_cv_t<std::remove_pointer_t<V>>>)
        return pointerFromVariant<std::remove_pointer_t<V>>(value);
    else if constexpr (std::is_same_v<V, bool>)
        return boolFromVariant(value);
    else if (value.metaType() == QMetaType::fromType<V>() || QMetaType::fromType<V>().id() < QMetaType::User)
        return value.value<V>(); // Qt's own types convert as they did
    else
        return V(); // a type of ours reads only from itself
}

} // namespace detail

template<class S, class V>
struct NoticeField
{
    V S::*member;
    QLatin1String key;

    void write(const S &notice, QVariantMap &userInfo) const
    {
        const V &value = notice.*member;
        if constexpr (IsOptional<V>::value) {
            if (value)
                userInfo.insert(key, detail::toVariant(*value));
        } else {
            userInfo.insert(key, detail::toVariant(value));
        }
    }

    void read(S &notice, const QVariantMap &userInfo) const
    {
        const auto it = userInfo.constFind(key);
        if (it == userInfo.constEnd())
            return; // the field keeps its default, as a missing key read before
        if constexpr (IsOptional<V>::value)
            notice.*member = detail::fromVariant<typename V::value_type>(*it);
        else
            notice.*member = detail::fromVariant<V>(*it);
    }
};

template<class S, class V>
constexpr NoticeField<S, V> field(V S::*member, QLatin1String key)
{
    return {member, key};
}

template<class... F>
constexpr std::tuple<F...> noticeFields(F... fields)
{
    return {fields...};
}

// The base of a notice that carries nothing but its name and object.
struct NoPayload
{
    static constexpr auto fields() { return noticeFields(); }
};

// A struct that carries one notification's payload.
template<class T>
concept TypedNotice = std::is_default_constructible_v<T> && requires
{
    {
        T::kName
        } -> std::convertible_to<QLatin1String>;
    T::fields();
};

template<TypedNotice T>
QVariantMap noticeUserInfo(const T &notice)
{
    QVariantMap userInfo;
    std::apply([&](const auto &...f) { (f.write(notice, userInfo), ...); }, T::fields());
    return userInfo;
}

template<TypedNotice T>
T noticeFromUserInfo(const QVariantMap &userInfo)
{
    T notice;
    std::apply([&](const auto &...f) { (f.read(notice, userInfo), ...); }, T::fields());
    return notice;
}

} // namespace platform
