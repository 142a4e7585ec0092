#include "platform/workspace/FileUrls.h"

#include "platform/PathBytes.h"

namespace platform {

QUrl outgoingFileUrl(QStringView path)
{
    if (!hasEscapedBytes(path))
        return QUrl::fromLocalFile(path.toString());
    // QUrl keeps a percent-encoded byte that is not UTF-8 as it was given.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytesOfPath(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QUrl outgoingUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QString local = url.toLocalFile();
    // Already built from bytes, or a valid name: nothing to rebuild.
    if (!hasEscapedBytes(local))
        return url;
    return outgoingFileUrl(local);
}

QList<QUrl> outgoingUrls(const QList<QUrl> &urls)
{
    QList<QUrl> out;
    out.reserve(urls.size());
    for (const QUrl &url : urls)
        out.append(outgoingUrl(url));
    return out;
}

QString pathOfFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    const QString local = url.toLocalFile();
    if (hasEscapedBytes(local) || !url.host().isEmpty())
        return local;
    // toLocalFile() turns a byte that is not UTF-8 into U+FFFD: decode the
    // encoded path instead.
    return pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl incomingUrl(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return url;
    return QUrl::fromLocalFile(pathOfFileUrl(url));
}

} // namespace platform
