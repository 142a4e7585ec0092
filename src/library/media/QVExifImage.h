#pragma once

#include "library/media/QVEXIFStruct.h"

#include <QString>

#include <optional>

// Reads a picture's properties (pixel size as displayed, orientation, capture
// date, camera, place) with Exiv2, and its pixel size from the image header
// with QImageReader where Exiv2 gives none. Image files are outside input:
// nothing they hold makes the reader throw or crash. Keeps no state: any thread.
class QVExifImage
{
public:
    // The camera text: 0 make and model, 1 model only, 2 make only, other none.
    enum CameraOption : quint16 { CameraMakeAndModel = 0, CameraModel = 1, CameraMake = 2 };

    static QVExifImage *sharedControl();

    // Nothing when the file is not a readable image. The capture date is the
    // camera's wall-clock time: read in the zone of its recorded offset
    // ("OffsetTimeOriginal") when there is one, else in the local zone.
    std::optional<QVEXIFStruct> exifInfoWithURL(const QString &path, quint16 options) const;

private:
    QVExifImage();
};
