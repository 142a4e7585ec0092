#pragma once

#include "library/libraries/QVAppSourceContainerItem.h"
#include "library/libraries/QVLibraryReadState.h"
#include "library/libraries/QVPhotosSupport.h"
#include "platform/notifications/NotificationObject.h"

#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The reader of a photo library (a Photos library package that is not the
// system photo library): its albums and photos, read from the library's own
// database. The database belongs to another application: it is read as an
// immutable file, so a read creates, changes and locks nothing in the library.
//
// Photos must not write the library while it is read: a running Photos is
// quit first, but only with the user's leave given in this run; without it
// the read answers no photos and the caller asks. A database that another
// process left with a write-ahead log or a hot journal is copied with it into
// a private temporary folder and that copy is read, so the rows still only in
// the log are seen and the library is still not touched.
class QVBRPhotosSupport
{
public:
    using Containers = std::vector<std::shared_ptr<QVAppSourceContainerItem>>;
    // Asked between the steps of a read; YES ends it.
    using StopTest = std::function<bool()>;

    static QVBRPhotosSupport *sharedControl();

    // Reads the library at the path and, before returning, posts
    // "appSupporItemsDidload" on this thread with object and {"appItems":
    // the photos, as QVariants of std::shared_ptr<QVPhotosItem>}, an empty
    // array when nothing could be read (or Photos runs without leave to quit it).
    void itemsInfoWithItemLibraryPath(const QString &path, const platform::NotificationObject &object) const;

    // One root container holding the all-photos container and the list of
    // albums; empty when nothing could be read. A null path stands for the
    // library Photos opens by default; an empty one reads nothing.
    Containers collectionsSource(const QString &path, const StopTest &wasStopped = {}) const;
    // The same, serialised, after asking (once per read that has not yet
    // given a tree) to quit a running Photos; empty when the user refuses.
    Containers sourceContentAtPath(const QString &path, bool appIsOpened, const StopTest &wasStopped);

    // The Photos application: none on this system.
    QUrl appURL() const;
    // Its resources folder; empty without the application.
    QUrl photosAppResourcesURL() const;
    // The picture a file of the application's resources stands for: this
    // system has no Photos, so the name of our own drawing of it
    // ("SidebarPhotos.icns" -> "SidebarPhotos"), resolved only when drawn.
    QString imageNamed(const QString &fileName) const;

    // Texts that describe the library to the user.
    QString headerName() const;
    QString cantReadErrorString() const;
    QString openedAppErrorMessage() const;
    QString cantReadErrorTitle() const;
    QString libraryExtension() const;
    QString mainLibraryTitle() const;
    // {"projectID": the album's uuid} for each container.
    QVariantList itemsForSavingWithArray(const Containers &containers) const;

    // The library Photos opens by default, from its preferences under the
    // real home: the bookmark resolved without mounting anything; empty when
    // there is none or it is stale and in the Trash.
    QString validDefaultLibrarySourcePath() const;
    // The path recorded in that bookmark, not resolved.
    QString defaultLibrarySourcePath() const;

    bool isCollecting() const;
    bool wasOpened() const;
    bool canManageApp() const;

    // The library's database: "database/Photos.db", or "database/Library.apdb"
    // on systems before 10.12 (SystemVersion()); empty when no file is there.
    QString databasePathWithPath(const QString &libraryPath) const;

    // The albums of the library, the pseudo-album of photos in no album among
    // them, ordered by name; empty when nothing could be read (no database,
    // not a database, a table or column missing, busy in another process).
    // wasStopped is asked between the steps; YES ends the reading with what
    // was built so far. *failed (optional) tells a failed read from an empty library.
    std::vector<QVPhotosSupport::Album> albumsWithPath(const QString &libraryPath,
                                                       const std::function<bool()> &wasStopped = {},
                                                       bool *failed = nullptr) const;

    // Whether to read the database again after an empty result: never.
    bool manageOpenDatabase(const QString &databasePath) const;

private:
    QVBRPhotosSupport() = default;
    QByteArray defaultLibraryBookmark() const;

    std::recursive_mutex m_recursiveLock;
    QVLibraryReadState m_readState;
};
