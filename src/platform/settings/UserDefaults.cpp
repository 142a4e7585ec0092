/*
 * Keeps settings in memory as property-list values and saves them together in one XML file. A
 * lookup takes the stored value first, then the registered default, and the typed getters convert
 * what they find. Setters go through storeLocked(), which raises a generation number, and then
 * afterChange(), which has the file written and calls the observers; a generation ahead of the
 * written one means unsaved changes. m_mutex guards the values and m_writeMutex the file; code
 * that needs both takes m_writeMutex first. A save encodes and writes a snapshot without holding
 * m_mutex, so getters need not wait for the disk.
 */
#include "platform/settings/UserDefaults.h"

#include "platform/Log.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/PropertyList.h"
#include "platform/threads/MainThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// Larger than any settings file of ours; a bigger one is damaged.
constexpr qint64 kMaxFileSize = 256ll * 1024 * 1024;

// Keys set while an update callback runs on this thread: their write and their
// announcement wait until the outermost update has let go of the lock, since
// writing takes the write lock, which must never be awaited under the value lock.
struct PendingChanges
{
    // Counts the updateValue() callbacks running on this thread, across all stores. Above 0,
    // storeLocked() records the changed key here for the outermost update to handle.
    int depth = 0;
    std::vector<std::pair<UserDefaults *, QString>> keys;
};
thread_local PendingChanges t_pending;

qint64 clampedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // The bound is 2^63, the first double above the qint64 range; casting it or anything larger
    // would be undefined. So 1e19 gives the largest qint64, while -3.7 passes both checks and is
    // cut to -3.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// The platform's reading of a text as a boolean: after blanks, signs and
// leading zeros, "Y", "y", "T", "t" or a digit 1-9 means true.
bool textAsBool(const QString &text)
{
    // " -01" is true: the blank, the sign and the zero are skipped and "1" decides. "0.5" is
    // false, since "." follows the zeros, although a stored number 0.5 reads as true in
    // boolForKey().
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    while (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
           || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

bool isNumber(const QVariant &v)
{
    const int type = v.typeId();
    return type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Double
           || type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::Float;
}

// A revert changes a value only where it differs in type or value: a stored
// integer 1 is not the boolean YES.
bool sameValue(const QVariant &a, const QVariant &b)
{
    return a.typeId() == b.typeId() && a == b;
}

} // namespace

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults(userDefaultsFile());
    return defaults;
}

void UserDefaults::resetStandardUserDefaultsForTesting()
{
    // Reloads the one existing object instead of replacing it, so references handed out earlier
    // stay valid.
    standardUserDefaults().reloadFrom(userDefaultsFile());
}

UserDefaults::UserDefaults(const QString &fileName) : m_fileName(fileName)
{
    load();
}

UserDefaults::~UserDefaults()
{
    {
        // The flag is set under the mutex the writer waits with, so the writer cannot test it,
        // miss the wake-up and then sleep for good. join() returns only after runWriter() has
        // served a request still pending.
        std::lock_guard lock(m_writerMutex);
        m_writerStopping = true;
    }
    m_writerWake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
    // Writes what the writer had not yet taken, and retries a failed write.
    synchronize();
}

QString UserDefaults::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileName;
}

void UserDefaults::reloadFrom(const QString &fileName)
{
    {
        // Waits for a running save to end, so that a save of the old file cannot mix with the
        // state loaded here. Taken before m_mutex, as everywhere both are held.
        QMutexLocker writeLocker(&m_writeMutex);
        QMutexLocker locker(&m_mutex);
        m_fileName = fileName;
        m_registered.clear();
        m_initialValues.clear();
        load();
    }
    // A setter on another thread that found m_writeMutex taken during the reload has left its
    // change to this thread, so look for one now.
    flush(false);
}

void UserDefaults::load()
{
    m_values.clear();
    // Equal generations mean nothing to save: loading alone never causes the file to be written.
    m_generation = m_writtenGeneration = 0;
    m_writeBlocked = false;
    m_writeFailing = false;
    m_failureToAnnounce.clear();

    QFile file(m_fileName);
    // No file is the normal first start: the store is empty, writing stays allowed and the first
    // save creates the file.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Not damaged, only unreadable: keep it, and keep our changes in memory.
        qCWarning(lcVelmora) << "user defaults: cannot read" << m_fileName << file.errorString()
                             << "- using the defaults; the file will not be replaced";
        m_writeBlocked = true;
        return;
    }
    // Checked before readAll(), so an oversized file is never pulled into memory. The file is
    // closed before it is moved, because some systems refuse to rename an open one.
    if (file.size() > kMaxFileSize) {
        file.close();
        moveDamagedFileAside(QStringLiteral("file too large"));
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    QString error;
    const std::optional<QVariant> root = propertyListFromData(data, &error);
    if (!root) {
        moveDamagedFileAside(error);
        return;
    }
    if (root->typeId() != QMetaType::QVariantMap) {
        moveDamagedFileAside(QStringLiteral("the top level is not a dictionary"));
        return;
    }
    // A value the file could not hold once written back (a text with U+0000,
    // which only a binary file from elsewhere carries) would make every later
    // write fail; such a file is kept aside like a damaged one.
    if (!normalizedPropertyListValue(*root, &error)) {
        // The normalized result is only a test here; the values kept below are those the parser
        // returned.
        moveDamagedFileAside(error);
        return;
    }
    m_values = root->toMap();
}

QString UserDefaults::damagedFileName() const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_fileName + QStringLiteral(".damaged-") + stamp;
    // QFile::rename() and QFile::copy() refuse an existing target, so the name must be free. A
    // second file within the same second gets the suffix "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_fileName + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    return aside;
}

void UserDefaults::moveDamagedFileAside(const QString &reason)
{
    const QString aside = damagedFileName();
    // Once the file is renamed, its old path is free and later saves may create a fresh file
    // there. If renaming fails, m_writeBlocked keeps saves from destroying the only copy.
    if (QFile::rename(m_fileName, aside)) {
        qCWarning(lcVelmora) << "user defaults: damaged file" << m_fileName << "(" << reason << ") moved to" << aside
                             << "- using the defaults";
    } else {
        qCWarning(lcVelmora) << "user defaults: damaged file" << m_fileName << "(" << reason
                             << ") could not be moved aside - using the defaults; the file will not be replaced";
        m_writeBlocked = true;
    }
}

namespace {

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A stored value that cannot stand for its registered list or dictionary.
bool wrongContainer(const QVariant &registered, const QVariant &stored)
{
    // Only lists and dictionaries are checked. A scalar of another type is left alone, because the
    // getters convert many of those, such as the text "1" read as a boolean.
    if (isList(registered))
        return !isList(stored);
    if (registered.typeId() == QMetaType::QVariantMap)
        return stored.typeId() != QMetaType::QVariantMap;
    return false;
}

} // namespace

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    bool wrongTyped = false;
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            const std::optional<QVariant> value = normalizedPropertyListValue(it.value());
            // A default that cannot be normalized is registered as it is. Registered values are
            // not part of the saved file, so it cannot make a save fail.
            m_registered.insert(it.key(), value ? *value : it.value());
            const auto stored = m_values.constFind(it.key());
            wrongTyped =
                wrongTyped || (stored != m_values.cend() && wrongContainer(m_registered.value(it.key()), *stored));
        }
    }
    // Called after m_mutex is released, because the method takes m_writeMutex first and waiting
    // for that under m_mutex could deadlock with a running save.
    if (wrongTyped)
        keepWrongTypedFileAside(defaults.keys());
}

// A list or dictionary stored as another type would be read as empty and then
// written back so, losing what the file held (the sources of
// "folders_to_observe"): the file is kept aside as a damaged one is, said at
// start the same way, and those keys take their registered values.
void UserDefaults::keepWrongTypedFileAside(const QStringList &keys)
{
    // Keeps a save from replacing the file while it is being copied.
    QMutexLocker writeLocker(&m_writeMutex);
    QMutexLocker locker(&m_mutex);
    QStringList wrong;
    // The test is repeated because m_mutex was free since registerDefaults() made it, and another
    // thread may have changed the values.
    for (const QString &key : keys) {
        const auto stored = m_values.constFind(key);
        if (stored != m_values.cend() && wrongContainer(m_registered.value(key), *stored))
            wrong.append(key);
    }
    if (wrong.isEmpty())
        return;
    const QString aside = damagedFileName();
    // Copied rather than moved: the file's other values are still good, and it stays in place
    // until the next save replaces it.
    if (QFileInfo::exists(m_fileName) && !QFile::copy(m_fileName, aside)) {
        // Not kept: the file must then not be replaced either.
        qCWarning(lcVelmora) << "user defaults:" << m_fileName << "holds values of the wrong type" << wrong
                             << "and could not be kept aside - using the defaults; the file will not be replaced";
        m_writeBlocked = true;
    } else {
        qCWarning(lcVelmora) << "user defaults:" << m_fileName << "holds values of the wrong type" << wrong
                             << "- kept aside as" << aside << "and the defaults used for them";
    }
    for (const QString &key : wrong)
        m_values.remove(key);
    // Marks the removal as unsaved without writing now; the next change, synchronize() or the
    // destructor saves it.
    ++m_generation;
}

QVariant UserDefaults::valueLocked(const QString &key) const
{
    auto it = m_values.constFind(key);
    if (it != m_values.cend())
        return *it;
    // A key that is neither stored nor registered gives an invalid QVariant, which the typed
    // getters turn into false, 0 or an empty value.
    return m_registered.value(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return valueLocked(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong() != 0;
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return v.toULongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() != 0.0;
    case QMetaType::QString:
        return textAsBool(v.toString());
    default:
        return false;
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        const quint64 u = v.toULongLong();
        // Values above the qint64 range are held at its maximum; a plain cast would turn 2^63 into
        // a negative number.
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return clampedInteger(v.toDouble());
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        bool ok = false;
        // Read as an integer first, since a double is exact only up to 2^53: "9007199254740993"
        // would lose its last digit. Text such as "12.7" fails here and goes through the double
        // below, giving 12.
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double d = text.toDouble(&ok);
        return ok ? clampedInteger(d) : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // QVariant would spell a boolean "true" or "false"; callers get the digits "1" and "0"
    // instead.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(v))
        return v.toString();
    return QString();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // Stored lists are already QVariantList; a QStringList is accepted as well and converted by
    // toList().
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::storeLocked(const QString &key, const QVariant &normalizedValue)
{
    // The caller holds m_mutex and passes a normalized value. An invalid one removes the key,
    // after which lookups see the registered default again.
    if (normalizedValue.isValid())
        m_values.insert(key, normalizedValue);
    else
        m_values.remove(key);
    // Raised even when the value equals the old one, so every store leads to a save.
    ++m_generation;
    if (t_pending.depth > 0)
        t_pending.keys.emplace_back(this, key);
}

bool UserDefaults::setObject(const QVariant &value, const QString &key)
{
    QVariant stored;
    if (value.isValid()) {
        QString error;
        // Done before taking the lock; when it fails, the old value stays and neither a save nor
        // an announcement follows.
        const std::optional<QVariant> normalized = normalizedPropertyListValue(value, &error);
        if (!normalized) {
            qCWarning(lcVelmora) << "user defaults: not stored under" << key << "-" << error;
            return false;
        }
        stored = *normalized;
    }
    bool deferred = false;
    {
        QMutexLocker locker(&m_mutex);
        storeLocked(key, stored);
        deferred = t_pending.depth > 0;
    }
    // Within an update callback this thread still holds the value lock of the store being updated,
    // so the outermost updateValue() makes this call later.
    if (!deferred)
        afterChange({key});
    return true;
}

void UserDefaults::setBool(bool value, const QString &key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setInteger(qint64 value, const QString &key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setDouble(double value, const QString &key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setString(const QString &value, const QString &key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setData(const QByteArray &value, const QString &key)
{
    setObject(QVariant(value), key);
}
bool UserDefaults::setArray(const QVariantList &value, const QString &key)
{
    return setObject(QVariant(value), key);
}
bool UserDefaults::setDictionary(const QVariantMap &value, const QString &key)
{
    return setObject(QVariant(value), key);
}
void UserDefaults::removeObjectForKey(const QString &key)
{
    setObject(QVariant(), key);
}

void UserDefaults::setInitialValues(const QVariantMap &values)
{
    QMutexLocker locker(&m_mutex);
    m_initialValues.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::optional<QVariant> value = normalizedPropertyListValue(it.value());
        m_initialValues.insert(it.key(), value ? *value : it.value());
    }
}

QVariantMap UserDefaults::initialValues() const
{
    QMutexLocker locker(&m_mutex);
    return m_initialValues;
}

void UserDefaults::revertToInitialValues()
{
    QStringList changed;
    {
        QMutexLocker locker(&m_mutex);
        // A key that is missing from the stored values is stored too, even if its registered
        // default is the same. Keys without an initial value are not touched.
        for (auto it = m_initialValues.cbegin(); it != m_initialValues.cend(); ++it) {
            const auto stored = m_values.constFind(it.key());
            if (stored != m_values.cend() && sameValue(*stored, it.value()))
                continue;
            storeLocked(it.key(), it.value());
            changed.append(it.key());
        }
    }
    if (!changed.isEmpty())
        afterChange(changed);
}

void UserDefaults::revertToInitialValuesInDictionary(const QVariantMap &values)
{
    QStringList changed;
    {
        QMutexLocker locker(&m_mutex);
        // With nothing stored, the registered defaults are left as they are too.
        if (m_values.isEmpty())
            return;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const std::optional<QVariant> normalized = normalizedPropertyListValue(it.value());
            if (!normalized) {
                qCWarning(lcVelmora) << "user defaults: not reverted" << it.key() << "- not a property-list value";
                continue;
            }
            bool keyChanged = false;
            const auto stored = m_values.constFind(it.key());
            // Replaces only a value that is already stored; a key that is not stored does not
            // become stored through this method.
            if (stored != m_values.cend() && !sameValue(*stored, *normalized)) {
                storeLocked(it.key(), *normalized);
                keyChanged = true;
            }
            const auto registered = m_registered.find(it.key());
            // The default changes as well, so a key that only has a default also reads as the new
            // value. This does not raise the generation, since defaults are not saved, but
            // observers still hear of the key.
            if (registered != m_registered.end() && !sameValue(*registered, *normalized)) {
                *registered = *normalized;
                keyChanged = true;
            }
            if (keyChanged)
                changed.append(it.key());
        }
    }
    if (!changed.isEmpty())
        afterChange(changed);
}

bool UserDefaults::updateValue(const QString &key, const std::function<QVariant(const QVariant &)> &edit)
{
    bool stored = false;
    bool outermost = false;
    std::vector<std::pair<UserDefaults *, QString>> pending;
    {
        QMutexLocker locker(&m_mutex);
        ++t_pending.depth;
        // The callback runs under m_mutex, so no other thread can change the value between reading
        // it and storing the result.
        const QVariant edited = edit(valueLocked(key));
        --t_pending.depth;
        QString error;
        const std::optional<QVariant> normalized = normalizedPropertyListValue(edited, &error);
        if (normalized) {
            storeLocked(key, *normalized);
            stored = true;
        } else {
            qCWarning(lcVelmora) << "user defaults: update of" << key << "not stored -" << error;
        }
        // The depth is lowered before the store, so only a nested update has its key recorded by
        // storeLocked(): it goes from depth 2 back to 1, the outermost from 1 to 0. The outermost
        // adds its own key below, after those of its callback.
        outermost = t_pending.depth == 0;
        if (outermost)
            pending.swap(t_pending.keys);
    }
    if (!outermost)
        return stored; // the outer update writes and announces
    if (stored)
        pending.emplace_back(this, key);
    // Write and announce per store, in the order the keys changed.
    while (!pending.empty()) {
        UserDefaults *owner = pending.front().first;
        QStringList keys;
        // Collects the keys of one store, each once, and leaves the others for the next round.
        // Pending (A, x), (B, y), (A, z) gives A one call with x and z, then B one with y.
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->first == owner) {
                if (!keys.contains(it->second))
                    keys.append(it->second);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        owner->afterChange(keys);
    }
    return stored;
}

bool UserDefaults::updateArray(const QString &key, const std::function<void(QVariantList &)> &update)
{
    return updateValue(key, [&update](const QVariant &current) {
        // A missing value or one of another type is handed to the callback as an empty list, and
        // the result then replaces it.
        QVariantList list = current.typeId() == QMetaType::QVariantList || current.typeId() == QMetaType::QStringList
                                ? current.toList()
                                : QVariantList();
        update(list);
        return QVariant(list);
    });
}

bool UserDefaults::updateDictionary(const QString &key, const std::function<void(QVariantMap &)> &update)
{
    return updateValue(key, [&update](const QVariant &current) {
        QVariantMap map = current.typeId() == QMetaType::QVariantMap ? current.toMap() : QVariantMap();
        update(map);
        return QVariant(map);
    });
}

bool UserDefaults::synchronize()
{
    if (t_pending.depth > 0) {
        qCWarning(lcVelmora) << "user defaults: synchronize inside an update; written when the update ends";
        return false;
    }
    return flush(true);
}

void UserDefaults::afterChange(const QStringList &keys)
{
    // The main thread hands the file work to the writer thread; other threads write themselves.
    // Observers are called on the changing thread either way, and on the main thread possibly
    // before the save is done.
    if (isMainThread())
        writeInBackground();
    else
        flush(false);
    notify(keys);
}

void UserDefaults::writeInBackground()
{
    {
        std::lock_guard lock(m_writerMutex);
        m_writeRequested = true;
        // The writer thread starts with the first change made on the main thread, so a store that
        // is only read never has one.
        if (!m_writer.joinable() && !m_writerStopping) {
            try {
                m_writer = std::thread([this] { runWriter(); });
            } catch (const std::system_error &) {
                // No thread will serve the request, so it is withdrawn and the flush() below
                // writes on this thread.
                m_writeRequested = false;
            }
        }
        if (m_writer.joinable()) {
            m_writerWake.notify_one();
            return;
        }
    }
    flush(false); // no thread to hand it to
}

void UserDefaults::runWriter()
{
    std::unique_lock lock(m_writerMutex);
    for (;;) {
        m_writerWake.wait(lock, [this] { return m_writeRequested || m_writerStopping; });
        // Tested before stopping matters: a request made just before shutdown is still served, and
        // the loop ends on the next pass.
        if (!m_writeRequested)
            return;
        // Cleared before the write, so a request that arrives during it causes another pass. The
        // mutex is released meanwhile, so setters on the main thread can post requests without
        // waiting for the disk.
        m_writeRequested = false;
        lock.unlock();
        flush(false);
        lock.lock();
    }
}

bool UserDefaults::flush(bool wait)
{
    // Without wait, a thread that finds another one writing leaves its change
    // to that one, so no setter (the main thread least of all) waits for
    // someone else's file I/O. Every holder of the write lock looks again after
    // letting go, for a change whose thread found the lock taken.
    bool ok = true;
    for (bool first = true;; first = false) {
        // Only the first round may wait. If a later round finds the lock taken, that holder will
        // check for unsaved changes itself, and the last result is returned.
        if (wait && first)
            m_writeMutex.lock();
        else if (!m_writeMutex.tryLock())
            return ok;
        ok = writeLoop();
        m_writeMutex.unlock();
        QMutexLocker locker(&m_mutex);
        // If thread A has saved generation 5 and B stores 6 before A unlocks, B finds the lock
        // taken and leaves. A then sees 6 against 5 and goes round again. After a failure or with
        // writing blocked it stops, as another round would not help.
        if (!ok || m_writeBlocked || m_generation == m_writtenGeneration) {
            const QString failed = std::exchange(m_failureToAnnounce, QString());
            locker.unlock();
            // Said outside both locks: an observer may read the store.
            if (!failed.isEmpty())
                NotificationCenter::defaultCenter().post(NotificationObject(), UserDefaultsWriteDidFail{failed});
            // False for a blocked file even when nothing is unsaved.
            return ok && !m_writeBlocked;
        }
    }
}

bool UserDefaults::writeLoop()
{
    for (;;) {
        QVariantMap snapshot;
        quint64 generation = 0;
        QString fileName;
        {
            QMutexLocker locker(&m_mutex);
            if (m_generation == m_writtenGeneration)
                return true;
            if (m_writeBlocked)
                return false;
            // The copy shares its data with m_values until one of them changes, so taking it under
            // the lock is quick and later stores do not alter what is written.
            snapshot = m_values;
            generation = m_generation;
            fileName = m_fileName;
        }
        const bool ok = writeFile(fileName, snapshot);
        QMutexLocker locker(&m_mutex);
        if (!ok) {
            // Kept dirty: the next change or synchronize() tries again.
            if (!m_writeFailing) {
                // Only the first of a run of failures is announced; a successful save resets the
                // flag, so a later failure is announced again.
                m_writeFailing = true;
                m_failureToAnnounce = fileName;
            }
            return false;
        }
        m_writeFailing = false;
        // A reset may have moved us to another file meanwhile; then this write is moot.
        if (fileName == m_fileName && generation > m_writtenGeneration)
            m_writtenGeneration = generation;
    }
}

bool UserDefaults::writeFile(const QString &fileName, const QVariantMap &values) const
{
    QString error;
    const QByteArray xml = propertyListToXml(QVariant(values), &error);
    // Even an empty dictionary has an XML form, so no bytes means that encoding failed, and the
    // existing file is left alone.
    if (xml.isEmpty()) {
        qCWarning(lcVelmora) << "user defaults: cannot encode the settings -" << error;
        return false;
    }
    // The folder may not exist before the first save. A failure here shows up when the file is
    // opened below.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    // QSaveFile writes a temporary file and commit() puts it in place of the old one, so a failed
    // save leaves the previous settings whole. The fallback would write straight into the old file
    // where no temporary one can be made.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        qCWarning(lcVelmora) << "user defaults: cannot write" << fileName << file.errorString();
        return false;
    }
    return true;
}

quint64 UserDefaults::addObserver(const QString &key, Observer observer)
{
    auto entry = std::make_shared<ObserverEntry>();
    entry->key = key;
    entry->callback = std::move(observer);
    QMutexLocker locker(&m_observerMutex);
    entry->token = m_nextToken++;
    m_observers.push_back(entry);
    return entry->token;
}

void UserDefaults::removeObserver(quint64 token)
{
    QMutexLocker locker(&m_observerMutex);
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        // The entry may still be in a list that notify() is working through, so it is marked
        // inactive as well as erased.
        if ((*it)->token == token) {
            (*it)->active = false;
            m_observers.erase(it);
            return;
        }
    }
}

void UserDefaults::notify(const QStringList &keys)
{
    std::vector<std::shared_ptr<ObserverEntry>> observers;
    {
        QMutexLocker locker(&m_observerMutex);
        if (m_observers.empty())
            return;
        // Callbacks run from this copy without the lock, so they may add or remove observers
        // themselves. One added meanwhile is first called in a later round, and the shared
        // pointers keep removed entries alive until this one ends.
        observers = m_observers;
    }
    for (const QString &key : keys) {
        // An observer registered with an empty key is called for every changed key, once per key.
        for (const auto &entry : observers) {
            // An observer removed by an earlier callback of this round is not called.
            if (entry->active && (entry->key.isEmpty() || entry->key == key))
                entry->callback(key);
        }
    }
}

} // namespace platform
