#pragma once

// Files that the preview must show or refuse, made by the test: pictures
// with an EXIF orientation, truncated and lying pictures, texts at the limit.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

namespace previewtest {

// A w x h picture: left half red, right half blue (so a turn shows).
inline QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h, Qt::red);
    return image;
}

// A PDF of the given pages, each A4 portrait with a filled box and its number.
inline QByteArray pdfWithPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.fillRect(QRect(50, 50, 300, 200), QColor::fromHsv((page * 37) % 360, 200, 200));
        painter.drawText(QPoint(60, 300), QStringLiteral("Page %1").arg(page + 1));
    }
    painter.end();
    return bytes;
}

inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG with an EXIF block holding only the orientation.
inline QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    const QByteArray jpeg = encoded(image, "JPEG");
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char entries[] = {1,
                            0, // one entry
                            0x12,
                            0x01,
                            3,
                            0, // tag 0x0112, SHORT
                            1,
                            0,
                            0,
                            0, // count 1
                            char(orientation),
                            0,
                            0,
                            0, // value
                            0,
                            0,
                            0,
                            0}; // no next IFD
    tiff.append(entries, sizeof entries);
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const quint16 length = quint16(app1.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims width x height (its checksum made right).
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = encoded(halves(8, 8), "PNG");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    const quint32 crc = crc32(png.mid(12, 17));
    qToBigEndian(crc, png.data() + 29);
    return png;
}

} // namespace previewtest
