#pragma once

#include <QString>

#include <cstddef>
#include <memory>

namespace platform {

// The object of a notification, or the object an observer waits for:
// none, a string (matched by value, so any QString or literal with the same
// text matches) or a pointer (matched by identity; never dereferenced).
class NotificationObject
{
public:
    enum class Kind { None, String, Pointer };

    NotificationObject() = default;
    NotificationObject(std::nullptr_t) {}
    NotificationObject(const QString &text) : m_kind(Kind::String), m_string(text) {}
    // UTF-8 text such as kBundleIdentifier; a null pointer is none.
    NotificationObject(const char *text) : m_kind(text ? Kind::String : Kind::None), m_string(QString::fromUtf8(text))
    {
    }
    // A null pointer is none.
    NotificationObject(const void *pointer) : m_kind(pointer ? Kind::Pointer : Kind::None), m_pointer(pointer) {}
    template<class T>
    NotificationObject(const std::shared_ptr<T> &pointer) : NotificationObject(static_cast<const void *>(pointer.get()))
    {
    }

    Kind kind() const { return m_kind; }
    bool isNone() const { return m_kind == Kind::None; }
    bool isString() const { return m_kind == Kind::String; }
    bool isPointer() const { return m_kind == Kind::Pointer; }
    QString string() const { return m_string; }
    const void *pointer() const { return m_pointer; }

    // Whether an observer registered with this object receives a post with
    // `posted`: none receives every object, otherwise the two are equal.
    bool matches(const NotificationObject &posted) const { return isNone() || *this == posted; }

    friend bool operator==(const NotificationObject &a, const NotificationObject &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        switch (a.m_kind) {
        case Kind::None:
            return true;
        case Kind::String:
            return a.m_string == b.m_string;
        case Kind::Pointer:
            return a.m_pointer == b.m_pointer;
        }
        return false;
    }

private:
    Kind m_kind = Kind::None;
    QString m_string;
    const void *m_pointer = nullptr;
};

} // namespace platform
