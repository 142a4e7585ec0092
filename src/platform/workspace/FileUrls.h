#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace platform {

// A file URL that leaves the program (the file manager, the default
// application, the clipboard) names the path's bytes percent-encoded:
// "caf\xE9" is file:///caf%E9. QUrl::fromLocalFile of a path held with
// escapes (PathBytes.h) would encode each escape as the UTF-8 of its
// character (%ED%B3%A9), which names another file. Inside the program a file
// URL stays QUrl::fromLocalFile(path), whose toLocalFile() gives the path back.

// The URL of path as other programs read it; for a valid UTF-8 path the same
// as QUrl::fromLocalFile.
QUrl outgoingFileUrl(QStringView path);
// url made fit to leave the program: a local file's URL rebuilt from its
// path's bytes; any other URL as it is.
QUrl outgoingUrl(const QUrl &url);
QList<QUrl> outgoingUrls(const QList<QUrl> &urls);
// The path a file URL of either form names, with its bytes kept (a URL read
// from outside, file:///caf%E9, gives the escaped path); empty when the URL is
// no local file.
QString pathOfFileUrl(const QUrl &url);
// A URL that came from another program (a drop, the file chooser) in the
// program's own form: a local file's URL made again from pathOfFileUrl, so
// that toLocalFile() keeps every byte; any other URL as it is.
QUrl incomingUrl(const QUrl &url);

} // namespace platform
