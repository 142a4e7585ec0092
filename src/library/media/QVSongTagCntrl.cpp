/*
 * Turns what the audio backend reports into the song record, converting units and limiting values
 * on the way. The tags are read first and make the record; duration and bit rate are then filled
 * into the same record when asked for. The extension, given or taken from the path, picks the
 * backend call that supplies those two numbers. The reader holds nothing but the shared backend,
 * so each call asks the file anew.
 */
#include "library/media/QVSongTagCntrl.h"

#include "library/QVDateUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/media/TagLibSongFileBackend.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The array of 5 is four characters and the closing NUL, so a code of another length does not
// compile. The first character lands in the top byte: "MPG3" gives 0x4D504733. The step through
// quint8 keeps a negative char from spreading its sign over the higher bytes.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 | quint32(quint8(code[2])) << 8
           | quint32(quint8(code[3]));
}

// An extension that is given but empty is used as it is; only an absent one is replaced by the
// text after the path's last dot.
QString settledExtension(const QString &path, const std::optional<QString> &extension)
{
    if (extension)
        return *extension;
    return QFileInfo(path).suffix();
}

std::optional<QString> present(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Durations come from the file: NaN, negative or huge values must not reach
// an integer conversion unchecked.
quint64 wholeDuration(double seconds)
{
    // A negative count is raised to 0 before the cast, which would otherwise wrap it to an
    // enormous duration.
    return quint64(std::max<qint64>(0, QVNumberUtilities::wholeSeconds(seconds)));
}

// A bit rate in bits per second, from the file, as kbit/s in 32 bits.
quint32 kbitPerSecond(double bitsPerSecond)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(bitsPerSecond > 0))
        return 0;
    // Capped before the division, so the result is at most 4294967 and fits the cast; 256000 gives
    // 256. The fraction is dropped.
    return quint32(std::min(bitsPerSecond, double(std::numeric_limits<quint32>::max())) / 1000.0);
}

} // namespace

QVSongTagCntrl *QVSongTagCntrl::sharedControl()
{
    static QVSongTagCntrl control(std::make_shared<TagLibSongFileBackend>());
    return &control;
}

// The backend is used without a null check, so callers must pass a real one.
QVSongTagCntrl::QVSongTagCntrl(std::shared_ptr<const QVSongFileBackend> backend) : m_backend(std::move(backend))
{
}

const QStringList &QVSongTagCntrl::metadataAttributes()
{
    static const QStringList names{QStringLiteral("kMDItemDurationSeconds"), QStringLiteral("kMDItemAudioBitRate")};
    return names;
}

quint32 QVSongTagCntrl::hintForFileExtension(const QString &extension)
{
    struct Hint
    {
        const char *extension;
        quint32 hint;
    };
    static const Hint hints[] = {
        {"mp3", fourCharCode("MPG3")},  {"wav", fourCharCode("WAVE")}, {"aifc", fourCharCode("AIFC")},
        {"aiff", fourCharCode("AIFF")}, {"m4a", fourCharCode("m4af")}, {"mp4", fourCharCode("mp4f")},
        {"caf", fourCharCode("caff")},  {"aac", fourCharCode("adts")}, {"flac", fourCharCode("flac")},
    };
    for (const Hint &h : hints) {
        if (extension == QLatin1String(h.extension))
            return h.hint;
    }
    // An unlisted extension gets the ADTS type, and so does a listed one in other case, such as
    // "MP3".
    return fourCharCode("adts");
}

std::optional<QVSongInfo>
QVSongTagCntrl::songMetatadaWithURL(const QString &path, const std::optional<QString> &extension, bool isDuration) const
{
    const QString settled = settledExtension(path, extension);
    std::optional<QVSongInfo> info = songMetadataUsingCoreAudioWithURL(path);
    if (isDuration) {
        // Without tags the numbers still need a record to go into, so an empty one is made.
        if (!info)
            info = QVSongInfo::songInfo();
        songDurationWithURL(path, *info, settled);
    }
    return info;
}

std::optional<QVSongInfo> QVSongTagCntrl::songMetadataUsingCoreAudioWithURL(const QString &path) const
{
    const std::optional<QVSongFileBackend::Tags> tags = m_backend->audioFileTags(path);
    if (!tags)
        return std::nullopt;
    QVSongInfo info = QVSongInfo::songInfo();
    info.songName = present(tags->title);
    info.album = present(tags->album);
    info.artist = present(tags->artist);
    info.genre = present(tags->genre);
    if (!tags->year.isEmpty()) {
        // The tag's date is free text; the year is taken from it and kept only from 1 to 32767.
        // Otherwise the field stays 0.
        const qint64 year = QVDateUtilities::sharedControl()->yearWithString(tags->year);
        // The record holds 16 bits; a year beyond them is no year.
        if (year > 0 && year <= std::numeric_limits<qint16>::max())
            info.year = qint16(year);
    }
    return info;
}

void QVSongTagCntrl::songDurationWithURL(const QString &path, QVSongInfo &info,
                                         const std::optional<QString> &fileExtension) const
{
    const QString extension = settledExtension(path, fileExtension);
    // The comparison is by exact case, so "M4B" takes the ordinary way below.
    if (extension == QLatin1String("m4p") || extension == QLatin1String("m4b")) {
        const std::optional<QVSongFileBackend::ItemAttributes> attributes = m_backend->itemAttributes(path);
        if (!attributes) {
            qCWarning(lcVelmora).noquote()
                << QStringLiteral("Song file at path %1 kMDItemAudioBitRate and kMDItemDurationSeconds error").arg(path);
            // Here the record keeps its old numbers, while attributes that exist but lack a value
            // set that number to 0.
            return;
        }
        // The attribute is in bits per second; the record holds kbit/s for every file.
        info.bitRate = kbitPerSecond(attributes->audioBitRate.value_or(0));
        info.duration = wholeDuration(attributes->durationSeconds.value_or(0));
        return;
    }
    const std::optional<QVSongFileBackend::AudioProperties> properties =
        m_backend->audioFileProperties(path, hintForFileExtension(extension));
    // The bit rate is the condition for both numbers: without it a reported duration is not taken
    // over either.
    if (!properties || !properties->bitRate)
        return;
    // Whole-number division drops the remainder: 127999 gives 127.
    info.bitRate = *properties->bitRate / 1000;
    if (properties->estimatedDuration)
        info.duration = wholeDuration(*properties->estimatedDuration);
}
