#pragma once

#include <QString>
#include <QUrl>

// The file-system service of the whole system: plain queries and conversions on
// paths and file URLs. One process-wide instance, reached through sharedControl().
// Every operation may be called from any thread. Failures answer plain values
// (false, none, 0, the empty text), never alerts.
//
// The class is large, so its implementation is split by area over several
// source files named QVFilesUtilities<Area>.cpp.
class QVFilesUtilities
{
public:
    static QVFilesUtilities *sharedControl();

    // ---- Absolute path form (QVFilesUtilities.cpp) --------------------------
    // The one written form under which locations are stored and compared:
    // "/Volumes/<startup volume name>/..." for paths on the startup volume.
    // On Linux it is only a key; fileSystemPathFromKeyForm() turns it back.
    QString setAbsolutePath(const QString &path) const;
    QUrl setAbsoluteURL(const QUrl &url) const;
    QString removeSlashesFromFileSystemName(const QString &name, quint16 *foundCount = nullptr) const;

    // The inverse of the key form: strips "/Volumes/<startup volume name>" when it
    // is followed by "/" or is the whole path; any other path is answered as it is.
    // Every place that opens, creates or moves a file from a stored key calls it.
    QString fileSystemPathFromKeyForm(const QString &keyPath) const;
    QUrl fileSystemURLFromKeyForm(const QUrl &keyUrl) const;

    // ---- Paths and resource values (QVFilesUtilitiesPaths.cpp) --------------

    // ---- Bookmarks and security scope (QVFilesUtilitiesBookmarks.cpp) -------
    // Bookmark data (format: docs/bookmark-format.md) of a file URL, made
    // security-scoped; the path is always included, so the "NSURLPathKey" that
    // every caller passes is honoured. Empty on any error.
    QByteArray bookmarkWithURL(const QUrl &url, const QStringList &includePathValueKey) const;
    // Resolves stored bookmark data without mounting anything; none when the
    // item is gone or its volume is not mounted. *updateIfNeeded turns true only
    // when the data was stale and fresh data of the resolved URL could be made;
    // the fresh data goes to *updatedData (left empty otherwise).
    QUrl urlWithDataAlias(const QByteArray &data, bool *updateIfNeeded, QByteArray *updatedData = nullptr) const;
    // The same resolution for the roots of restore files; staleness is ignored.
    QUrl urlWithDataAlias(const QByteArray &data) const;
    // Starting and stopping access to a resolved URL is the caller's work:
    // platform::startAccessingSecurityScopedResource / stop... (platform/SecurityScope.h).

    // ---- File-type vocabulary (QVFilesUtilitiesTypes.cpp) -------------------

    // ---- Volumes, Trash, applications, icons, filtering (QVFilesUtilitiesVolumes.cpp)

private:
    QVFilesUtilities() = default;
};

// The startup volume name that the absolute path form rests on. On Linux it is
// the fixed key "Root": stable across runs and never localised, since index
// summaries and restore files store paths in that form.
QString DefaultVolumeName();

// Tests only: replaces the startup volume name (an empty name restores "Root").
void setDefaultVolumeNameForTesting(const QString &name);
