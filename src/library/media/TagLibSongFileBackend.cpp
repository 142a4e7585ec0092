#include "library/media/TagLibSongFileBackend.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/files/UserFileAccess.h"

#include <QFile>

#include <taglib/fileref.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <exception>

namespace {

QString qText(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

// TagLib opens any file with an MPEG extension, frames or not: audio is a
// file whose stream TagLib could measure.
bool isAudio(const TagLib::FileRef &ref)
{
    if (ref.isNull())
        return false;
    const TagLib::AudioProperties *properties = ref.audioProperties();
    return properties && (properties->sampleRate() > 0 || properties->lengthInMilliseconds() > 0);
}

// A file TagLib opened and found valid, or nothing. TagLib parses whatever
// the file holds; it reports errors by validity, but allocation can still
// throw, and no exception may leave the reader.
template<typename Result, typename Read>
std::optional<Result> withFile(const QString &path, Read read)
{
    // Only regular files: opening a FIFO named ".mp3" would wait for a writer for ever.
    if (!platform::isRegularFileAtPath(path))
        return std::nullopt;
    try {
        const QByteArray name = platform::bytesOfPath(path);
        // Read-only: given a name, TagLib opens the file for writing
        // whenever it may, and each close then reads as a change to the
        // folder's watchers, ours, backups and sync clients.
        TagLib::FileStream stream(name.constData(), true);
        if (!stream.isOpen())
            return std::nullopt;
        TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
        if (!isAudio(ref))
            return std::nullopt;
        return read(ref);
    } catch (const std::exception &e) {
        qCWarning(lcVelmora) << "Song file at path" << path << "could not be read:" << e.what();
    } catch (...) {
        qCWarning(lcVelmora) << "Song file at path" << path << "could not be read";
    }
    return std::nullopt;
}

} // namespace

std::optional<QVSongFileBackend::Tags> TagLibSongFileBackend::audioFileTags(const QString &path) const
{
    return withFile<Tags>(path, [](TagLib::FileRef &ref) -> std::optional<Tags> {
        Tags tags;
        if (const TagLib::Tag *tag = ref.tag()) {
            tags.title = qText(tag->title());
            tags.artist = qText(tag->artist());
            tags.album = qText(tag->album());
            tags.genre = qText(tag->genre());
        }
        // The date as stored ("DATE" of every tag format), read as the other
        // date texts are, rather than TagLib's own number.
        const TagLib::PropertyMap properties = ref.file()->properties();
        const auto date = properties.find("DATE");
        if (date != properties.end() && !date->second.isEmpty())
            tags.year = qText(date->second.front());
        return tags;
    });
}

std::optional<QVSongFileBackend::AudioProperties> TagLibSongFileBackend::audioFileProperties(const QString &path,
                                                                                             quint32 hint) const
{
    Q_UNUSED(hint)
    return withFile<AudioProperties>(path, [](TagLib::FileRef &ref) -> std::optional<AudioProperties> {
        const TagLib::AudioProperties *properties = ref.audioProperties();
        if (!properties)
            return std::nullopt;
        AudioProperties result;
        // TagLib answers whole kbit/s; the layer speaks bits per second.
        const int kbps = properties->bitrate();
        result.bitRate = kbps <= 0 ? 0u : quint32(std::min<qint64>(qint64(kbps) * 1000, 0xFFFFFFFF));
        result.estimatedDuration = properties->lengthInMilliseconds() / 1000.0;
        return result;
    });
}

std::optional<QVSongFileBackend::ItemAttributes> TagLibSongFileBackend::itemAttributes(const QString &path) const
{
    return withFile<ItemAttributes>(path, [](TagLib::FileRef &ref) -> std::optional<ItemAttributes> {
        const TagLib::AudioProperties *properties = ref.audioProperties();
        if (!properties)
            return std::nullopt;
        ItemAttributes result;
        result.durationSeconds = properties->lengthInMilliseconds() / 1000.0;
        result.audioBitRate = properties->bitrate() * 1000.0;
        return result;
    });
}
