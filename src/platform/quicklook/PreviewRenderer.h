#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace platform {

// What a quick preview shows of one file, made off the GUI thread from the
// file's bytes: a picture, the start of a text, or only the file's facts
// (name, kind, size) beside its icon. Plain values, so they may cross threads.
struct PreviewContent
{
    enum class Kind { None, Image, Text, Icon };
    Kind kind = Kind::None;
    QImage image;     // Image: already at the size asked for (or smaller)
    QString text;     // Text: the first kTextLimit bytes, decoded
    QString name;     // the file's name
    QString mimeType; // by content where the name misleads; "" when the file could not be read
    QString kindText; // the MIME type's description
    quint64 size = 0; // bytes
    QString failure;  // why a picture or text was not shown (developer log)
};

// Renders files for the preview. Every function may run on any thread and
// never shows anything; hostile files (huge claimed sizes, truncated data,
// FIFOs and device nodes under a picture's name) give the icon, never a hang.
class PreviewRenderer
{
public:
    static constexpr qint64 kTextLimit = 16 * 1024;
    // The most pixels a picture's header may claim before it is decoded.
    static constexpr qint64 kMaxImagePixels = 64LL * 1000 * 1000;
    // The decoder's allocation limit in MB (set once, installAllocationLimit).
    static constexpr int kAllocationLimitMB = 256;
    // The largest PDF opened, and the most pages it may claim.
    static constexpr qint64 kMaxPdfBytes = 512LL * 1024 * 1024;
    static constexpr int kMaxPdfPages = 100000;

    // Sets QImageReader's allocation limit; the program calls it at start-up,
    // and renderFile makes sure it is set.
    static void installAllocationLimit();

    // The preview of the file at path, pictures scaled to fit bounds (device
    // pixels; an empty size: 512 x 512). Only a regular file is opened
    // (O_NOFOLLOW | O_NONBLOCK, then fstat).
    static PreviewContent renderFile(const QString &path, const QSize &bounds);

    // The text of the first bytes of a file: invalid UTF-8 as U+FFFD, a
    // character cut at the end of the bytes left out. False when the bytes
    // hold a NUL (not text).
    static bool decodeTextPrefix(const QByteArray &bytes, QString *text);
    // Whether a JPEG or PNG file's bytes end as a complete file does (the
    // end-of-image marker, the IEND chunk): Qt's readers may answer a
    // truncated file with a partly grey picture and no error. Other formats: true.
    static bool looksComplete(const QByteArray &format, const QByteArray &tail);
};

} // namespace platform
