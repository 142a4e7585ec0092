#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <map>
#include <string>

// Small media files made by the tests themselves: audio streams written
// frame by frame (no encoder needed) and tagged with TagLib, images written
// with QImage and given their EXIF data with Exiv2.
namespace mediafixtures {

// Audio of a fixed, known length and bit rate.
// MPEG-1 Layer III, 32 kbit/s, 44.1 kHz mono, 500 frames: 13 s at 32 kbit/s.
QByteArray mpegStream();
inline constexpr int kMpegSeconds = 13;
inline constexpr int kMpegKbps = 32;
// FLAC with a stream-info block of 10 s at 44.1 kHz and 12,500 bytes of stream: 10 kbit/s.
QByteArray flacStream();
inline constexpr int kFlacSeconds = 10;
inline constexpr int kFlacKbps = 10;
// Ogg Vorbis: identification, comment and setup headers and one audio page
// whose granule position ends the stream at 10 s.
QByteArray oggVorbisStream();
inline constexpr int kOggSeconds = 10;
// MPEG-4 audio (AAC sample entry) of 10 s whose decoder config says 128 kbit/s.
QByteArray mp4AudioStream();
inline constexpr int kMp4Seconds = 10;
inline constexpr int kMp4Kbps = 128;

struct SongTags
{
    QString title, artist, album, genre;
    QString date; // the "DATE" property as stored; empty: none
};

// Writes data to path and then the tags with TagLib; answers whether TagLib saved them.
bool writeSong(const QString &path, const QByteArray &data, const SongTags &tags);

// A picture of size, saved in format ("JPEG", "PNG"); answers success.
bool writeImage(const QString &path, QSize size, const char *format);
// An uncompressed 8-bit grey TIFF of size, written by hand (Qt here has no TIFF writer).
bool writeTiff(const QString &path, QSize size);
// A minimal HEIF container (ftyp, meta with an image item, its "ispe" size
// and an Exif item) with no coded picture.
bool writeHeif(const QString &path, QSize size, const QByteArray &tiffExif);

// Sets EXIF data with Exiv2: key -> value text as Exiv2 reads it
// ("Exif.GPSInfo.GPSLatitude" -> "45/1 30/1 1512/100"; "srational:-45/1"
// stores signed rationals). Answers success.
bool writeExif(const QString &path, const std::map<std::string, std::string> &values);
// The same values as a TIFF-structured EXIF block (for writeHeif).
QByteArray exifBlock(const std::map<std::string, std::string> &values);

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &data);

} // namespace mediafixtures
