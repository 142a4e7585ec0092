#include "library/libraries/QVBRPhotosSupport.h"

#include "library/QVFilesUtilities.h"
#include "library/QVReadOnlySQLite.h"
#include "library/SystemUtilities.h"

#include <sqlite3.h>

namespace {

constexpr quint32 kSierraVersion = 0x10120;

QString textOf(const QVReadOnlySQLite::Value &value)
{
    switch (value.type) {
    case SQLITE_TEXT:
        return QString::fromUtf8(value.text.data(), qsizetype(value.text.size()));
    default:
        return value.toVariant().toString();
    }
}

// An integer column as the library's readers take it: a text gives its
// leading number, a real its whole part.
qint64 integerOf(const QVReadOnlySQLite::Value &value)
{
    switch (value.type) {
    case SQLITE_INTEGER:
        return value.integer;
    case SQLITE_FLOAT:
        return value.real >= -9.2e18 && value.real <= 9.2e18 ? qint64(value.real) : 0;
    default: {
        const QString text = textOf(value).trimmed();
        qsizetype end = 0;
        if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+'))
            ++end;
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 0x80)
            ++end;
        bool ok = false;
        const qint64 number = text.left(end).toLongLong(&ok);
        return ok ? number : 0;
    }
    }
}

// One whole-table read; false when it failed.
template<class Row>
bool readTable(const QString &database, const char *table, const char *fields, int fieldCount,
               std::vector<Row> *rows, Row (*make)(const QVReadOnlySQLite::Value *))
{
    QVReadOnlySQLite::Options options;
    options.foreignFile = true;
    const QString sql = QStringLiteral("select %1 from %2").arg(QLatin1String(fields), QLatin1String(table));
    const int rc = QVReadOnlySQLite::forEachRowInSQLDatabase(
        database, sql, fieldCount, [&](const QVReadOnlySQLite::Value *v) { rows->push_back(make(v)); }, options);
    if (rc != SQLITE_OK)
        rows->clear();
    return rc == SQLITE_OK;
}

} // namespace

QVBRPhotosSupport *QVBRPhotosSupport::sharedControl()
{
    static QVBRPhotosSupport instance;
    return &instance;
}

QString QVBRPhotosSupport::databasePathWithPath(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return QString();
    const QString name = SystemVersion() < kSierraVersion ? QStringLiteral("database/Library.apdb")
                                                          : QStringLiteral("database/Photos.db");
    QString path = libraryPath;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    return QVFilesUtilities::sharedControl()->itemAtPathExists(path) ? path : QString();
}

bool QVBRPhotosSupport::manageOpenDatabase(const QString &) const
{
    return false;
}

std::vector<QVPhotosSupport::Album> QVBRPhotosSupport::albumsWithPath(const QString &libraryPath,
                                                                      const std::function<bool()> &wasStopped,
                                                                      bool *failed) const
{
    const auto stopped = [&] { return wasStopped && wasStopped(); };
    if (failed)
        *failed = true;
    const QString database = databasePathWithPath(libraryPath);
    if (database.isEmpty())
        return {};

    using Value = QVReadOnlySQLite::Value;
    std::vector<QVPhotosSupport::VersionRow> versions;
    std::vector<QVPhotosSupport::MasterRow> masters;
    std::vector<QVPhotosSupport::AlbumRow> albumRows;
    std::vector<QVPhotosSupport::MembershipRow> memberships;
    if (!readTable(database, "RKVersion", "uuid, masterUuid, isInTrash", 3, &versions,
                   +[](const Value *v) { return QVPhotosSupport::VersionRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])}; }))
        return {};
    if (stopped())
        return {};
    if (!readTable(database, "RKMaster", "uuid, imagePath, isInTrash", 3, &masters,
                   +[](const Value *v) { return QVPhotosSupport::MasterRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])}; }))
        return {};
    if (stopped())
        return {};
    if (!readTable(database, "RKAlbum", "uuid, name, albumType", 3, &albumRows,
                   +[](const Value *v) { return QVPhotosSupport::AlbumRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])}; }))
        return {};
    if (stopped())
        return {};
    if (!readTable(database, "RKCustomSortOrder", "containerUuid, objectUuid", 2, &memberships,
                   +[](const Value *v) { return QVPhotosSupport::MembershipRow{textOf(v[0]), textOf(v[1])}; }))
        return {};
    if (failed)
        *failed = false;
    if (stopped())
        return {};

    const QVPhotosSupport *support = QVPhotosSupport::sharedControl();
    const std::vector<QVPhotosSupport::Photo> photos =
        support->masterImagesWithArray(masters, versions, std::move(memberships));
    std::vector<QVPhotosSupport::Album> albums = support->albumsWithPhotos(photos, albumRows, wasStopped);
    QVPhotosSupport::sortAlbumsByName(&albums);
    if (albums.empty())
        manageOpenDatabase(database); // answers NO: the empty result stands
    return albums;
}
