#pragma once

#include <QVariant>

#include <memory>

namespace platform {

// Records (a source item, a result controller) travel in notification payloads
// and change dictionaries as QVariants. Read a pointer back with the same type
// it was stored with; any other type answers null.

template<class T>
QVariant variantFromPointer(T *pointer)
{
    return QVariant::fromValue(pointer);
}

template<class T>
QVariant variantFromPointer(const std::shared_ptr<T> &pointer)
{
    return QVariant::fromValue(pointer);
}

// The stored std::shared_ptr<T>; null for a plain pointer or another type.
template<class T>
std::shared_ptr<T> sharedFromVariant(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<std::shared_ptr<T>>())
        return nullptr;
    return value.value<std::shared_ptr<T>>();
}

// The stored pointer, whether stored plain or as std::shared_ptr<T>.
template<class T>
T *pointerFromVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<T>>())
        return value.value<std::shared_ptr<T>>().get();
    if (value.metaType() == QMetaType::fromType<T *>())
        return value.value<T *>();
    return nullptr;
}

} // namespace platform
