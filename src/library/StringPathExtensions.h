#pragma once

#include <QString>

// The string extensions "path": tilde expansion to the user's real home.

// "~" alone and "~/..." get the home folder in place of the "~"; any other
// text is answered as it is, "~user/..." too (it names another user's home,
// which gluing our home in front would get wrong). Linux has no sandbox
// container, so both forms (actualHome YES or NO) expand to the same folder.
QString stringByExpandingTildeInPathIsForActualHome(const QString &path, bool actualHome);

// The user's home folder: $HOME; when it is unset or empty, the user database
// entry of the real user ID; "/" when there is none. Read on every call, so
// that it follows HOME (each test has its own).
QString RealHomeDirectory();
