#include "library/media/QVExifImage.h"

#include "library/QVDateUtilities.h"
#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/files/UserFileAccess.h"

#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <exception>
#include <memory>

namespace {

// The metadata of one file as Exiv2 gives it, or nothing when Exiv2 cannot
// read the file. Every Exiv2 call stays inside the try: it throws on corrupt
// and unsupported files, and may run out of memory on crafted ones.
struct Exiv2Read
{
    quint64 width = 0;
    quint64 height = 0;
    Exiv2::ExifData exif;
};

// Exiv2 also reads movies and bare metadata files; only pictures count. The
// movie types are those of Exiv2's video headers (riff, mkv, qtime, asf),
// which do not compile on their own.
constexpr int kExiv2Riff = 20;
constexpr int kExiv2Matroska = 21;
constexpr int kExiv2QuickTime = 22;
constexpr int kExiv2Asf = 24;

bool isPicture(int type)
{
    switch (type) {
    case Exiv2::ImageType::none:
    case Exiv2::ImageType::exv:
    case Exiv2::ImageType::xmp:
    case kExiv2Riff:
    case kExiv2Matroska:
    case kExiv2QuickTime:
    case kExiv2Asf:
        return false;
    default:
        return true;
    }
}

// Exiv2 0.27 hands its images over in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Nothing with unknownType set when Exiv2 does not know the file's format;
// nothing alone when it knows it but cannot read the file.
std::optional<Exiv2Read> readWithExiv2(const QString &path, bool &unknownType)
{
    unknownType = false;
    try {
        // A file I/O of our own: given a bare path, Exiv2 would treat "-" as
        // standard input and "http://..." as a download.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(platform::bytesOfPath(path).toStdString()));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get()) {
            unknownType = true;
            return std::nullopt;
        }
        if (!isPicture(image->imageType()))
            return std::nullopt;
        image->readMetadata();
        Exiv2Read read;
        read.width = quint64(std::max(0, image->pixelWidth()));
        read.height = quint64(std::max(0, image->pixelHeight()));
        // Exiv2 takes any ISO media file (an ".m4a" too) for a HEIF; a picture has its size box.
        if (image->imageType() == Exiv2::ImageType::bmff && (read.width == 0 || read.height == 0))
            return std::nullopt;
        read.exif = image->exifData();
        return read;
    } catch (const Exiv2::AnyError &e) {
        unknownType = e.code() == Exiv2::kerFileContainsUnknownImageType;
        qCDebug(lcVelmora) << "exifInfoWithURL:" << path << e.what();
    } catch (const std::exception &e) {
        qCDebug(lcVelmora) << "exifInfoWithURL:" << path << e.what();
    } catch (...) {
        qCDebug(lcVelmora) << "exifInfoWithURL:" << path << "unreadable";
    }
    return std::nullopt;
}

#pragma GCC diagnostic pop

// The header's pixel size, without decoding the picture.
std::optional<QSize> headerSize(const QString &path)
{
    // On the file's own bytes: QImageReader(path) would open another name.
    const std::unique_ptr<QFile> file = platform::openedForReading(path);
    if (!file)
        return std::nullopt;
    QImageReader reader(file.get());
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

bool hasGroup(const Exiv2::ExifData &exif, const char *group)
{
    for (const Exiv2::Exifdatum &datum : exif) {
        if (datum.groupName() == group)
            return true;
    }
    return false;
}

const Exiv2::Exifdatum *datum(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

std::optional<QString> text(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *d = datum(exif, key);
    if (!d)
        return std::nullopt;
    return QString::fromUtf8(d->toString().c_str());
}

std::optional<qint64> integer(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *d = datum(exif, key);
    if (!d)
        return std::nullopt;
    return qint64(d->toLong(0));
}

std::optional<QString> presentTrimmed(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A GPS coordinate stored as degrees, minutes and seconds (rationals), in
// decimal degrees; nothing when a part has no denominator.
std::optional<double> decimalDegrees(const Exiv2::ExifData &exif, const char *key)
{
    const Exiv2::Exifdatum *d = datum(exif, key);
    if (!d)
        return std::nullopt;
    static const double weights[] = {1.0, 60.0, 3600.0};
    double degrees = 0;
    for (long i = 0; i < std::min<long>(d->count(), 3); ++i) {
        const Exiv2::Rational part = d->toRational(i);
        if (part.second == 0)
            return std::nullopt;
        degrees += double(part.first) / double(part.second) / weights[i];
    }
    if (!std::isfinite(degrees))
        return std::nullopt;
    return degrees;
}

// "+02:00" of OffsetTimeOriginal as a zone the date service reads; empty
// (the local zone) for anything else.
QString zoneOfOffset(const std::optional<QString> &offset)
{
    if (!offset)
        return QString();
    static const QRegularExpression form(QStringLiteral("^([+-])([01][0-9]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = form.match(offset->trimmed());
    if (!match.hasMatch() || match.captured(2).toInt() > 14)
        return QString();
    return QStringLiteral("GMT%1%2:%3").arg(match.captured(1), match.captured(2), match.captured(3));
}

// Sub-seconds as a fraction: the digits are the decimals, so "05" is 0.05.
double fractionOfSubSeconds(const std::optional<QString> &subSeconds)
{
    if (!subSeconds)
        return 0;
    const QString trimmed = subSeconds->trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed.at(digits).isDigit() && trimmed.at(digits).unicode() < 128)
        ++digits;
    digits = std::min<qsizetype>(digits, 9); // nanoseconds at most; more digits add nothing a double keeps
    if (digits == 0)
        return 0;
    const qint64 value = trimmed.left(digits).toLongLong();
    if (value <= 0)
        return 0;
    return double(value) / std::pow(10.0, double(digits));
}

std::optional<double> captureDate(const Exiv2::ExifData &exif)
{
    std::optional<QString> taken = text(exif, "Exif.Photo.DateTimeOriginal");
    if (!taken || taken->isEmpty())
        return std::nullopt;
    // "2010:07:15 08:30:00": the date part becomes year/month/day.
    for (qsizetype i = 0; i < std::min<qsizetype>(10, taken->size()); ++i) {
        if (taken->at(i) == QLatin1Char(':'))
            (*taken)[i] = QLatin1Char('/');
    }
    const std::optional<double> seconds = QVDateUtilities::sharedControl()->dateWithStringInZone(
        *taken, zoneOfOffset(text(exif, "Exif.Photo.OffsetTimeOriginal")));
    if (!seconds)
        return std::nullopt;
    return *seconds + fractionOfSubSeconds(text(exif, "Exif.Photo.SubSecTimeOriginal"));
}

std::optional<QString> cameraText(const std::optional<QString> &make, const std::optional<QString> &model, quint16 options)
{
    switch (options) {
    case QVExifImage::CameraMakeAndModel:
        if (make && model)
            return QStringLiteral("%1, %2").arg(*make, *model);
        return model ? model : make;
    case QVExifImage::CameraModel:
        return model;
    case QVExifImage::CameraMake:
        return make;
    default:
        return std::nullopt;
    }
}

// One GPS axis: its reference kept as stored, the value negated for the
// southern or western reference unless already negative.
void readAxis(const Exiv2::ExifData &exif, const char *valueKey, const char *refKey, const char *negativeRef,
              double &value, std::optional<QString> &ref)
{
    double degrees = decimalDegrees(exif, valueKey).value_or(0);
    const std::optional<QString> stored = text(exif, refKey);
    if (stored && !stored->isEmpty()) {
        ref = stored;
        if (*stored == QLatin1String(negativeRef) && degrees > 0)
            degrees = -degrees;
    }
    value = degrees;
}

QVEXIFStruct recordOf(const Exiv2Read &read, const std::optional<QSize> &header, quint16 options)
{
    QVEXIFStruct record = QVEXIFStruct::exifStruct();
    record.width = read.width;
    record.height = read.height;
    if (header && (record.width == 0 || record.height == 0)) {
        record.width = quint64(header->width());
        record.height = quint64(header->height());
    }
    const Exiv2::ExifData &exif = read.exif;
    const qint64 orientation = integer(exif, "Exif.Image.Orientation").value_or(0);

    if (hasGroup(exif, "Photo")) {
        if (const std::optional<double> taken = captureDate(exif))
            record.dateTakenSecs = *taken;
        if (record.height == 0)
            record.height = quint64(std::max<qint64>(0, integer(exif, "Exif.Photo.PixelYDimension").value_or(0)));
        if (record.width == 0)
            record.width = quint64(std::max<qint64>(0, integer(exif, "Exif.Photo.PixelXDimension").value_or(0)));
    }
    if (hasGroup(exif, "Image")) {
        record.camera = cameraText(presentTrimmed(text(exif, "Exif.Image.Make")),
                                   presentTrimmed(text(exif, "Exif.Image.Model")), options);
    }
    record.orientation = (orientation <= 0 || orientation >= 9) ? 1 : qint16(orientation);
    // Orientations 5 to 8 turn the picture a quarter: the displayed size is the stored one turned.
    if (record.orientation >= 5 && record.height < record.width)
        std::swap(record.width, record.height);

    if (hasGroup(exif, "GPSInfo")) {
        readAxis(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", "S", record.latitude,
                 record.latitudeRef);
        readAxis(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", "W", record.longitude,
                 record.longitudeRef);
    }
    return record;
}

} // namespace

QVExifImage::QVExifImage()
{
    // Once, before any thread reads: the XMP toolkit must be set up from one
    // thread, and HEIF/AVIF reading is off until asked for.
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

QVExifImage *QVExifImage::sharedControl()
{
    static QVExifImage control;
    return &control;
}

std::optional<QVEXIFStruct> QVExifImage::exifInfoWithURL(const QString &path, quint16 options) const
{
    // Only regular files: opening a FIFO named ".jpg" would wait for a writer for ever.
    if (!platform::isRegularFileAtPath(path))
        return std::nullopt;
    bool unknownType = false;
    const std::optional<Exiv2Read> read = readWithExiv2(path, unknownType);
    // The header reader only for formats Exiv2 does not know: a damaged JPEG
    // or PNG goes no further, since their decoders' header reading can be
    // made to allocate gigabytes.
    const std::optional<QSize> header = unknownType ? headerSize(path) : std::nullopt;
    if (!read && !header)
        return std::nullopt;
    try {
        return recordOf(read.value_or(Exiv2Read()), header, options);
    } catch (const std::exception &e) {
        // Value conversions of damaged metadata.
        qCDebug(lcVelmora) << "exifInfoWithURL:" << path << e.what();
    } catch (...) {
        qCDebug(lcVelmora) << "exifInfoWithURL:" << path << "unreadable";
    }
    return std::nullopt;
}
