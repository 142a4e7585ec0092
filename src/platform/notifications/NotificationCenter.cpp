/*
 * Delivers named notifications on the posting thread: post gathers the matching registrations
 * under the lock, releases it, then calls them in registration order. Registrations are kept in
 * one list per name, with the observers of every name under the empty one, and each removal goes
 * through takeIf, which unlinks and flags them. Typed notices first pass bindType, which ties a
 * name to one struct within a centre, and then use the same untyped path. The set of declared
 * names is shared by all centres and has its own mutex.
 */
#include "platform/notifications/NotificationCenter.h"

#include "platform/Log.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <utility>

namespace platform {

namespace {

struct DeclaredNames
{
    QMutex mutex;
    QSet<QString> names;
};

// A function-local static is built on first use, so a declaration made during static
// initialisation finds the set ready whichever source file is initialised first.
DeclaredNames &declaredNames()
{
    // Never destroyed: declarations run while the program starts, posts until it ends.
    static DeclaredNames &names = *new DeclaredNames;
    return names;
}

// post calls this while holding the centre's mutex, so the lock order is centre first, names
// second. Code that holds the names' mutex must not take a centre's.
bool typedNameIsDeclared(const QString &name)
{
    DeclaredNames &declared = declaredNames();
    QMutexLocker locker(&declared.mutex);
    return declared.names.contains(name);
}

} // namespace

struct NotificationCenter::Registration
{
    ObserverToken token;
    QString name;
    NotificationObject object;
    const void *observer = nullptr;
    Callback callback;
    // Set under the lock on removal; a post under way checks it before each call.
    std::atomic<bool> removed{false};
};

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter()
{
    // Flags every registration, so a post whose callback destroyed this centre skips the observers
    // it has not reached yet.
    takeIf([](const Registration &) { return true; });
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never destroyed: a worker still posting at exit must find it whole.
    static NotificationCenter &center = *new NotificationCenter;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString &name, const NotificationObject &object, Callback callback,
                                              const void *observer)
{
    if (!callback)
        return ObserverToken();
    auto registration = std::make_shared<Registration>();
    // Observers of every name share the one key that post looks up beside the posted name.
    registration->name = name.isEmpty() ? QString() : name;
    registration->object = object;
    registration->observer = observer;
    registration->callback = std::move(callback);

    QMutexLocker locker(&m_mutex);
    // Made under the lock so that each list stays in registration order.
    registration->token = ObserverToken::make();
    m_byName[registration->name].push_back(registration);
    return registration->token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    if (!token.isValid())
        return;
    takeIf([token](const Registration &r) { return r.token == token; });
}

void NotificationCenter::removeObserver(const void *observer, const QString &name, const NotificationObject &object)
{
    if (!observer)
        return;
    // The object is compared by equality, not with matches(): removing for object X leaves the
    // same observer's registration for every object in place. An empty name or a none object does
    // not narrow the removal.
    takeIf([&](const Registration &r) {
        return r.observer == observer && (name.isEmpty() || r.name == name) && (object.isNone() || r.object == object);
    });
}

std::vector<NotificationCenter::RegistrationPtr>
NotificationCenter::takeIf(const std::function<bool(const Registration &)> &condition)
{
    // The taken registrations are returned so that their callbacks (and what
    // those captured) are destroyed by the caller after the lock is released.
    std::vector<RegistrationPtr> taken;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_byName.begin(); it != m_byName.end();) {
        auto &list = it.value();
        auto keep =
            std::stable_partition(list.begin(), list.end(), [&](const RegistrationPtr &r) { return !condition(*r); });
        for (auto r = keep; r != list.end(); ++r) {
            (*r)->removed = true;
            taken.push_back(std::move(*r));
        }
        list.erase(keep, list.end());
        // Names without observers leave the hash, so it does not grow with names no longer in use.
        // erase already returns the next entry, hence no further step in that case.
        it = list.empty() ? m_byName.erase(it) : std::next(it);
    }
    return taken;
}

void NotificationCenter::post(const QString &name, const NotificationObject &object, const QVariantMap &userInfo)
{
    if (name.isEmpty()) {
        qCWarning(lcVelmora) << "post: a notification without a name is not delivered";
        return;
    }
    std::vector<RegistrationPtr> receivers;
    MismatchHandler untyped;
    {
        QMutexLocker locker(&m_mutex);
        // Typed posts come through here too, but their struct has declared the name, so they are
        // not reported. Without a handler the names' mutex is not touched.
        if (m_untypedNameHandler && !typedNameIsDeclared(name))
            untyped = m_untypedNameHandler;
        // The posted name is not empty here, so the two keys differ and no registration can be
        // collected twice.
        for (const QString &key : {name, QString()}) {
            const auto it = m_byName.constFind(key);
            if (it == m_byName.constEnd())
                continue;
            for (const RegistrationPtr &r : it.value()) {
                if (r->object.matches(object))
                    receivers.push_back(r);
            }
        }
    }
    // Called with the lock released, so the handler may itself use the centre.
    if (untyped) {
        // Still delivered: the check tells of the missing struct, it changes nothing.
        const QString message = QStringLiteral("%1: posted without a struct that owns the name").arg(name);
        qCCritical(lcVelmora).noquote() << "post:" << message;
        untyped(message);
    }
    // Each list is in order, but the two were appended one after the other. Ids 3 and 7 under the
    // name and 5 under the empty name arrive as 3, 7, 5 and are called as 3, 5, 7. This relies on
    // token ids growing with each registration.
    std::sort(receivers.begin(), receivers.end(),
              [](const RegistrationPtr &a, const RegistrationPtr &b) { return a->token.id() < b->token.id(); });

    // The centre may be gone once a callback returns (a test's own centre);
    // from here on only the local copies are touched.
    const Notification notification(name, object, userInfo);
    // The flag is read just before each call, so a removal made by an earlier callback still takes
    // effect in this post.
    for (const RegistrationPtr &r : receivers) {
        if (!r->removed)
            r->callback(notification);
    }
}

} // namespace platform

namespace platform {

namespace {

// The demangler allocates its result with malloc, so it is released with free, which also accepts
// the null of a failed call. On failure the raw type name is used.
QString typeName(const std::type_info &type)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : type.name());
    std::free(readable);
    return name;
}

} // namespace

// The result carries no information; it lets a static member's initialiser run the declaration.
// Declaring a name again leaves the set as it was.
bool detail::declareTypedName(QLatin1String name)
{
    DeclaredNames &declared = declaredNames();
    QMutexLocker locker(&declared.mutex);
    declared.names.insert(QString(name));
    return true;
}

// The first struct to use a name owns it for the life of this centre: once A has bound a name, A
// passes again and B gets false. Keeping the pointer is sound because type_info objects last until
// the program ends.
bool NotificationCenter::bindType(const QString &name, const std::type_info &type)
{
    QString message;
    MismatchHandler handler;
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_types.constFind(name);
        if (it == m_types.constEnd()) {
            m_types.insert(name, &type);
            return true;
        }
        // Compares the type_info objects and not their addresses, since one type can have several
        // of them across shared libraries.
        if (**it == type)
            return true;
        message = QStringLiteral("%1: payload %2 refused, the name carries %3").arg(name, typeName(type), typeName(**it));
        m_mismatches << message;
        handler = m_mismatchHandler;
    }
    // Logged and reported after unlocking, so the handler may call takeMismatches without blocking
    // on the mutex.
    qCCritical(lcVelmora).noquote() << "post:" << message;
    if (handler)
        handler(message);
    return false;
}

// A post that has already copied the old handler may still call it after this returns.
void NotificationCenter::setUntypedNameHandler(MismatchHandler handler)
{
    QMutexLocker locker(&m_mutex);
    m_untypedNameHandler = std::move(handler);
}

void NotificationCenter::setMismatchHandler(MismatchHandler handler)
{
    QMutexLocker locker(&m_mutex);
    m_mismatchHandler = std::move(handler);
}

QStringList NotificationCenter::takeMismatches()
{
    QMutexLocker locker(&m_mutex);
    // Reading and clearing happen under one lock, so a message recorded meanwhile is neither lost
    // nor returned twice.
    return std::exchange(m_mismatches, QStringList());
}

} // namespace platform
