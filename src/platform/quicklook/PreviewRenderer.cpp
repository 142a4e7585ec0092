/*
 * Turns one file into a PreviewContent by its leading bytes, and falls back to the icon kind when
 * it can't show more. renderFile() opens the file once without blocking, checks that it is
 * regular, and picks the PDF, picture or text branch from the first kTextLimit bytes. The decoders
 * share that open file, so the position is set back to 0 before they read. They set kind to Image
 * only at their end; an earlier return leaves Icon and a failure text.
 */
#include "platform/quicklook/PreviewRenderer.h"

#include "platform/PathBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QStringDecoder>

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void PreviewRenderer::installAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMB); });
}

bool PreviewRenderer::decodeTextPrefix(const QByteArray &bytes, QString *text)
{
    if (bytes.contains('\0'))
        return false;
    // A stateful decoder keeps a character cut by the limit to itself
    // instead of answering it as a replacement; it is never flushed.
    QStringDecoder decoder(QStringDecoder::Utf8);
    *text = decoder.decode(bytes);
    return true;
}

bool PreviewRenderer::looksComplete(const QByteArray &format, const QByteArray &tail)
{
    // contains() rather than endsWith() lets a few bytes follow the marker, as the checksum does
    // after IEND.
    if (format == "jpeg" || format == "jpg")
        return tail.contains("\xFF\xD9");
    if (format == "png")
        return tail.contains("IEND");
    return true;
}

namespace {

QSize fitted(QSize size, QSize bounds)
{
    if (size.width() <= bounds.width() && size.height() <= bounds.height())
        return size;
    // A 10000 x 10 picture in 512 x 512 would come out 512 x 0; expandedTo() makes it 512 x 1.
    return size.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void decodeImage(QFile &file, qint64 fileSize, const QSize &bounds, PreviewContent &content)
{
    QImageReader probe(&file);
    const QByteArray format = probe.format();
    if (format.isEmpty()) {
        content.failure = QStringLiteral("no reader for this picture");
        return;
    }
    const QSize stored = probe.size();
    // The product is formed in 64 bits, where two int sides can't overflow. 8000 x 8000 is exactly
    // the limit and passes; 10000 x 10000 is refused before a pixel is decoded.
    if (!stored.isValid() || qint64(stored.width()) * stored.height() > PreviewRenderer::kMaxImagePixels) {
        content.failure = QStringLiteral("picture size refused: %1 x %2").arg(stored.width()).arg(stored.height());
        return;
    }
    // A file under 64 bytes is read whole, which keeps the seek offset from going negative.
    const qint64 tailLength = std::min<qint64>(fileSize, 64);
    if (!file.seek(fileSize - tailLength) || !PreviewRenderer::looksComplete(format, file.read(tailLength))) {
        content.failure = QStringLiteral("truncated picture");
        return;
    }
    if (!file.seek(0)) {
        content.failure = file.errorString();
        return;
    }
    // A fresh reader on the rewound file, since the tail check has moved the position.
    QImageReader reader(&file, format);
    reader.setAutoTransform(true);
    // The scaled size applies to the picture as stored, before its rotation.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // For bounds of 600 x 400 and a turned picture stored as 4000 x 3000, the box is 400 x 600 and
    // the target 400 x 300, which turns into 300 x 400 and fits. The untransposed box would give
    // 533 x 400, too tall once turned.
    const QSize box = turned ? bounds.transposed() : bounds;
    const QSize target = fitted(stored, box);
    if (target != stored)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        content.failure = reader.errorString();
        return;
    }
    content.image = std::move(image);
    content.kind = PreviewContent::Kind::Image;
}

// PDFium is not made for concurrent use: every PDF is loaded and rendered
// by one caller at a time, whichever preview thread asks.
std::mutex &pdfLock()
{
    static std::mutex lock;
    return lock;
}

void decodePdf(QFile &file, qint64 fileSize, const QSize &bounds, PreviewContent &content)
{
    if (fileSize > PreviewRenderer::kMaxPdfBytes) {
        content.failure = QStringLiteral("PDF too large");
        return;
    }
    // Taken before the document is declared, so that the document is destroyed while the lock is
    // still held.
    const std::lock_guard<std::mutex> guard(pdfLock());
    QPdfDocument document;
    // A regular file is read at once; the document never outlives this call.
    document.load(&file);
    if (document.status() != QPdfDocument::Status::Ready || document.error() != QPdfDocument::Error::None) {
        content.failure = QStringLiteral("PDF not readable (error %1)").arg(int(document.error()));
        return;
    }
    const int pages = document.pageCount();
    if (pages < 1 || pages > PreviewRenderer::kMaxPdfPages) {
        content.failure = QStringLiteral("PDF page count refused: %1").arg(pages);
        return;
    }
    const QSizeF points = document.pagePointSize(0);
    if (!(points.width() > 0 && points.height() > 0)) {
        content.failure = QStringLiteral("PDF page without a size");
        return;
    }
    // Unlike fitted(), this also enlarges: a 100 x 50 page becomes 512 x 256 in 512 x 512. The
    // first expandedTo() keeps a side that rounds to 0 from spoiling the ratio.
    const QSize target =
        points.toSize().expandedTo(QSize(1, 1)).scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage image = document.render(0, target);
    document.close();
    if (image.isNull()) {
        content.failure = QStringLiteral("PDF page not rendered");
        return;
    }
    content.image = std::move(image);
    content.kind = PreviewContent::Kind::Image;
}

} // namespace

PreviewContent PreviewRenderer::renderFile(const QString &path, const QSize &bounds)
{
    installAllocationLimit();
    static const QMimeDatabase database;
    const QSize box = bounds.isEmpty() ? QSize(512, 512) : bounds;
    PreviewContent content;
    content.kind = PreviewContent::Kind::Icon;
    content.name = QFileInfo(path).fileName();
    // By extension only, so the file is not opened before the checks below. These facts stand if
    // an early return follows.
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    content.mimeType = byName.name();
    content.kindText = byName.comment();

    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOFOLLOW makes it fail
    // when the last path component is a symbolic link. The type check uses fstat() on the open
    // descriptor, so it concerns the very file that is read.
    const int fd = ::open(platform::bytesOfPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        content.failure = QString::fromLocal8Bit(strerror(errno));
        return content;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        content.failure = QStringLiteral("not a regular file");
        ::close(fd);
        return content;
    }
    content.size = quint64(st.st_size);
    QFile file;
    // Once this succeeds the QFile owns fd and closes it on return; until then each exit closes it
    // by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        content.failure = file.errorString();
        return content;
    }
    const QByteArray head = file.read(kTextLimit);
    QMimeType mime = database.mimeTypeForFileNameAndData(content.name, head);
    // A name that promises a picture over plain text: the content decides.
    if (mime.name().startsWith(QLatin1String("image/"))) {
        const QMimeType byContent = database.mimeTypeForData(head);
        if (byContent.inherits(QStringLiteral("text/plain")))
            mime = byContent;
    }
    content.mimeType = mime.name();
    content.kindText = mime.comment();
    if (head.startsWith("%PDF-")) {
        // By content: a PDF under any name.
        content.mimeType = QStringLiteral("application/pdf");
        content.kindText = database.mimeTypeForName(content.mimeType).comment();
        if (file.seek(0))
            decodePdf(file, qint64(st.st_size), box, content);
    } else if (mime.name().startsWith(QLatin1String("image/"))) {
        if (file.seek(0))
            decodeImage(file, qint64(st.st_size), box, content);
    } else if (mime.inherits(QStringLiteral("text/plain"))) {
        if (decodeTextPrefix(head, &content.text))
            content.kind = PreviewContent::Kind::Text;
        else
            content.failure = QStringLiteral("binary data");
    }
    return content;
}

} // namespace platform
