#include "sources/watcher/QVIndexHistorySource.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The row dictionary's conversions (QVariant's), numbers read without making one.
quint64 unsignedOf(const QVVelmoraSQLite::Value &value)
{
    if (value.type == SQLITE_INTEGER && value.integer >= 0)
        return quint64(value.integer);
    return value.toVariant().toULongLong();
}

double doubleOf(const QVVelmoraSQLite::Value &value)
{
    switch (value.type) {
    case SQLITE_INTEGER:
        return double(value.integer);
    case SQLITE_FLOAT:
        return value.real;
    default:
        return value.toVariant().toDouble();
    }
}

} // namespace

QVIndexHistorySource::QVIndexHistorySource(const QString &databasePath, const QString &sourcePath,
                                           QVVelmoraSQLite *store, const QVIndexAdmission &admission)
    : QVIndexHistorySource([databasePath] { return databasePath; }, sourcePath, store, admission)
{
}

QVIndexHistorySource::QVIndexHistorySource(std::function<QString()> databasePath, const QString &sourcePath,
                                           QVVelmoraSQLite *store, const QVIndexAdmission &admission)
    : m_databasePath(std::move(databasePath)), m_sourcePath(withoutTrailingSlashes(sourcePath)), m_store(store),
      m_admission(admission)
{
}

QVIndexHistorySource::QVIndexHistorySource(std::function<QString()> databasePath, const QString &sourcePath,
                                           std::weak_ptr<QVVelmoraSQLite> store, const QVIndexAdmission &admission)
    : QVIndexHistorySource(std::move(databasePath), sourcePath, nullptr, admission)
{
    m_heldStore = std::move(store);
    m_storeIsHeld = true;
}

std::optional<platform::FileSystemSnapshot> QVIndexHistorySource::snapshotOfRoot(const QString &root)
{
    // A missing file must not read as an empty index: every file would be "created".
    const QString databasePath = m_databasePath ? m_databasePath() : QString();
    if (databasePath.isEmpty() || m_sourcePath.isEmpty() || !QFileInfo(databasePath).isFile())
        return std::nullopt;
    const QString rootPath = withoutTrailingSlashes(root);
    const bool rootIsSource = rootPath == m_sourcePath;
    if (!rootIsSource && !rootPath.startsWith(m_sourcePath + QLatin1Char('/')))
        return std::nullopt;

    const QString fields =
        qvvdb::kPartialPath + QStringLiteral(", ") + qvvdb::kTotSize + QStringLiteral(", ") + qvvdb::kFileModifiedDate;
    const QString sql = QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM ") + qvvdb::kFilesTable;
    const std::shared_ptr<QVVelmoraSQLite> held = m_heldStore.lock();
    if (m_storeIsHeld && !held)
        return std::nullopt;
    QVVelmoraSQLite *store = held ? held.get() : m_store ? m_store : QVVelmoraSQLite::sharedControl();

    // Rows are relative to the source; the stream wants them relative to root.
    // Compared and cut as the stored bytes, which need not be UTF-8.
    const std::string below = platform::bytesOfPath(rootPath.mid(m_sourcePath.size()) + QLatin1Char('/')).toStdString();
    const size_t strip = below.size() - 1;
    struct Row
    {
        std::string partial;
        platform::FileSystemSnapshotEntry entry;
    };
    std::vector<Row> rows;
    // Only what is needed is taken while the store's lock is held (a full
    // index of the source waits for it); the snapshot is made after.
    const int rc = store->forEachRowInSQLDatabase(databasePath, sql, 3, [&](const QVVelmoraSQLite::Value *values) {
        // A number in the path column reads as a text without a leading "/".
        if (values[0].type != SQLITE_TEXT)
            return;
        std::string_view partial = values[0].text;
        if (partial.empty() || partial.front() != '/')
            return;
        if (!rootIsSource) {
            if (partial.compare(0, below.size(), below) != 0)
                return;
            partial.remove_prefix(strip);
        }
        Row row;
        row.partial.assign(partial);
        row.entry.size = unsignedOf(values[1]);
        row.entry.modified = doubleOf(values[2]);
        rows.push_back(std::move(row));
    });
    if (rc != SQLITE_OK) {
        qCWarning(lcVelmora, "QVIndexHistorySource: cannot read %s", qUtf8Printable(databasePath));
        return std::nullopt;
    }
    platform::FileSystemSnapshot snapshot;
    snapshot.reserve(rows.size());
    for (Row &row : rows)
        snapshot.emplace(std::move(row.partial), row.entry);
    return snapshot;
}

bool QVIndexHistorySource::admitsFile(std::string_view relativePath) const
{
    const QByteArrayView path(relativePath.data(), qsizetype(relativePath.size()));
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView name = slash < 0 ? path : path.sliced(slash + 1);
    // The stream has judged the folders and the kind already; the name rules are left.
    return m_admission.admitsFileName(name);
}
