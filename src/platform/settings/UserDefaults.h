#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QByteArray>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The user's settings: registered defaults (memory only) under stored values,
// which persist in one XML property list, userDefaultsFile(), rewritten
// atomically after every change. Values keep their property-list types: a
// boolean NO is not the integer 0, integers stay integers (also unsigned
// 64-bit ones), doubles read back bit for bit. Dates are double seconds since
// 1 January 2001.
//
// A file that is not a property list with a dictionary at its top, or that
// holds a value the XML form cannot write back, is moved aside
// ("<name>.damaged-<UTC time>"), reported with a warning, and the defaults
// are used; it is never overwritten. So is a file whose value for a key
// registered with a list or a dictionary holds another type: a copy is kept
// aside under the same name, and the key takes its registered value.
//
// Every operation may be called from any thread.
class UserDefaults
{
public:
    // Posted on the default centre by the thread whose write of the file
    // failed, once per streak of failed writes (the next successful write ends
    // it), with the file's path under kFileNameKey. The store keeps the new
    // values in memory and writes them with the next change or synchronize().
    static constexpr char kWriteDidFailNotification[] = "userDefaultsWriteDidFail";
    static constexpr char kFileNameKey[] = "fileName";

    // The process-wide instance, on userDefaultsFile() as it was when first used.
    static UserDefaults &standardUserDefaults();

    // Tests only: drops the registered defaults and reloads the stored values of
    // the process-wide instance from the current userDefaultsFile(), as a new
    // launch would. Observers stay registered.
    static void resetStandardUserDefaultsForTesting();

    // An instance on its own file; loads it at once.
    explicit UserDefaults(const QString &fileName);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString fileName() const;

    // Merged into the registered defaults; never written to the file. Values
    // the file could not hold are kept as given.
    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString &key) const;

    // Typed reads. A missing key, or a value of an unrelated type, gives
    // false / 0 / 0.0 / a null text / empty data / an empty list / an empty map.
    // Numbers and texts convert as the platform's defaults do: a number reads
    // as a bool (non-zero), a text "YES"/"true"/"1" as true, a number as text.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    // Stores a value (an invalid QVariant removes the key). False, and nothing
    // changes, when the value holds something a property list cannot carry.
    bool setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setDouble(double value, const QString &key);
    void setString(const QString &value, const QString &key);
    void setData(const QByteArray &value, const QString &key);
    bool setArray(const QVariantList &value, const QString &key);
    bool setDictionary(const QVariantMap &value, const QString &key);
    void removeObjectForKey(const QString &key);

    // The values a "restore defaults" goes back to (the seven warning flags):
    // memory only, beside the registered defaults.
    void setInitialValues(const QVariantMap &values);
    QVariantMap initialValues() const;
    // Stores every initial value.
    void revertToInitialValues();
    // For each key of values: the stored value takes the given one where a
    // value is stored under the key, and so does the registered default where
    // one is registered; a key neither holds is not added. Nothing happens
    // while nothing at all is stored. Both reverts write the file and
    // announce every key whose stored or registered value they changed, so
    // observers (the login item) follow a revert as they follow a setter.
    void revertToInitialValuesInDictionary(const QVariantMap &values);

    // Read-modify-write of one array (dictionary) value under the store's lock:
    // update receives the current value (stored, else registered, else empty)
    // and edits it in place; the result is stored. Two threads updating the
    // same key never write back stale copies. update may read the store; keys
    // it sets are written and announced after it returns. False when the edited
    // value cannot be stored (the old value stays).
    bool updateArray(const QString &key, const std::function<void(QVariantList &)> &update);
    bool updateDictionary(const QString &key, const std::function<void(QVariantMap &)> &update);

    // Waits for the file to hold every change so far (a change is normally
    // written at once, by its own thread or by the one writing at the time; one
    // made on the main thread by the store's writer thread, so the main thread
    // never waits on the disk), and retries after a failed write. True when the file holds what the store holds.
    bool synchronize();

    // Called on the setting thread, after the change, with the key that was set
    // or removed. An empty key observes every key. Removing an observer from a
    // callback is safe.
    using Observer = std::function<void(const QString &key)>;
    quint64 addObserver(const QString &key, Observer observer);
    void removeObserver(quint64 token);

private:
    struct ObserverEntry
    {
        quint64 token;
        QString key;
        Observer callback;
        std::atomic<bool> active{true};
    };

    void load();
    void reloadFrom(const QString &fileName);
    QString damagedFileName() const;
    void moveDamagedFileAside(const QString &reason);
    void keepWrongTypedFileAside(const QStringList &keys);
    QVariant valueLocked(const QString &key) const;
    void storeLocked(const QString &key, const QVariant &normalizedValue);
    bool updateValue(const QString &key, const std::function<QVariant(const QVariant &)> &edit);
    void afterChange(const QStringList &keys);
    void writeInBackground();
    void runWriter();
    bool flush(bool wait);
    bool writeLoop(); // with m_writeMutex held
    bool writeFile(const QString &fileName, const QVariantMap &values) const;
    void notify(const QStringList &keys);

    mutable QRecursiveMutex m_mutex; // the values; recursive so update callbacks may read
    QString m_fileName;
    QVariantMap m_registered;
    QVariantMap m_initialValues;
    QVariantMap m_values;
    quint64 m_generation = 0;        // bumped by every change
    quint64 m_writtenGeneration = 0; // the generation the file holds
    bool m_writeBlocked = false;     // an unreadable file that must not be replaced
    bool m_writeFailing = false;     // the last write failed; announced when it began
    QString m_failureToAnnounce;     // the file of a streak that has begun, until posted

    // One writer at a time. Taken before m_mutex, never while holding it; only
    // synchronize() waits for it.
    QMutex m_writeMutex;

    // The writer of the main thread's changes, started with the first one.
    std::mutex m_writerMutex;
    std::condition_variable m_writerWake;
    bool m_writeRequested = false;
    bool m_writerStopping = false;
    std::thread m_writer;

    mutable QMutex m_observerMutex;
    std::vector<std::shared_ptr<ObserverEntry>> m_observers;
    quint64 m_nextToken = 1;
};

// UserDefaults::kWriteDidFailNotification, without an object.
struct UserDefaultsWriteDidFail
{
    static constexpr QLatin1String kName = noticeName(UserDefaults::kWriteDidFailNotification);
    QString fileName;
    static constexpr auto fields()
    {
        return noticeFields(field(&UserDefaultsWriteDidFail::fileName, noticeName(UserDefaults::kFileNameKey)));
    }
};

// The same as UserDefaults::standardUserDefaults().
inline UserDefaults &standardUserDefaults()
{
    return UserDefaults::standardUserDefaults();
}

} // namespace platform
