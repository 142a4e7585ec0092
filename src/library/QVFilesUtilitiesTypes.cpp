// File-type vocabulary: the lists of type codes and extensions that decide
// whether a file is an image, a song, a font or a document, and the names of
// system folders that are never accepted as sources.
#include "library/QVFilesUtilities.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace {

// The lists are kept exactly as the rest of the system and the stored criteria
// know them, duplicates and odd entries included.
const char kImagesTypes[] =
    "'GIF ','GIFf','8BIM','PNTG','qtif','JPEG','.SGI','TPIC','jp2 ','PNG ','SCRN','RSRC','GIF ','PCX ',"
    "'BMP ','BMPf','8BPS','mjp2','PICT','TIFF','PXR ','PNGf','GIFf','EPSF','JPX ','CRW ','CR2 ','NEF ',"
    "'DNG ','XBM '";

// The adjacent literals join into one string, so each line but the last must end in a comma:
// without it "mj2" and "pct" would fuse into "mj2pct". The text is split at commas with no
// trimming, so a space after a comma would become part of an extension.
const char kImagesExtensions[] =
    "PSD,psd,png,jpg,gif,pntg,qtif,qti,JPG,jpeg,jpe,sgi,tga,jp2,fpix,targa,rgb,pnt,mac,ico,pcx,bmp,mj2,"
    "pct,pict,pic,tif,tiff,pxr,jpx,fpx,FPX,EXR,exr,XBM,xbm,CRW,crw,CR2,cr2,NEF,nef,RAF,raf,ORF,orf,MRW,"
    "mrw,SRF,srf,DCR,dcr,DNG,dng,epsf,eps,icns,heif,heic,IIQ,FFF,EIP,ARW";

const char kDocumentExtensions[] = "doc,docx,pages,pdf,rtf,rtfd,txt,text,xMAP,in";

// "jpg" and "JPG" are separate entries because this list is handed out as written, without the
// case folding that isImage applies to its own extensions.
const char *const kImagesContentCheckExtensions[] = {"gif", "jpg", "JPG", "jpeg", "jpe", "jp2", "tif",  "tiff", "CRW",
                                                     "crw", "CR2", "cr2", "NEF",  "nef", "png", "heif", "heic", "ARW"};

const char *const kMusicForTagCheckExtensions[] = {"m4a", "m4p", "m4b", "adts", "aac",
                                                   "aa",  "mp4", "mp3", "MP3",  "flac"};

// "mp4" stands here and in kMusicForTagCheckExtensions as well, so the two lists overlap and
// membership in one doesn't rule out the other.
const char *const kMoviesContentCheckExtensions[] = {"mpeg", "avi", "mov", "mpg4", "m4v", "swf", "m1s", "m1a",
                                                     "m75",  "m2p", "m2s", "mpg",  "qtl", "vfw", "m2v", "3g2",
                                                     "m1v",  "mp4", "dv",  "3gp2", "wmv", "flv"};

// Two entries end in a line feed; the last has a literal question mark.
const char *const kInvisibleSystemItems[] = {"home",
                                             "net",
                                             "bin",
                                             "dev",
                                             "etc",
                                             "mach",
                                             "mach.sym",
                                             "mach_kernel.ctfsys",
                                             "mach_kernel",
                                             "sbin",
                                             "tmp",
                                             "usr",
                                             "var",
                                             ".Archived_Directories\n",
                                             ".fseventsd",
                                             ".HFS+ Private Directory Data\n",
                                             ".Metadata",
                                             ".Spotlight-V100",
                                             ".Trashes",
                                             ".vol",
                                             ".TemporaryItems",
                                             "cores",
                                             "Cleanup At Startup",
                                             "Desktop Folder",
                                             "Network",
                                             "Network Trash Folder",
                                             "private",
                                             "Temporary Items",
                                             "TheVolumeSettingsFolder",
                                             "Volumes",
                                             "automount",
                                             ".Archived_Directories?"};

const char *const kVisibleSystemItems[] = {"Library", "System", "System Folder"};

// The parameter takes exactly four characters and the closing NUL, so a literal of another length
// doesn't compile. Shorter codes are padded with spaces, as in "MP3 ".
constexpr quint32 code(const char (&c)[5])
{
    // The first character lands in the highest byte: "MP3 " gives 0x4D503320, the same order
    // typeCodeFromFileType produces. The cast to quint8 comes first because char may be signed,
    // and a byte above 0x7F would otherwise spread ones over the higher bytes.
    return (quint32(quint8(c[0])) << 24) | (quint32(quint8(c[1])) << 16) | (quint32(quint8(c[2])) << 8)
           | quint32(quint8(c[3]));
}

// 'MooV' and "mpg" make QuickTime and MPEG files song items: kept, since the
// song item is what shows their duration.
constexpr std::array<quint32, 25> kSoundTypes = {code(".WAV"), code("AIFC"), code("AIFF"), code("AUDB"), code("M4A "),
                                                 code("M4B "), code("M4P "), code("MP3 "), code("MP3!"), code("MP3U"),
                                                 code("MPEG"), code("MPG "), code("MPG2"), code("MPG3"), code("MooV"),
                                                 code("Mp3 "), code("PLAY"), code("PLS "), code("RMP "), code("Sd2f"),
                                                 code("WAVE"), code("mp3!"), code("mpg3"), code("mpg4"), code("sfil")};

// "AIF" and "AIFF" add nothing to the check in isSound, since lowerCaseSet folds them into "aif"
// and "aiff".
const char *const kSoundExtensions[] = {"aif", "aiff", "m3u", "pls", "rmp",  "mp3",  "mp2", "aifc",
                                        "wav", "wave", "mpg", "nvf", "cdda", "aa",   "m4a", "m4p",
                                        "m4b", "au",   "mid", "snd", "AIF",  "AIFF", "flac"};

// The array size must match the number of codes. A larger size would compile and fill the rest
// with zeros, and containsCode would then accept type 0 as a font. The same holds for kSoundTypes.
constexpr std::array<quint32, 3> kFontTypes = {code("FFIL"), code("LWFN"), code("tfil")};

const char *const kFontExtensions[] = {"ttf", "dfont", "otf"};

// N is deduced from the array, so entries can be added without keeping a count. Order, case,
// duplicates and trailing line feeds come through unchanged.
template<size_t N>
QStringList toList(const char *const (&entries)[N])
{
    QStringList list;
    list.reserve(qsizetype(N));
    for (const char *e : entries)
        list.append(QString::fromLatin1(e));
    return list;
}

// Extensions are matched in lower case, so one set serves "jpg", "JPG" and "Jpg".
QSet<QString> lowerCaseSet(const QStringList &extensions)
{
    QSet<QString> set;
    for (const QString &e : extensions)
        set.insert(e.toLower());
    return set;
}

template<size_t N>
QSet<QString> lowerCaseSet(const char *const (&entries)[N])
{
    return lowerCaseSet(toList(entries));
}

// A linear search that doesn't rely on the order of the table. Codes are compared as whole
// numbers, so case matters, which is why "MP3!" and "mp3!" are both listed.
template<size_t N>
bool containsCode(const std::array<quint32, N> &codes, quint32 type)
{
    return std::find(codes.begin(), codes.end(), type) != codes.end();
}

} // namespace

QString QVFilesUtilities::imagesTypes() const
{
    return QString::fromLatin1(kImagesTypes);
}

QString QVFilesUtilities::imagesExtensions() const
{
    return QString::fromLatin1(kImagesExtensions);
}

QString QVFilesUtilities::documentExtensions() const
{
    return QString::fromLatin1(kDocumentExtensions);
}

QStringList QVFilesUtilities::imagesContentCheckExtensions() const
{
    return toList(kImagesContentCheckExtensions);
}

QStringList QVFilesUtilities::musicForTagCheckExtesnsions() const
{
    return toList(kMusicForTagCheckExtensions);
}

QStringList QVFilesUtilities::moviesContentCheckExtensions() const
{
    return toList(kMoviesContentCheckExtensions);
}

QStringList QVFilesUtilities::invisibleSystemItems() const
{
    return toList(kInvisibleSystemItems);
}

QStringList QVFilesUtilities::visibleSystemItems() const
{
    return toList(kVisibleSystemItems);
}

// Turns a quoted code such as 'JPEG', quotes included, into its number, here 0x4A504547. Zero
// means the text is malformed.
quint32 QVFilesUtilities::typeCodeFromFileType(const QString &fileType)
{
    const QChar quote = QLatin1Char('\'');
    // The size is tested first, because front() and back() must not be called on an empty string.
    if (fileType.size() != 6 || fileType.front() != quote || fileType.back() != quote)
        return 0;
    quint32 result = 0;
    // Positions 1 to 4 lie between the quotes. For 'GIF ' the result grows from 0x47 to 0x4749,
    // 0x474946 and finally 0x47494620, with the padding space counted as a byte.
    for (qsizetype i = 1; i <= 4; ++i) {
        const char16_t c = fileType.at(i).unicode();
        if (c > 0xFF)
            return 0; // a code is four bytes; no wider character fits
        result = (result << 8) | quint32(c);
    }
    return result;
}

// Calls the list method that the selector points to and converts each piece in order, duplicates
// included: imagesTypes yields 30 codes, with 'GIF ' and 'GIFf' twice. A null selector gives an
// empty vector and a count of 0.
std::vector<quint32> QVFilesUtilities::typesFormattedToCheckWithSelector(TypeListSelector selector,
                                                                         quint64 *typesCount) const
{
    std::vector<quint32> codes;
    if (selector) {
        const QStringList pieces = (this->*selector)().split(QLatin1Char(','));
        codes.reserve(size_t(pieces.size()));
        // A malformed piece isn't dropped but stored as 0. Entries of kImagesTypes must therefore
        // stay well formed, or isImage would take a file of type 0 for an image.
        for (const QString &piece : pieces)
            codes.push_back(typeCodeFromFileType(piece));
    }
    // The count is optional; callers that need only the vector pass null.
    if (typesCount)
        *typesCount = codes.size();
    return codes;
}

QStringList QVFilesUtilities::extensionsFormattedToCheckWithSelector(TypeListSelector selector) const
{
    if (!selector)
        return QStringList();
    // Pieces keep their case and empty ones are kept too, so a doubled comma in the list would
    // yield an empty extension.
    return (this->*selector)().split(QLatin1Char(','));
}

// Either a known type code or a known extension is enough; the extension is consulted only when
// the code doesn't match. It must come without its dot, since ".jpg" is not in the set.
bool QVFilesUtilities::isImage(quint32 type, const QString &extension) const
{
    // Built once, on first use, also when first calls race on several threads.
    static const std::vector<quint32> codes = typesFormattedToCheckWithSelector(&QVFilesUtilities::imagesTypes);
    // The first caller's object supplies the list, and the set then serves every object. That
    // works because imagesExtensions returns a constant.
    static const QSet<QString> extensions =
        lowerCaseSet(extensionsFormattedToCheckWithSelector(&QVFilesUtilities::imagesExtensions));
    if (std::find(codes.begin(), codes.end(), type) != codes.end())
        return true;
    return !extension.isEmpty() && extensions.contains(extension.toLower());
}

// Works like isImage, but from the fixed tables rather than comma-separated text. With type 0 and
// extension "AIFF", the code search fails, the extension becomes "aiff" and the answer is true.
bool QVFilesUtilities::isSound(quint32 type, const QString &extension) const
{
    static const QSet<QString> extensions = lowerCaseSet(kSoundExtensions);
    if (containsCode(kSoundTypes, type))
        return true;
    return !extension.isEmpty() && extensions.contains(extension.toLower());
}

// The same two steps as isSound: an exact match of the code, then the extension in any case, so
// "TTF" passes as "ttf". With type 0 and an empty extension the answer is false.
bool QVFilesUtilities::isFont(quint32 type, const QString &extension) const
{
    static const QSet<QString> extensions = lowerCaseSet(kFontExtensions);
    if (containsCode(kFontTypes, type))
        return true;
    return !extension.isEmpty() && extensions.contains(extension.toLower());
}
