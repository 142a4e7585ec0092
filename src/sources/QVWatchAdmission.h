#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QVSearchCriteria;

// Which files a source's index holds, as the watcher and its history source
// ask it: regular files only; no hidden item and no hidden folder between the
// root and the item; no package folder between them; valid UTF-8 names; no
// double quote (") in a file's name; with a library source's extension filter,
// only its extensions (ignoring case).
//
// The full walk asks the same rule; this class keeps the watcher's side of it
// in one place until both share one implementation.
class QVWatchAdmission
{
public:
    QVWatchAdmission() = default;
    explicit QVWatchAdmission(const QVSearchCriteria &criteria);

    static bool isHiddenName(QByteArrayView name);
    static bool isValidUtf8(QByteArrayView bytes);
    static bool hasPackageName(QByteArrayView name);
    // A folder of this name below a root may hold indexed files.
    static bool descendsIntoFolder(QByteArrayView name);
    // A file of this name and kind (st_mode of lstat).
    bool admitsFile(QByteArrayView name, mode_t mode) const;
    bool admitsFileName(QByteArrayView name) const;

private:
    bool m_restrictsExtensions = false;
    QSet<QString> m_extensions; // case-folded
};
