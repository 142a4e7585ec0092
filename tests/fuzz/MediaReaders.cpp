// Song and picture files come from anywhere. The input's first byte picks the
// file's extension (each reader chooses its parser by it, or by the content),
// the rest is the file; both readers read it. Neither may crash or throw, and
// a picture's orientation is always 1 to 8.

#include "FuzzSupport.h"

#include "library/media/QVExifImage.h"
#include "library/media/QVSongTagCntrl.h"

#include <QFile>

#include <cmath>
#include <iterator>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const extensions[] = {"mp3", "flac", "ogg", "m4a", "m4b", "jpg", "png", "tif", "heic", "wav"};
    const QString path =
        fuzz::scratchFolder() + QStringLiteral("/input.") + QLatin1String(extensions[data[0] % std::size(extensions)]);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(fuzz::bytes(data + 1, size - 1));
    }
    if (const std::optional<QVEXIFStruct> image = QVExifImage::sharedControl()->exifInfoWithURL(path, 0)) {
        fuzz::check(image->orientation >= 1 && image->orientation <= 8, "orientation 1 to 8");
        fuzz::check(std::isfinite(image->latitude) && std::isfinite(image->longitude), "finite coordinates");
    }
    const std::optional<QVSongInfo> song = QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, true);
    fuzz::check(song.has_value(), "a record with isDuration");
    return 0;
}
