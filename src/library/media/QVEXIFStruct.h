#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What the duplicates list and the preview show about a picture. A new record
// has every number 0 and every text absent.
struct QVEXIFStruct
{
    double latitude = 0;      // decimal degrees, negative in the southern hemisphere
    double longitude = 0;     // decimal degrees, negative in the western hemisphere
    double dateTakenSecs = 0; // seconds since 1 January 2001 GMT, sub-seconds as fraction; 0: none
    std::optional<QString> latitudeRef;
    std::optional<QString> longitudeRef;
    std::optional<QString> camera;
    quint64 width = 0;      // as displayed
    quint64 height = 0;     // as displayed
    qint16 orientation = 0; // EXIF orientation, 1 to 8
    qint16 subSecs = 0;     // declared with the record; nothing sets it

    static QVEXIFStruct exifStruct() { return QVEXIFStruct(); }

    friend bool operator==(const QVEXIFStruct &, const QVEXIFStruct &) = default;
};
