#pragma once

#include "platform/notifications/NoticeFields.h"
#include "platform/notifications/Notification.h"
#include "platform/notifications/NotificationObject.h"
#include "platform/notifications/ObserverToken.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace platform {

namespace detail {

// Each struct that the program posts or observes anywhere declares its name
// while the program starts, before any post: an untyped post of that name is
// known to have its struct even when it comes first.
bool declareTypedName(QLatin1String name);
template<TypedNotice T>
struct TypedNameDeclaration
{
    static inline const bool declared = declareTypedName(T::kName);
};

} // namespace detail

// Named notifications, delivered synchronously on the posting thread.
//
// An observer registers for a name (empty: every name) and an object (none:
// every object; a string matches by value, a pointer by identity), and may
// give a tag (usually itself) to remove all its registrations at once.
//
// Callbacks run without the centre's lock, so they may post, add and remove
// freely. A post calls the observers registered when it began, in the order
// they registered, skipping any removed before its turn. Removal does not wait
// for a callback already running on another thread (that could deadlock
// against a worker waiting for the main thread): a callback that uses an
// object which can die meanwhile holds it weakly.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The process-wide centre.
    static NotificationCenter &defaultCenter();

    ObserverToken addObserver(const QString &name, const NotificationObject &object, Callback callback,
                              const void *observer = nullptr);

    void removeObserver(ObserverToken token);
    // Every registration tagged with observer; a non-empty name or an object
    // narrows it to the registrations made with exactly that name or object.
    // A null observer removes nothing.
    void removeObserver(const void *observer, const QString &name = QString(),
                        const NotificationObject &object = NotificationObject());

    void post(const QString &name, const NotificationObject &object = NotificationObject(),
              const QVariantMap &userInfo = QVariantMap());

    // Typed notices (NoticeFields.h): the name is T's, the wire form its
    // dictionary, delivery as above. A name belongs to the first struct posted
    // or observed with it; another struct with the same name is refused, not
    // delivered, and reported to the mismatch handler.
    template<TypedNotice T>
    void post(const NotificationObject &object, const T &notice)
    {
        (void)detail::TypedNameDeclaration<T>::declared;
        const QString name(T::kName);
        if (bindType(name, typeid(T)))
            post(name, object, noticeUserInfo(notice));
    }

    // handler(const T &) or handler(const T &, const Notification &) when it
    // needs the poster's object. Untyped posts of the name are read into T too.
    template<TypedNotice T, class Handler>
    ObserverToken observe(const NotificationObject &object, Handler handler, const void *observer = nullptr)
    {
        (void)detail::TypedNameDeclaration<T>::declared;
        const QString name(T::kName);
        if (!bindType(name, typeid(T)))
            return ObserverToken();
        return addObserver(
            name, object,
            [handler = std::move(handler)](const Notification &notification) {
                const T notice = noticeFromUserInfo<T>(notification.userInfo());
                if constexpr (std::is_invocable_v<const Handler &, const T &, const Notification &>)
                    handler(notice, notification);
                else
                    handler(notice);
            },
            observer);
    }

    // Told of every refused typed post or observation, with its message, on
    // the refusing thread. The messages are also kept until taken.
    using MismatchHandler = std::function<void(const QString &message)>;
    void setMismatchHandler(MismatchHandler handler);
    QStringList takeMismatches();

    // Told, with its message, of every untyped post of a name that no struct
    // of the program declares. Without a handler such posts go unchecked.
    void setUntypedNameHandler(MismatchHandler handler);

private:
    bool bindType(const QString &name, const std::type_info &type);

    struct Registration;
    using RegistrationPtr = std::shared_ptr<Registration>;

    std::vector<RegistrationPtr> takeIf(const std::function<bool(const Registration &)> &condition);

    QMutex m_mutex;
    // By registered name; the empty name holds the observers of every name.
    QHash<QString, std::vector<RegistrationPtr>> m_byName;
    // The struct each typed name belongs to.
    QHash<QString, const std::type_info *> m_types;
    QStringList m_mismatches;
    MismatchHandler m_mismatchHandler;
    MismatchHandler m_untypedNameHandler;
};

} // namespace platform
