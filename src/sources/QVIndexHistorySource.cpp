#include "sources/QVIndexHistorySource.h"

#include "platform/Log.h"
#include "sources/QVVIndexSchema.h"
#include "sources/QVVelmoraSQLite.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QVIndexHistorySource::QVIndexHistorySource(const QString &databasePath, const QString &sourcePath,
                                           QVVelmoraSQLite *store, const QVIndexAdmission &admission)
    : m_databasePath(databasePath), m_sourcePath(withoutTrailingSlashes(sourcePath)), m_store(store),
      m_admission(admission)
{
}

std::optional<platform::FileSystemSnapshot> QVIndexHistorySource::snapshotOfRoot(const QString &root)
{
    // A missing file must not read as an empty index: every file would be "created".
    if (m_databasePath.isEmpty() || m_sourcePath.isEmpty() || !QFileInfo(m_databasePath).isFile())
        return std::nullopt;
    const QString rootPath = withoutTrailingSlashes(root);
    const bool rootIsSource = rootPath == m_sourcePath;
    if (!rootIsSource && !rootPath.startsWith(m_sourcePath + QLatin1Char('/')))
        return std::nullopt;

    const QString fields = qvvdb::kPartialPath + QStringLiteral(", ") + qvvdb::kTotSize + QStringLiteral(", ")
        + qvvdb::kFileModifiedDate;
    const QString sql = QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM ") + qvvdb::kFilesTable;
    QVVelmoraSQLite *store = m_store ? m_store : QVVelmoraSQLite::sharedControl();

    // Rows are relative to the source; the stream wants them relative to root.
    const qsizetype strip = rootPath.size() - m_sourcePath.size();
    const QString below = rootPath.mid(m_sourcePath.size()) + QLatin1Char('/');
    platform::FileSystemSnapshot snapshot;
    // Read row by row, without a dictionary each: the store's lock, which a
    // full index of the source waits for, is held only for the read.
    const int rc = store->forEachRowInSQLDatabase(m_databasePath, sql, 3, [&](const QVariant *values) {
        QString partial = values[0].toString();
        if (!partial.startsWith(QLatin1Char('/')))
            return;
        if (!rootIsSource) {
            if (!partial.startsWith(below))
                return;
            partial = partial.mid(strip);
        }
        platform::FileSystemSnapshotEntry entry;
        entry.size = values[1].toULongLong();
        entry.modified = values[2].toDouble();
        snapshot.emplace(partial.toUtf8().toStdString(), entry);
    });
    if (rc != SQLITE_OK) {
        qCWarning(lcVelmora, "QVIndexHistorySource: cannot read %s", qUtf8Printable(m_databasePath));
        return std::nullopt;
    }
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
