/*
 * Checks the file type tables of QVFilesUtilities and the decisions made from them. The first
 * tests pin the size, ends and odd entries of the lists, then the conversion of quoted
 * four-character text into 32-bit codes and of whole lists chosen by a member function pointer.
 * The later ones ask whether a type code or an extension marks an image, a sound or a font, also
 * from several threads at once. All calls on an object go through the shared one returned by fu().
 */
#include "library/QVFilesUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Takes an array of five, four characters and the terminating zero, so a literal of another length
// does not compile.
constexpr quint32 fourCC(const char (&c)[5])
{
    // The first character lands in the highest byte: "GIF " gives 0x47494620. The cast to quint8
    // comes first because a negative char would otherwise spread its sign over the upper bytes.
    return (quint32(quint8(c[0])) << 24) | (quint32(quint8(c[1])) << 16) | (quint32(quint8(c[2])) << 8)
           | quint32(quint8(c[3]));
}

QVFilesUtilities *fu()
{
    return QVFilesUtilities::sharedControl();
}

} // namespace

TEST(FileTypesTest, ListsAreKeptLiterally)
{
    // Counting the pieces between commas notices an entry lost or added anywhere in the list,
    // which the checks of single entries would miss.
    EXPECT_EQ(fu()->imagesTypes().split(QLatin1Char(',')).size(), 30);
    // Repeated entries belong to the list; removing duplicates would change this count and the
    // positions checked in the converted codes.
    EXPECT_EQ(fu()->imagesTypes().count(QStringLiteral("'GIF '")), 2);
    EXPECT_EQ(fu()->imagesTypes().count(QStringLiteral("'GIFf'")), 2);
    EXPECT_EQ(fu()->imagesExtensions().split(QLatin1Char(',')).size(), 63);
    EXPECT_TRUE(fu()->imagesExtensions().startsWith(QStringLiteral("PSD,psd,png,")));
    EXPECT_TRUE(fu()->imagesExtensions().endsWith(QStringLiteral(",IIQ,FFF,EIP,ARW")));
    EXPECT_EQ(fu()->documentExtensions(), QStringLiteral("doc,docx,pages,pdf,rtf,rtfd,txt,text,xMAP,in"));

    EXPECT_EQ(fu()->imagesContentCheckExtensions().size(), 18);
    EXPECT_EQ(fu()->imagesContentCheckExtensions().front(), QStringLiteral("gif"));
    EXPECT_EQ(fu()->imagesContentCheckExtensions().back(), QStringLiteral("ARW"));
    // Compared whole, so order and case count too: "mp3" and "MP3" are two entries.
    EXPECT_EQ(fu()->musicForTagCheckExtesnsions(),
              QStringList({"m4a", "m4p", "m4b", "adts", "aac", "aa", "mp4", "mp3", "MP3", "flac"}));
    EXPECT_EQ(fu()->moviesContentCheckExtensions().size(), 22);
    EXPECT_EQ(fu()->moviesContentCheckExtensions().front(), QStringLiteral("mpeg"));
    EXPECT_EQ(fu()->moviesContentCheckExtensions().back(), QStringLiteral("flv"));
    EXPECT_EQ(fu()->visibleSystemItems(), QStringList({"Library", "System", "System Folder"}));

    const QStringList invisible = fu()->invisibleSystemItems();
    EXPECT_EQ(invisible.size(), 32);
    // contains compares whole entries, so the names ending in a line feed or a question mark do
    // not count as the plain name, which must be absent.
    EXPECT_TRUE(invisible.contains(QStringLiteral(".Archived_Directories\n")));
    EXPECT_TRUE(invisible.contains(QStringLiteral(".HFS+ Private Directory Data\n")));
    EXPECT_TRUE(invisible.contains(QStringLiteral(".Archived_Directories?")));
    EXPECT_FALSE(invisible.contains(QStringLiteral(".Archived_Directories")));
    EXPECT_TRUE(invisible.contains(QStringLiteral(".Trashes")));
    EXPECT_TRUE(invisible.contains(QStringLiteral("Volumes")));
}

TEST(FileTypesTest, QuotedFourCharacterCodes)
{
    const struct
    {
        // UTF-16 text, so that a case can hold a character beyond one byte. Cutting U+0100 down to
        // its low byte would give 0x47490046 for that case instead of the expected 0.
        const char16_t *text;
        // A valid text is exactly six characters, a single quote on either side of four; 0 is the
        // answer for anything else. The bytes FF, 01, 41 and 42 make 0xFF014142.
        quint32 code;
    } cases[] = {
        {u"'GIF '", 0x47494620},
        {u"'JPEG'", fourCC("JPEG")},
        {u"'8BIM'", fourCC("8BIM")},
        {u"'.SGI'", fourCC(".SGI")},
        {u"'\u00ff\u0001AB'", 0xFF014142}, // every byte value counts
        {u"GIF ", 0},                      // no quotes
        {u"'GIF'", 0},                     // three characters
        {u"'GIFFF'", 0},                   // five characters
        {u"'GIF \"", 0},                   // wrong closing quote
        {u"\"GIF \"", 0},                  // double quotes
        {u" 'GIF '", 0},                   // leading blank
        {u"'GI\u0100F'", 0},               // a character wider than a byte
        {u"", 0},
        {u"''", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QVFilesUtilities::typeCodeFromFileType(QString::fromUtf16(c.text)), c.code)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(FileTypesTest, FormattedListsFromTheirSelector)
{
    // Starts at a value no list here has, so the checks prove that the call sets the count, also
    // to 0 for a null selector.
    quint64 count = 99;
    const std::vector<quint32> codes = fu()->typesFormattedToCheckWithSelector(&QVFilesUtilities::imagesTypes, &count);
    ASSERT_EQ(count, 30u);
    ASSERT_EQ(codes.size(), 30u);
    EXPECT_EQ(codes.front(), 0x47494620u);
    EXPECT_EQ(codes[12], 0x47494620u); // 'GIF ' again
    EXPECT_EQ(codes.back(), fourCC("XBM "));
    // 0 is what unreadable text converts to, so none among the codes means that each entry was
    // understood.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0u), 0);

    count = 99;
    EXPECT_TRUE(fu()->typesFormattedToCheckWithSelector(nullptr, &count).empty());
    EXPECT_EQ(count, 0u);

    const QStringList images = fu()->extensionsFormattedToCheckWithSelector(&QVFilesUtilities::imagesExtensions);
    EXPECT_EQ(images.size(), 63);
    // This count respects case, so a "JPG" entry would not be included in it.
    EXPECT_EQ(images.count(QStringLiteral("jpg")), 1);
    EXPECT_EQ(fu()->extensionsFormattedToCheckWithSelector(&QVFilesUtilities::documentExtensions).size(), 10);
}

// Extensions are compared without regard to case (phones and cameras write
// "IMG_0001.HEIC", "SONG.MP3"); type codes stay exact.
TEST(FileTypesTest, KindOfAFileFromCodeAndExtension)
{
    const struct
    {
        // With 0 the extension alone decides. A matching code is enough by itself: "JPEG" with the
        // extension "txt" is still an image.
        quint32 type;
        const char *extension;
        // All three answers are checked for each row, so a row for a sound also shows that it is
        // neither image nor font.
        bool image, sound, font;
    } cases[] = {
        {0, "PSD", true, false, false},
        {0, "ARW", true, false, false},
        {0, "jpg", true, false, false},
        {0, "Jpg", true, false, false},  // no longer missed
        {0, "HEIC", true, false, false}, // IMG_0001.HEIC
        {0, "PNG", true, false, false},  // PHOTO.PNG
        {0, "TIF", true, false, false},
        {0, "eps", true, false, false},
        {0, "svg", false, false, false},
        {0, ".jpg", false, false, false}, // the extension comes without its dot
        {fourCC("JPEG"), "", true, false, false},
        {fourCC("JPEG"), "txt", true, false, false},
        {fourCC("jpeg"), "", false, false, false}, // codes are exact
        {0, "mp3", false, true, false},
        {0, "MP3", false, true, false}, // SONG.MP3
        {0, "Flac", false, true, false},
        {0, "AIF", false, true, false},
        {fourCC("MP3 "), "", false, true, false},
        {fourCC("MooV"), "", false, true, false}, // kept: movies show as songs with their duration
        {0, "mpg", false, true, false},
        {0, "ttf", false, false, true},
        {0, "OTF", false, false, true},
        {fourCC("FFIL"), "", false, false, true},
        {0, "", false, false, false},
        {0, "txt", false, false, false},
    };
    for (const auto &c : cases) {
        const QString extension = QString::fromLatin1(c.extension);
        EXPECT_EQ(fu()->isImage(c.type, extension), c.image) << c.extension << " " << c.type;
        EXPECT_EQ(fu()->isSound(c.type, extension), c.sound) << c.extension << " " << c.type;
        EXPECT_EQ(fu()->isFont(c.type, extension), c.font) << c.extension << " " << c.type;
    }
    // A null string, unlike the rows with "", which become empty but not null strings; both must
    // match nothing.
    EXPECT_FALSE(fu()->isImage(0, QString()));
    EXPECT_FALSE(fu()->isSound(0, QString()));
    EXPECT_FALSE(fu()->isFont(0, QString()));
}

TEST(FileTypesTest, FirstCallsFromSeveralThreadsAgree)
{
    // Threads only count their failures here, and the total is checked once after they are joined.
    // A round adds at most one, however many of its four answers are wrong.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&wrong] {
            for (int n = 0; n < 200; ++n) {
                // Extensions that must be accepted are mixed with one that must be refused, so a
                // list seen empty or half filled by some thread would show up as a wrong answer.
                if (!fu()->isImage(0, QStringLiteral("heic")) || fu()->isImage(0, QStringLiteral("mp3"))
                    || !fu()->isSound(0, QStringLiteral("wav")) || !fu()->isFont(0, QStringLiteral("ttf")))
                    ++wrong;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
