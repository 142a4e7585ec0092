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

    // ---- File-type vocabulary (QVFilesUtilitiesTypes.cpp) -------------------
    // The kind of a file from its four-character type code (0 when it has none)
    // and its extension (without the "."). The lists are constants; the tests
    // may be called from any thread.
    using TypeListSelector = QString (QVFilesUtilities::*)() const;

    // Lists stored as one comma-separated text.
    QString imagesTypes() const;
    QString imagesExtensions() const;
    QString documentExtensions() const;

    // Lists answered as arrays, in their fixed order.
    QStringList imagesContentCheckExtensions() const;
    QStringList musicForTagCheckExtesnsions() const;
    QStringList moviesContentCheckExtensions() const;
    QStringList invisibleSystemItems() const;
    QStringList visibleSystemItems() const;

    // YES when the code is one of the kind's codes (exact) or the extension one
    // of its extensions. Extensions are compared without regard to case: on
    // Linux no type code rescues "IMG_0001.HEIC" or "SONG.MP3".
    bool isImage(quint32 type, const QString &extension) const;
    bool isSound(quint32 type, const QString &extension) const;
    bool isFont(quint32 type, const QString &extension) const;

    // The codes of a list such as imagesTypes, one per comma-separated entry
    // (a malformed entry gives 0); typesCount receives their number.
    std::vector<quint32> typesFormattedToCheckWithSelector(TypeListSelector selector,
                                                           quint64 *typesCount = nullptr) const;
    // The list's text split at ",".
    QStringList extensionsFormattedToCheckWithSelector(TypeListSelector selector) const;

    // A quoted four-character text such as "'GIF '" to its code, the first
    // character in the most significant byte; 0 unless the text is exactly a
    // quote, four characters of one byte each and a quote.
    static quint32 typeCodeFromFileType(const QString &fileType);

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
