// The pictures the program ships: every name the sources ask for resolves, in
// the light and the dark appearance; every PNG is compiled in; a missing
// picture shows as a placeholder and is told once.
#include "TestEnv.h"

#include "library/interface/QVImageCatalog.h"
#include "library/libraries/QVBRPhotosSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The tests read the source tree while they run, so the tree has to exist at this path on the
// machine that runs them. The macro must expand to a plain string literal, because QStringLiteral
// prefixes it at compile time.
const QString kSourceDir = QStringLiteral(VELMORA_SOURCE_DIR);

// A file that cannot be opened gives a null string, so a moved or renamed source shows up as a
// failed check in the caller rather than an error here.
QString readSource(const QString &relative)
{
    QFile file(kSourceDir + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each image the sources ask for, with the file that names it.
struct AskedImage
{
    const char *name;
    const char *file;
};
// One row for each pair of name and file, so a name may come back with another file, as info_14
// does. A row has to be changed together with the source it points to, since the first test looks
// the name up there.
const AskedImage kAskedImages[] = {
    {"show_dupes", "src/app/content/QVContentPresentation.cpp"},
    {"info_40", "src/app/settings/QVSettingsCntrl.cpp"},
    {"criteria", "src/app/settings/QVSettingsCntrl.cpp"},
    {"limitation", "src/app/settings/QVSettingsCntrl.cpp"},
    {"menu_bar", "src/app/welcome/QVWelcomeCntrl.cpp"},
    {"info_14", "src/app/welcome/QVWelcomeCntrl.cpp"},
    {"detach", "src/app/welcome/QVWelcomeCntrl.cpp"},
    {"source_switch_off", "src/sources/list/QVSourceTableCellView.cpp"},
    {"source_switch_on", "src/sources/list/QVSourceTableCellView.cpp"},
    {"itunes_music_playlist", "src/library/libraries/QVBRiTunesSupport.cpp"},
    {"playlist_10", "src/library/libraries/QVBRiTunesSupport.cpp"},
    {"smartplaylist_10", "src/library/libraries/QVBRiTunesSupport.cpp"},
    {"SidebarPhotos.icns", "src/library/libraries/QVBRPhotosSupport.cpp"},
    {"SidebarAlbum.icns", "src/library/libraries/QVBRPhotosSupport.cpp"},
    {"checkmark_header", "src/results/list/QVResultListModel.cpp"},
    {"plus_16", "src/app/settings/QVExcludeTableCellView.cpp"},
    {"minus_16", "src/app/settings/QVExcludeTableCellView.cpp"},
    {"info_14", "src/app/settings/QVSettingsPaneCntrl.cpp"},
    {"info_14", "src/app/content/QVContentViewCntrl.cpp"},
    {"info_14", "src/sources/list/QVFirstViewCntrl.cpp"},
};

// The picture a name asks for: the Photos reader names its pictures by the
// file of the application's resources, and answers our own drawing of it.
QString pictureOf(const QString &name)
{
    return name.endsWith(QLatin1String(".icns")) ? QVBRPhotosSupport::sharedControl()->imageNamed(name) : name;
}

// Button text is left out of the roles set here, so a test that depends on that colour has to set
// it itself.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    return dark;
}

class ImageCatalogTest : public testing::Test
{
protected:
    // The palette and the added images belong to the whole process, so both are put back after
    // each test, even one that an ASSERT ended early. Otherwise a dark palette or a replaced
    // info_40 would leak into the next test.
    void TearDown() override
    {
        QApplication::setPalette(m_light);
        QVImageCatalog::removeAllAddedImages();
    }
    void goDark() { QApplication::setPalette(darkPalette()); }

    // Read while the fixture is being constructed, before the test body can call goDark, so it
    // holds the palette that TearDown has to restore.
    QPalette m_light = QApplication::palette();
};

// Checks the list in both directions: each row must still be named in its file and resolve to a
// picture, and each literal name found in a catalog call must be on the list.
TEST_F(ImageCatalogTest, EveryImageTheSourcesAskForResolvesInBothAppearances)
{
    QSet<QString> listed;
    for (const AskedImage &asked : kAskedImages) {
        const QString name = QString::fromLatin1(asked.name);
        listed.insert(name);
        SCOPED_TRACE(asked.name);
        // The quotes are part of the search, so a longer name cannot stand in for a shorter one:
        // "info_1" would not be found in "info_14".
        EXPECT_TRUE(readSource(QString::fromLatin1(asked.file)).contains(QLatin1Char('"') + name + QLatin1Char('"')))
            << "no longer named in " << asked.file << ": update the list";
        // The source is searched for the name as written, but the catalog is asked for the
        // translated one, since an .icns name first goes through the Photos reader.
        EXPECT_FALSE(QVImageCatalog::imageNamed(pictureOf(name)).isNull()) << "light";
    }
    goDark();
    for (const AskedImage &asked : kAskedImages) {
        SCOPED_TRACE(asked.name);
        const QString picture = pictureOf(QString::fromLatin1(asked.name));
        EXPECT_FALSE(QVImageCatalog::imageNamed(picture).isNull()) << "dark";
    }

    // A literal name given to the catalog anywhere in the sources is on the list.
    const QRegularExpression call(QString::fromLatin1(
        R"re((?:imageNamed|imageOrPlaceholderNamed|imageExists|templateIconNamed)\(\s*QStringLiteral\("([^"]+)"\))re"));
    int calls = 0;
    QDirIterator it(kSourceDir + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        // Only a name written as a QStringLiteral directly inside the call is captured:
        // imageNamed(QStringLiteral("info_14")) gives info_14. A name passed in a variable is not
        // seen, which is why the table is kept by hand.
        for (auto match = call.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured(1);
            ++calls;
            EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " in " << path.toStdString();
        }
    }
    EXPECT_GT(calls, 0) << "the scan found no call at all: the pattern is out of date";
}

TEST_F(ImageCatalogTest, EveryPictureInTheResourcesIsCompiledIn)
{
    const QString qrc = readSource(QStringLiteral("resources/images.qrc"));
    // Stops here when the resource list could not be read, instead of reporting each picture as
    // absent from it.
    ASSERT_FALSE(qrc.isEmpty());
    int pictures = 0;
    for (const char *folder : {"resources/images", "resources/icons"}) {
        // The pattern also matches the @2x files, so the double-scale renderings must be listed
        // and compiled in too.
        QDirIterator it(kSourceDir + QLatin1Char('/') + QString::fromLatin1(folder), {QStringLiteral("*.png")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Both the entries of the list and the resource paths are relative to the resources
            // folder: resources/images/a.png becomes images/a.png, listed under that name and
            // loaded as :/images/a.png.
            const QString relative = QDir(kSourceDir + QStringLiteral("/resources")).relativeFilePath(it.next());
            SCOPED_TRACE(relative.toStdString());
            EXPECT_TRUE(qrc.contains(QStringLiteral("<file>") + relative + QStringLiteral("</file>")));
            EXPECT_FALSE(QImage(QStringLiteral(":/") + relative).isNull());
            ++pictures;
        }
    }
    // A lower bound, so that a wrong folder, where the loop would find nothing to check, does not
    // pass.
    EXPECT_GT(pictures, 20);
    // Every drawing has its rendering, at both scales.
    QDirIterator svgs(kSourceDir + QStringLiteral("/resources/images"), {QStringLiteral("*.svg")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (svgs.hasNext()) {
        const QString svg = svgs.next();
        const QString base = svg.left(svg.size() - 4);
        EXPECT_TRUE(QFile::exists(base + QStringLiteral(".png"))) << svg.toStdString();
        EXPECT_TRUE(QFile::exists(base + QStringLiteral("@2x.png"))) << svg.toStdString();
    }
}

TEST_F(ImageCatalogTest, TheDarkAppearanceTakesTheDarkCopyWhereThereIsOne)
{
    // The light pictures are taken as images before the palette changes, to have something to
    // compare the dark ones with.
    const QImage lightInfo = QVImageCatalog::imageNamed(QStringLiteral("info_40")).toImage();
    const QImage lightTemplate = QVImageCatalog::imageNamed(QStringLiteral("menu_bar")).toImage();
    goDark();
    const QImage darkInfo = QVImageCatalog::imageNamed(QStringLiteral("info_40")).toImage();
    ASSERT_FALSE(darkInfo.isNull());
    EXPECT_EQ(darkInfo.size(), lightInfo.size());
    EXPECT_NE(darkInfo, lightInfo);
    // The dark copy's ink is lighter: the circle's left edge.
    EXPECT_GT(qGray(darkInfo.pixel(5, 20)), qGray(lightInfo.pixel(5, 20)) + 60);
    EXPECT_EQ(QVImageCatalog::imageNamed(QStringLiteral("menu_bar")).toImage(), lightTemplate)
        << "a template image has no copy: it is tinted where it is used";
    // An image added at run time wins in either appearance.
    QPixmap added(4, 4);
    added.fill(Qt::red);
    // The added picture is 4 by 4, so its size alone tells it from the shipped one. The dark
    // palette is still set here, so it has to win over the dark copy.
    QVImageCatalog::setImage(QStringLiteral("info_40"), added);
    EXPECT_EQ(QVImageCatalog::imageNamed(QStringLiteral("info_40")).size(), QSize(4, 4));
}

TEST_F(ImageCatalogTest, AMissingImageIsAVisiblePlaceholderToldOnce)
{
    const QString name = QStringLiteral("no_such_picture");
    EXPECT_TRUE(QVImageCatalog::imageNamed(name).isNull());
    const QImage first = QVImageCatalog::imageOrPlaceholderNamed(name, QSize(16, 16)).toImage();
    // Asking again in another size shows that the placeholder is made for the size wanted, and
    // gives the report a second chance to be repeated, which the count below rules out.
    const QImage second = QVImageCatalog::imageOrPlaceholderNamed(name, QSize(24, 24)).toImage();
    ASSERT_EQ(first.size(), QSize(16, 16));
    EXPECT_EQ(second.size(), QSize(24, 24));
    int outline = 0;
    // Counts the pixels of the top row that are not fully transparent. At least 6 of the 16 are
    // asked for, so the outline may have gaps.
    for (int x = 0; x < first.width(); ++x)
        outline += first.pixelColor(x, 0).alpha() > 0;
    EXPECT_GE(outline, 6) << "its outline shows";
    EXPECT_EQ(first.pixelColor(8, 8).alpha(), 0) << "and nothing inside it";
    EXPECT_EQ(QVImageCatalog::missingImageNames().count(name), 1);
    // An image that exists is itself, and not reported.
    EXPECT_EQ(QVImageCatalog::imageOrPlaceholderNamed(QStringLiteral("show_dupes"), QSize(16, 16)).toImage(),
              QVImageCatalog::imageNamed(QStringLiteral("show_dupes")).toImage());
    EXPECT_FALSE(QVImageCatalog::missingImageNames().contains(QStringLiteral("show_dupes")));
    // An empty size gives a null picture.
    EXPECT_TRUE(QVImageCatalog::placeholderImage(QSize()).isNull());
}

// A template icon is drawn in the palette's button-text colour of the
// moment: the same icon follows a change of appearance.
TEST_F(ImageCatalogTest, ATemplateIconTakesTheInkOfTheAppearanceWhenDrawn)
{
    // The icon is made once, under the light palette, and kept through the change below, so the
    // right dark colour can only come from reading the palette at drawing time.
    const QIcon icon = QVImageCatalog::templateIconNamed(QStringLiteral("info_14"));
    ASSERT_FALSE(icon.isNull());
    // The colour of the most opaque pixel, as "#rrggbb" (exact to the rounding
    // of premultiplied alpha).
    auto inkOf = [&icon](QIcon::Mode mode) {
        const QImage image = icon.pixmap(QSize(14, 14), mode).toImage();
        // A default QColor is invalid, so the first pixel is taken whatever it is. After that only
        // a higher alpha replaces it.
        QColor ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!ink.isValid() || image.pixelColor(x, y).alpha() > ink.alpha())
                    ink = image.pixelColor(x, y);
        EXPECT_GT(ink.alpha(), 200) << "the shape is drawn";
        return ink;
    };
    // Premultiplied storage rounds each channel. With alpha 201, a red of 230 is stored as 181 and
    // read back as about 229.6, so a small difference per channel is allowed.
    auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
               && std::abs(a.blue() - b.blue()) <= 3;
    };
    const QPalette light = QApplication::palette();
    EXPECT_TRUE(near(inkOf(QIcon::Normal), light.color(QPalette::ButtonText)));
    EXPECT_TRUE(near(inkOf(QIcon::Disabled), light.color(QPalette::Disabled, QPalette::ButtonText)));
    QPalette dark = darkPalette();
    // Three different channel values, so that swapped channels or a plain grey would not go
    // unnoticed if they were further off than the tolerance.
    dark.setColor(QPalette::ButtonText, QColor(230, 231, 232));
    QApplication::setPalette(dark);
    EXPECT_TRUE(near(inkOf(QIcon::Normal), QColor(230, 231, 232))) << inkOf(QIcon::Normal).name().toStdString();

    // Unlike the placeholder call, a missing template gives a null icon, but the name is still
    // recorded as missing.
    EXPECT_TRUE(QVImageCatalog::templateIconNamed(QStringLiteral("no_such_template")).isNull());
    EXPECT_EQ(QVImageCatalog::missingImageNames().count(QStringLiteral("no_such_template")), 1);
}

TEST_F(ImageCatalogTest, TheApplicationIconComesInEverySizeOfTheTheme)
{
    const QIcon icon = QVImageCatalog::applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(side);
        // The size must be offered by the icon itself, since pixmap could also reach it by scaling
        // and the next check alone would not tell.
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        const QImage drawn = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(drawn.size(), QSize(side, side));
        EXPECT_EQ(drawn.pixelColor(side / 2, side / 2).alpha(), 255);
        const QImage image = QVImageCatalog::applicationIconImage(side);
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.pixelColor(side / 2, side / 2).alpha(), 255) << "drawn in the middle";
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corners";
    }
    // Another side is scaled from the next larger drawing; a disabled one fades.
    EXPECT_EQ(icon.pixmap(QSize(40, 40)).size(), QSize(40, 40));
    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    ASSERT_EQ(disabled.size(), QSize(32, 32));
    // The same spot is fully opaque in the normal icon, alpha 255 in the loop above, so a value
    // under 200 shows the fading.
    EXPECT_LT(disabled.pixelColor(16, 16).alpha(), 200);
    EXPECT_EQ(QVImageCatalog::applicationIconImage(40).size(), QSize(40, 40));
    // A side beyond the largest one in the loop still gives exactly the size asked for, while a
    // side of 0 gives a null image.
    EXPECT_EQ(QVImageCatalog::applicationIconImage(1024).size(), QSize(1024, 1024));
    EXPECT_TRUE(QVImageCatalog::applicationIconImage(0).isNull());
}

} // namespace
