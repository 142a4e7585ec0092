#pragma once

#include <QByteArray>
#include <QString>

namespace platform::partcopies {

// The hidden names that copies are made under when the file system cannot
// keep a copy nameless until it is complete (folders, or no O_TMPFILE).
inline constexpr char kPrefix[] = ".velmora-copy-";

// Such a temporary is listed in file() from before it is made until it is
// gone (renamed into place or deleted), so that what a killed process leaves
// of it is found and removed later. One absolute path a line, percent-encoded
// (a name may hold a line break). Thread-safe; all of it is file I/O.

// <applicationSupportFolder>/part-copies.
QString file();

// An absolute, clean path whose last component begins with kPrefix: the
// only kind of line that is ever acted on.
bool isPartCopyPath(const QByteArray &path);

// Lists the temporary and syncs the list to disk before it is made; answers
// 0 or an errno value. Until release() the entry is this process's own: the
// removals below leave it alone.
int record(const QByteArray &temporary);
// The temporary's copy has ended: the entry goes once nothing is at its path.
// forget: drop it even so (the name was someone else's, not ours to remove).
void release(const QByteArray &temporary, bool forget = false);

// Removes the recorded temporaries that no copy of this process is making,
// those in folder only when folder is given (a path as record() got it, its
// links resolved), and drops their entries. An entry stays while its folder
// is missing (a volume not mounted now) or when the removal fails. Answers
// how many were removed.
int removeLeftovers(const QByteArray &folder = QByteArray());

} // namespace platform::partcopies
