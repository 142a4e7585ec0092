/*
 * Builds small media files in memory or on disk for the tests. The stream functions put together
 * audio files byte by byte, with headers that state a format and length and filler in place of
 * real sound; writeSong stores such bytes and then tags them through TagLib. Pictures come from
 * QImage or are laid out by hand as TIFF and HEIF. EXIF values take two ways: writeExif adds them
 * to an existing file, while exifBlock encodes them for writeHeif to embed.
 */
#include "MediaFixtures.h"

#include "platform/PathBytes.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <exiv2/exiv2.hpp>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <exception>

namespace mediafixtures {

namespace {

// An unsigned number of sizeof(T) bytes, big- or little-endian.
template<typename T>
void appendBE(QByteArray &out, T v)
{
    char b[sizeof(T)];
    qToBigEndian(v, b);
    out.append(b, sizeof(T));
}

template<typename T>
void appendLE(QByteArray &out, T v)
{
    char b[sizeof(T)];
    qToLittleEndian(v, b);
    out.append(b, sizeof(T));
}

// The wrappers fix the width. With the templates alone a plain literal such as 0 would be an int
// and write four bytes even where the format wants two.
void appendBE32(QByteArray &out, quint32 v)
{
    appendBE(out, v);
}
void appendBE16(QByteArray &out, quint16 v)
{
    appendBE(out, v);
}
void appendLE32(QByteArray &out, quint32 v)
{
    appendLE(out, v);
}
void appendLE16(QByteArray &out, quint16 v)
{
    appendLE(out, v);
}
void appendLE64(QByteArray &out, quint64 v)
{
    appendLE(out, v);
}

// An ISO base media box: size, type, payload.
QByteArray box(const char *type, const QByteArray &payload)
{
    QByteArray out;
    // The size counts its own four bytes and the four of the type, so a payload of 4 bytes gives
    // 12.
    appendBE32(out, quint32(8 + payload.size()));
    out.append(type, 4);
    out.append(payload);
    return out;
}

QByteArray fullBox(const char *type, quint8 version, const QByteArray &payload)
{
    QByteArray body;
    // A full box starts with one version byte and three bytes of flags, which are left at 0.
    appendBE32(body, quint32(version) << 24);
    body.append(payload);
    return box(type, body);
}

// The CRC of Ogg pages: polynomial 0x04C11DB7, not reflected, starting at 0.
quint32 oggCrc(const QByteArray &page)
{
    quint32 crc = 0;
    for (char c : page) {
        // Each byte enters at the top of the register, since this CRC works from the highest bit
        // down.
        crc ^= quint32(quint8(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

QByteArray oggPage(quint8 flags, quint64 granule, quint32 sequence, const QList<QByteArray> &packets)
{
    QByteArray lacing;
    QByteArray body;
    for (const QByteArray &packet : packets) {
        qsizetype left = packet.size();
        // A packet's length is a run of 255s closed by a smaller value: 3000 bytes give eleven
        // 255s and 195. A packet of exactly 510 bytes needs 255, 255, 0, as without the closing 0
        // it would run on into the next page.
        while (left >= 255) {
            lacing.append(char(255));
            left -= 255;
        }
        lacing.append(char(left));
        body.append(packet);
    }
    QByteArray page("OggS", 4);
    page.append(char(0));
    page.append(char(flags));
    appendLE64(page, granule);
    appendLE32(page, 0x5645u); // serial
    appendLE32(page, sequence);
    appendLE32(page, 0); // CRC, filled below
    // The segment count is a single byte, so the packets of one page may need at most 255 lacing
    // values.
    page.append(char(lacing.size()));
    page.append(lacing);
    page.append(body);
    // The sum is taken while its own field is still zero, as Ogg requires, and then stored at byte
    // 22: after 4 of signature, 2 of version and flags, 8 of granule, 4 of serial and 4 of
    // sequence.
    const quint32 crc = oggCrc(page);
    qToLittleEndian(crc, page.data() + 22);
    return page;
}

// "srational:" in front of a value stores it as signed rationals instead of
// the tag's own type.
void setValue(Exiv2::ExifData &exif, const std::string &key, const std::string &value)
{
    const std::string signedPrefix = "srational:";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (value.rfind(signedPrefix, 0) == 0) {
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::signedRational);
        v->read(value.substr(signedPrefix.size()));
        // add() stores a copy and appends it even if the key is already there; the assignment
        // below replaces the value instead.
        exif.add(Exiv2::ExifKey(key), v.get());
    } else {
        exif[key] = value;
    }
}

} // namespace

QByteArray mpegStream()
{
    // FF FB: MPEG-1 Layer III without CRC; 10: 32 kbit/s, 44.1 kHz, no
    // padding; C4: mono, original. 144 * 32000 / 44100 = 104 bytes a frame.
    QByteArray frame(104, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x10);
    frame[3] = char(0xC4);
    // 500 frames of 1152 samples at 44.1 kHz last about 13 seconds and take 52,000 bytes.
    QByteArray stream;
    for (int i = 0; i < 500; ++i)
        stream.append(frame);
    return stream;
}

QByteArray flacStream()
{
    QByteArray out("fLaC", 4);
    // Stream info, the last metadata block (TagLib adds the comment block).
    out.append(char(0x80));
    out.append(char(0));
    out.append(char(0));
    // The length of the block: 4 bytes of block sizes, 6 of frame sizes, 8 of packed fields and 16
    // of MD5.
    out.append(char(34));
    appendBE16(out, 4096);           // min block size
    appendBE16(out, 4096);           // max block size
    out.append(QByteArray(6, '\0')); // min, max frame size: unknown
    // 20 bits rate 44100, 3 bits channels-1 (1), 5 bits bits-1 (15), 36 bits samples.
    const quint64 samples = 441000;
    // The four fields fill 64 bits: samples from bit 0, bits per sample from 36, channels from 41
    // and rate from 44. 441,000 samples at 44,100 a second are ten seconds.
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | samples;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((packed >> shift) & 0xFF));
    out.append(QByteArray(16, '\0')); // MD5 unknown
    // Starts with a frame sync code and is zeros from there on. 12,500 bytes over ten seconds come
    // to 10 kbit/s.
    QByteArray audio(12500, '\0');
    audio[0] = char(0xFF);
    audio[1] = char(0xF8);
    out.append(audio);
    return out;
}

QByteArray oggVorbisStream()
{
    QByteArray id;
    id.append(char(1));
    id.append("vorbis", 6);
    appendLE32(id, 0);     // version
    id.append(char(2));    // channels
    appendLE32(id, 44100); // rate
    appendLE32(id, 0);     // maximum bit rate
    appendLE32(id, 96000); // nominal bit rate
    appendLE32(id, 0);     // minimum bit rate
    // Each half of the byte is a power of two: 8 gives 256 and 11 gives 2048.
    id.append(char(0xB8)); // block sizes 256 and 2048
    id.append(char(1));    // framing
    QByteArray comment;
    comment.append(char(3));
    comment.append("vorbis", 6);
    // The length of the vendor string that follows; the two have to change together. The 0 after
    // it is the number of comments.
    appendLE32(comment, 6);
    comment.append("velmor", 6);
    appendLE32(comment, 0);
    comment.append(char(1));
    QByteArray setup;
    setup.append(char(5));
    setup.append("vorbis", 6);
    // Filler with the right packet header but no usable codebooks: enough for reading tags, not
    // for decoding.
    setup.append(QByteArray(40, '\x11'));
    const QByteArray audio(3000, '\x22');
    // Vorbis wants the identification packet alone on the first page, flagged 0x02. The last page
    // is flagged 0x04, and its granule of 441000 samples sets the length at ten seconds.
    return oggPage(0x02, 0, 0, {id}) + oggPage(0x00, 0, 1, {comment, setup}) + oggPage(0x04, 441000, 2, {audio});
}

QByteArray mp4AudioStream()
{
    QByteArray ftyp("M4A ", 4);
    appendBE32(ftyp, 0);
    ftyp.append("M4A mp42isom", 12);

    QByteArray mvhd;
    appendBE32(mvhd, 0);     // creation
    appendBE32(mvhd, 0);     // modification
    appendBE32(mvhd, 1000);  // time scale
    appendBE32(mvhd, 10000); // duration
    appendBE32(mvhd, 0x00010000);
    appendBE16(mvhd, 0x0100);
    mvhd.append(QByteArray(10, '\0'));
    // The identity matrix. Its last entry has 30 fraction bits where the first two on the diagonal
    // have 16, so 0x40000000 is 1.0 as well.
    const quint32 matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (quint32 m : matrix)
        appendBE32(mvhd, m);
    mvhd.append(QByteArray(24, '\0'));
    appendBE32(mvhd, 2); // next track

    QByteArray mdhd;
    appendBE32(mdhd, 0);
    appendBE32(mdhd, 0);
    appendBE32(mdhd, 44100);      // time scale
    // The track has a time scale of its own, the sample rate; both headers have to state the same
    // ten seconds.
    appendBE32(mdhd, 44100 * 10); // duration
    // Three letters of five bits each, counted from a = 1: 21, 14 and 4.
    appendBE16(mdhd, 0x55C4);     // language "und"
    appendBE16(mdhd, 0);

    QByteArray hdlr;
    appendBE32(hdlr, 0);
    hdlr.append("soun", 4);
    hdlr.append(QByteArray(12, '\0'));
    hdlr.append("Sound", 6);

    // Elementary stream descriptor: ES (3), decoder config (4) with the
    // average bit rate, decoder specific info (5), SL config (6).
    QByteArray decoderConfig;
    decoderConfig.append(char(0x40)); // MPEG-4 audio
    decoderConfig.append(char(0x15)); // audio stream
    decoderConfig.append(QByteArray(3, '\0'));
    // TagLib reads round((average + 500) / 1000): 127,600 bit/s give 128 kbit/s.
    appendBE32(decoderConfig, 128000); // maximum
    appendBE32(decoderConfig, 127600); // average
    decoderConfig.append("\x05\x02\x12\x10", 4);
    QByteArray es;
    appendBE16(es, 1);
    es.append(char(0));
    es.append(char(0x04));
    // Descriptor lengths are written as one byte, which works up to 127. Here the decoder config
    // has 17 bytes and the whole ES descriptor 25.
    es.append(char(decoderConfig.size()));
    es.append(decoderConfig);
    es.append("\x06\x01\x02", 3);
    QByteArray esds;
    esds.append(char(0x03));
    esds.append(char(es.size()));
    esds.append(es);

    QByteArray mp4a(6, '\0');
    appendBE16(mp4a, 1); // data reference
    mp4a.append(QByteArray(8, '\0'));
    appendBE16(mp4a, 2);  // channels
    appendBE16(mp4a, 16); // sample size
    appendBE16(mp4a, 0);
    appendBE16(mp4a, 0);
    appendBE32(mp4a, quint32(44100) << 16); // rate, 16.16
    mp4a.append(fullBox("esds", 0, esds));

    QByteArray stsdBody;
    appendBE32(stsdBody, 1);
    stsdBody.append(box("mp4a", mp4a));
    const QByteArray stbl = box("stbl", fullBox("stsd", 0, stsdBody));
    const QByteArray minf = box("minf", stbl);
    const QByteArray mdia = box("mdia", fullBox("mdhd", 0, mdhd) + fullBox("hdlr", 0, hdlr) + minf);
    QByteArray tkhd(80, '\0');
    // Creation and modification times take the first eight bytes and the track number the next
    // four, so byte 11 is its lowest byte.
    tkhd[11] = 1; // track 1
    const QByteArray trak = box("trak", fullBox("tkhd", 0, tkhd) + mdia);
    const QByteArray moov = box("moov", fullBox("mvhd", 0, mvhd) + trak);
    return box("ftyp", ftyp) + moov + box("mdat", QByteArray(4000, '\x33'));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // An unreadable file and an empty one both give an empty array; callers cannot tell them apart
    // by the result.
    return file.readAll();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

bool writeSong(const QString &path, const QByteArray &data, const SongTags &tags)
{
    // The bare stream has to be on disk first, because TagLib opens and edits an existing file.
    if (!writeAll(path, data))
        return false;
    // Kept in a variable so that the pointer handed to TagLib stays valid while the file is
    // opened.
    const QByteArray name = platform::bytesOfPath(path);
    TagLib::FileRef ref(name.constData());
    if (ref.isNull() || !ref.tag())
        return false;
    TagLib::PropertyMap properties = ref.file()->properties();
    const auto set = [&](const char *key, const QString &value) {
        // An empty field is skipped, so the tag stays as it was instead of being stored as an
        // empty text.
        if (!value.isEmpty())
            properties.replace(key, TagLib::StringList(TagLib::String(value.toStdString(), TagLib::String::UTF8)));
    };
    set("TITLE", tags.title);
    set("ARTIST", tags.artist);
    set("ALBUM", tags.album);
    set("GENRE", tags.genre);
    set("DATE", tags.date);
    // This changes the tags in memory only; the file changes with save().
    ref.file()->setProperties(properties);
    return ref.save();
}

bool writeImage(const QString &path, QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    return image.save(path, format);
}

bool writeTiff(const QString &path, QSize size)
{
    // Little-endian TIFF: header, pixels, then one IFD of eight entries.
    const quint32 pixels = quint32(size.width() * size.height());
    QByteArray out("II", 2);
    appendLE16(out, 42);
    // TIFF directories start at an even offset, hence the padding: 40 x 30 pixels give 8 + 1200 =
    // 1208, while 3 x 3 give 8 + 9 + 1 = 18.
    const quint32 ifdOffset = 8 + pixels + (pixels % 2);
    appendLE32(out, ifdOffset);
    out.append(QByteArray(int(pixels), '\x80'));
    if (pixels % 2)
        out.append(char(0));
    struct Entry
    {
        quint16 tag, type;
        quint32 value;
    };
    // Tags must be in ascending order. Type 3 is a 16-bit and type 4 a 32-bit number; 273 points
    // to the pixels right behind the 8-byte header, and 279 is their size at one byte each.
    const Entry entries[] = {
        {256, 4, quint32(size.width())},
        {257, 4, quint32(size.height())},
        {258, 3, 8},
        {259, 3, 1},
        {262, 3, 1},
        {273, 4, 8},
        {278, 4, quint32(size.height())},
        {279, 4, pixels},
    };
    appendLE16(out, quint16(std::size(entries)));
    for (const Entry &e : entries) {
        appendLE16(out, e.tag);
        appendLE16(out, e.type);
        appendLE32(out, 1);
        // A 16-bit value fills the first half of the four-byte field, and the rest is padding.
        if (e.type == 3) {
            appendLE16(out, quint16(e.value));
            appendLE16(out, 0);
        } else {
            appendLE32(out, e.value);
        }
    }
    // The offset of the next directory; 0 ends the chain.
    appendLE32(out, 0);
    return writeAll(path, out);
}

bool writeHeif(const QString &path, QSize size, const QByteArray &tiffExif)
{
    QByteArray ftyp("heic", 4);
    appendBE32(ftyp, 0);
    ftyp.append("mif1heic", 8);
    QByteArray hdlr;
    appendBE32(hdlr, 0);
    hdlr.append("pict", 4);
    hdlr.append(QByteArray(13, '\0'));
    QByteArray pitm;
    appendBE16(pitm, 1);
    const auto infe = [](quint16 id, const char *type) {
        QByteArray body;
        appendBE16(body, id);
        appendBE16(body, 0);
        body.append(type, 4);
        body.append(char(0));
        return fullBox("infe", 2, body);
    };
    QByteArray iinf;
    appendBE16(iinf, 2);
    iinf.append(infe(1, "hvc1"));
    iinf.append(infe(2, "Exif"));
    QByteArray ispe;
    appendBE32(ispe, quint32(size.width()));
    appendBE32(ispe, quint32(size.height()));
    const QByteArray iprp = box("iprp", box("ipco", fullBox("ispe", 0, ispe)));
    // The Exif item: a 4-byte offset to the TIFF header, then "Exif\0\0" and the TIFF data.
    QByteArray exifItem;
    // Counted from the end of this field: the six bytes of "Exif\0\0" come before the TIFF header.
    appendBE32(exifItem, 6);
    exifItem.append("Exif\0\0", 6);
    exifItem.append(tiffExif);

    // iloc (version 0): offset size 4, length size 4, no base offset; the
    // offsets are known once the boxes before mdat are laid out.
    const auto iloc = [&](quint32 mdatData) {
        QByteArray body;
        body.append(char(0x44));
        body.append(char(0x00));
        appendBE16(body, 2);
        for (quint16 id : {quint16(1), quint16(2)}) {
            appendBE16(body, id);
            appendBE16(body, 0); // data reference
            appendBE16(body, 1); // extents
            // Item 1, the picture, is four bytes of filler at the start of the mdat payload; the
            // Exif item follows right behind it.
            appendBE32(body, id == 1 ? mdatData : mdatData + 4);
            appendBE32(body, id == 1 ? 4 : quint32(exifItem.size()));
        }
        return fullBox("iloc", 0, body);
    };
    const auto layout = [&](quint32 mdatData) {
        return box("ftyp", ftyp)
               + fullBox("meta", 0,
                         fullBox("hdlr", 0, hdlr) + fullBox("pitm", 0, pitm) + iloc(mdatData) + fullBox("iinf", 0, iinf)
                             + iprp);
    };
    // The first pass only measures. The offsets have a fixed width, so the second pass has the
    // same length, and the payload begins 8 bytes after it, behind the mdat header. A head of 300
    // bytes would put the picture at 308 and the Exif item at 312.
    const QByteArray head = layout(0);
    const QByteArray file = layout(quint32(head.size() + 8)) + box("mdat", QByteArray(4, '\0') + exifItem);
    return writeAll(path, file);
}

bool writeExif(const QString &path, const std::map<std::string, std::string> &values)
{
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(platform::bytesOfPath(path).toStdString());
        // Reads what the file already holds, so that the new values are added to it before
        // everything is written back.
        image->readMetadata();
        Exiv2::ExifData &exif = image->exifData();
        for (const auto &[key, value] : values)
            setValue(exif, key, value);
        image->writeMetadata();
        // Exiv2 reports errors by throwing. Turning them into a result lets a test fail with its
        // own message.
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QByteArray exifBlock(const std::map<std::string, std::string> &values)
{
    try {
        Exiv2::ExifData exif;
        for (const auto &[key, value] : values)
            setValue(exif, key, value);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        // The blob is bare TIFF data without the "Exif\0\0" in front, which writeHeif adds. It is
        // copied here because the blob ends with this scope.
        return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception &) {
        return QByteArray();
    }
}

} // namespace mediafixtures
