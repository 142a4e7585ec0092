#pragma once

#include <QString>

namespace platform {

// True when path is folder or lies below it, comparing whole components of
// the cleaned paths: "/media/u/USB2/x" is not inside "/media/u/USB".
bool isPathInsideFolder(const QString &path, const QString &folder);

// Strictly below folder (not folder itself).
bool isPathBelowFolder(const QString &path, const QString &folder);

// The path with "." and ".." resolved and no trailing or doubled "/";
// the empty text for an empty or relative path.
QString cleanAbsolutePath(const QString &path);

// The cleaned absolute path with the links of its existing parent folders
// resolved; the last component is kept as it is (a link stays the link).
// Missing trailing parts are appended as written. Empty for a relative path.
QString resolvedParentPath(const QString &path);

} // namespace platform
