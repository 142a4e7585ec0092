/*
 * Feeds stored search dictionaries to QVSearchCriteria and checks the record that parsing gives.
 * Small builders make the dictionaries, and parse() turns them into a record that the tests read
 * through its accessors. A flag key switches a criterion on, and a sub-dictionary beside it
 * refines it with an operator code and values. The tests cover defaults, single flags, custom
 * filters, the unique variant, damaged input and the minimum size. Most dictionaries pass through
 * same(), because without isSameSearch the parser sets the unique flags instead.
 */
#include "library/QVCriteriaKeys.h"
#include "library/QVFilesUtilities.h"
#include "library/QVSearchCriteria.h"

#include <QDateTime>
#include <QVariantHash>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

// Dictionaries below are written as they come back from a settings file: the
// fresh sub-dictionaries hold NO where a number, a text or a list belongs.

namespace {

using Flag = bool (QVSearchCriteria::*)() const;

// The one way from a dictionary to a record in most tests; the skip-size test calls
// initWithSearchDict itself.
QVSearchCriteria parse(const QVariantMap &dict)
{
    return QVSearchCriteria::initWithSearchDict(dict);
}

// A dictionary of the same-value kind, as every stored source carries it.
QVariantMap same(QVariantMap dict)
{
    // The map is taken by value, so the caller's copy keeps its state. insert() overwrites, which
    // means a dictionary that already has the key ends up with true too.
    dict.insert(QStringLiteral("isSameSearch"), true);
    return dict;
}

// A size sub-dictionary nobody has edited: false stands in the number fields as well, and the
// parser must read that as zero or not set.
QVariantMap freshSizeStruct()
{
    QVariantMap s;
    for (const char *k : {"isCustom", "sizeBetween", "size", "sizeScale", "whichItem", "limitWhichItem", "isLimitSize",
                          "limitSize", "limitSizeBetween", "limitScale"})
        s.insert(QString::fromLatin1(k), false);
    return s;
}

// Unlike the size one, this sub-dictionary carries real numbers from the start: content is
// compared and skipping is on, with a skip size of 0, which skips nothing by size.
QVariantMap freshContentStruct()
{
    return {{"isCompareContent", true}, {"isSkipSize", true}, {"skipWhichScale", qint64(0)}, {"skipSize", qint64(0)}};
}

// The dictionary of a new source. The flags are first written as false, so that they are present
// and off, and then size and content are switched on with their sub-dictionaries.
QVariantMap defaults()
{
    QVariantMap d;
    for (const char *k : {"isAlbum",       "isArtist",     "isCameraModel",
                          "isContent",     "isCreated",    "isDateTaken",
                          "isDuration",    "isEmptyFile",  "isExtension",
                          "isFolder",      "isGenre",      "isHasCustomIcon",
                          "isKind",        "isFinderTag",  "isLocationTaken",
                          "isLocked",      "isMail",       "isModified",
                          "isName",        "isOSType",     "isPackagesAsFolder",
                          "isPermissions", "isPixelsSize", "isSize",
                          "isSongName",    "isVisibility", "isYear"})
        d.insert(QString::fromLatin1(k), false);
    // Replaces the false from the loop; the same goes for isContent below. Moved above the loop,
    // both would be switched off again.
    d.insert("isSize", true);
    d.insert("sizeStruct", freshSizeStruct());
    d.insert("isContent", true);
    d.insert("contentStruct", freshContentStruct());
    return same(d);
}

// What the word "Images" stands for in an extension filter: image extensions followed by movie
// extensions. The order counts, as the tests compare whole lists.
QStringList imagesWord()
{
    const QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    return fu->imagesContentCheckExtensions() + fu->moviesContentCheckExtensions();
}

// The counterpart for the word "Songs": the music extensions first, then the same movie extensions
// as above.
QStringList songsWord()
{
    const QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    return fu->musicForTagCheckExtesnsions() + fu->moviesContentCheckExtensions();
}

// The summary of a record that tells two parses apart.
std::vector<bool> summary(const QVSearchCriteria &c)
{
    // A difference is noticed only through the accessors listed here. The values, such as sizes,
    // dates and lists, are not part of the summary, so two records with equal summaries may still
    // differ in them.
    const Flag flags[] = {&QVSearchCriteria::isName,           &QVSearchCriteria::isSize,
                          &QVSearchCriteria::isCustomSize,     &QVSearchCriteria::isType,
                          &QVSearchCriteria::isExtension,      &QVSearchCriteria::isKind,
                          &QVSearchCriteria::isDateModified,   &QVSearchCriteria::isDateCreated,
                          &QVSearchCriteria::isSongName,       &QVSearchCriteria::isArtist,
                          &QVSearchCriteria::isAlbum,          &QVSearchCriteria::isGenre,
                          &QVSearchCriteria::isYear,           &QVSearchCriteria::isDuration,
                          &QVSearchCriteria::isDateTaken,      &QVSearchCriteria::isLocationTaken,
                          &QVSearchCriteria::isPixelsSize,     &QVSearchCriteria::isCameraModel,
                          &QVSearchCriteria::isFolder,         &QVSearchCriteria::isPermissions,
                          &QVSearchCriteria::isSameSearch,     &QVSearchCriteria::isUniqueSearch,
                          &QVSearchCriteria::isCompareContent, &QVSearchCriteria::isOnlyContent,
                          &QVSearchCriteria::isExcludeFolder,  &QVSearchCriteria::isVisible,
                          &QVSearchCriteria::isInvisible,      &QVSearchCriteria::isHardLinkStandard,
                          &QVSearchCriteria::isEmptyFile,      &QVSearchCriteria::treatPackAsFolder,
                          &QVSearchCriteria::isHasCustomIcon,  &QVSearchCriteria::isLockedIs,
                          &QVSearchCriteria::isSongTags,       &QVSearchCriteria::isPhotoTag};
    std::vector<bool> out;
    // Calls each accessor through its member pointer. The position in the result is the position
    // in the list above, so two summaries can be compared element by element.
    for (Flag f : flags)
        out.push_back((c.*f)());
    return out;
}

} // namespace

TEST(SearchCriteriaTest, DefaultsOfANewSource)
{
    const QVSearchCriteria c = parse(defaults());
    EXPECT_TRUE(c.isSameSize());
    EXPECT_TRUE(c.isCompareContent());
    // Skipping is on but its size is 0. The flag and the value are read independently of each
    // other.
    EXPECT_TRUE(c.isSkipSize());
    EXPECT_EQ(c.skipSizeValue(), 0u);
    EXPECT_TRUE(c.isHardLinkStandard());
    EXPECT_TRUE(c.isVisible());
    EXPECT_TRUE(c.isExcludeFolder());
    // Size and content are both on and the answer is still yes: these two do not clear it, as the
    // flag table in the next test shows.
    EXPECT_TRUE(c.isOnlyContent());
    EXPECT_FALSE(c.isName());
    EXPECT_FALSE(c.isDateModified());
    EXPECT_FALSE(c.isExtension());
    EXPECT_FALSE(c.isCustomSize());
    EXPECT_TRUE(c.extensions().isEmpty());
    EXPECT_TRUE(c.types().empty());
    // A same-value search has no set of unique criteria. The optional is empty, which is not the
    // same as a set without entries.
    EXPECT_FALSE(c.uniques().has_value());
    EXPECT_FALSE(c.searchedUniques().has_value());
    EXPECT_FALSE(c.isUniqueSearch());
}

// Each flag switched on without a sub-dictionary, and switched off.
TEST(SearchCriteriaTest, EveryFlagOnAndOff)
{
    using C = QVSearchCriteria;
    const struct
    {
        // The key to switch on, the accessors that must then answer yes, and whether the criterion
        // ends the "only content" state. An empty accessor list, as for isFolder and isMail,
        // leaves just the other checks of the loop.
        const char *flag;
        std::vector<Flag> set; // YES when the flag is on
        bool clearsOnlyContent;
    } cases[] = {
        {"isName", {&C::isSameName}, true},
        {"isModified", {&C::isSameModified}, true},
        {"isCreated", {&C::isSameCreated}, true},
        {"isExtension", {&C::isSameExtension, &C::isExcludeFolder}, true},
        {"isOSType", {&C::isSameType, &C::isExcludeFolder}, true},
        {"isSize", {&C::isSameSize}, false},
        {"isContent", {&C::isExcludeFolder}, false},
        {"isFolder", {}, false},
        {"isEmptyFile", {&C::isEmptyFile, &C::isExcludeFolder}, false},
        {"isPackagesAsFolder", {&C::treatPackAsFolder}, false},
        {"isHasCustomIcon", {&C::isHasCustomIcon}, true},
        {"isLocked", {&C::isLockedIs}, true},
        {"isVisibility", {&C::isInvisible}, false},
        {"isKind", {&C::isKindIs, &C::isKindAlias}, false},
        {"isFinderTag", {&C::isFinderTagIs}, true},
        {"isPermissions", {&C::isPReadWrite}, true},
        {"isSongName", {&C::isSongNameSame, &C::isSongTags, &C::isExcludeFolder}, true},
        {"isArtist", {&C::isSameArtist, &C::isSongTags}, true},
        {"isAlbum", {&C::isSameAlbum, &C::isSongTags}, true},
        {"isGenre", {&C::isSameGenre, &C::isSongTags}, true},
        {"isYear", {&C::isSameYear, &C::isSongTags}, true},
        {"isDuration", {&C::isSameDuration, &C::isSongTags}, true},
        {"isDateTaken", {&C::isSameDateTaken, &C::isPhotoTag, &C::isExtensionIs}, true},
        {"isLocationTaken", {&C::isSameLocationTaken, &C::isPhotoTag}, true},
        {"isPixelsSize", {&C::isSamePixelsSize, &C::isPhotoTag}, true},
        {"isCameraModel", {&C::isSameCameraModel, &C::isPhotoTag}, true},
        {"isMail", {}, false},
        {"isSpecial", {&C::isKindIs}, false},
    };
    // The record of a dictionary holding nothing but isSameSearch. It is the measure for "switched
    // off" in the loop.
    const std::vector<bool> nothing = summary(parse(same({})));
    for (const auto &c : cases) {
        const QString flag = QString::fromLatin1(c.flag);
        // A single flag and no sub-dictionary: the criterion must fall back to its plain form, for
        // example isName to isSameName.
        const QVSearchCriteria on = parse(same({{flag, true}}));
        for (Flag f : c.set)
            EXPECT_TRUE((on.*f)()) << c.flag;
        // With no other criterion present the state starts as yes, so a no here comes from the
        // flag under test.
        EXPECT_EQ(on.isOnlyContent(), !c.clearsOnlyContent) << c.flag;
        EXPECT_FALSE(on.uniques().has_value()) << c.flag;
        // Settings store unused flags as false, while a shorter dictionary may leave them out.
        // Both must give the same summary.
        EXPECT_EQ(summary(parse(same({{flag, false}}))), nothing) << c.flag << " off is as absent";
    }
    // The visibility flag without a sub-dictionary asks for invisible files, so the default of
    // visible ones has to be taken back.
    EXPECT_FALSE(parse(same({{"isVisibility", true}})).isVisible());
    // With no user stored, the permission criterion takes the user of the running process.
    EXPECT_EQ(parse(same({{"isPermissions", true}})).userID(), quint32(getuid()));
}

// The cases that the format's own description gives.
TEST(SearchCriteriaTest, ParsesTheStoredCriteria)
{
    // An untouched name sub-dictionary. isCustom is what decides: with it false the result is
    // "same name", although an operator read as 0 would mean "contains" in a custom filter.
    const QVariantMap freshName = {{"isCustom", false},
                                   {"string", false},
                                   {"isExcludedExtension", false},
                                   {"isExcludeExpression", false},
                                   {"differences", false},
                                   {"separators", false},
                                   {"whichItem", false}};
    QVSearchCriteria c = parse(same({{"isName", true}, {"nameStruct", freshName}}));
    EXPECT_TRUE(c.isSameName());
    EXPECT_FALSE(c.isOnlyContent());
    EXPECT_FALSE(c.isNameContains());

    // The same for dates: the false in whichItem must not be taken as operator 0, "is", and the
    // false in date reads as 0 seconds.
    const QVariantMap freshModified = {{"isCustom", false}, {"betweenDate", false}, {"date", false}, {"whichItem", false}};
    c = parse(same({{"isModified", true}, {"modifiedStruct", freshModified}}));
    EXPECT_TRUE(c.isSameModified());
    EXPECT_FALSE(c.isModifiedIs());
    EXPECT_EQ(c.modSecs(), 0.0);

    // isCustom is stored as the number 1 here and not as a boolean. Operator 0 gives "is", and the
    // word Images is replaced by its list of extensions.
    c = parse(same(
        {{"isExtension", true},
         {"extensionStruct", QVariantMap{{"isCustom", qint64(1)}, {"string", "Images"}, {"whichItem", qint64(0)}}}}));
    EXPECT_TRUE(c.isExtensionIs());
    EXPECT_FALSE(c.isExtensionNot());
    EXPECT_EQ(c.extensions(), imagesWord());
    EXPECT_EQ(c.extensions().size(), 40);

    // There is no isCustom and no text, just a list. The filter still counts as set: operator 1
    // gives "is not" and the list is used as stored.
    c = parse(same({{"isExtension", true},
                    {"extensionStruct", QVariantMap{{"array", QVariantList{"psd", "tmp"}}, {"whichItem", qint64(1)}}}}));
    EXPECT_TRUE(c.isExtensionNot());
    EXPECT_EQ(c.extensions(), QStringList({"psd", "tmp"}));

    // The flag outranks the sub-dictionary. With isContent off, the true inside it has no effect.
    c = parse(same({{"isContent", false}, {"contentStruct", QVariantMap{{"isCompareContent", true}}}}));
    EXPECT_FALSE(c.isCompareContent());

    QVariantMap size = freshSizeStruct();
    size.insert("isCustom", true);
    // Operator 3 matches no custom size filter. As isCustom is on, it does not fall back to "same
    // size" either, so both answers are no.
    size.insert("whichItem", qint64(3));
    c = parse(same({{"isSize", true}, {"sizeStruct", size}}));
    EXPECT_FALSE(c.isSameSize());
    EXPECT_FALSE(c.isCustomSize());
}

TEST(SearchCriteriaTest, CustomFiltersAndTheirValues)
{
    // Operator 4 is "between" for the size and 2 is "between" for the limit, so the two codes are
    // numbered differently. With no scale stored the values are taken as they are: 1000 and 5000,
    // 10 and 20. Signed and unsigned numbers are both accepted.
    QVSearchCriteria c = parse(same({{"isSize", true},
                                     {"sizeStruct", QVariantMap{{"isCustom", true},
                                                                {"size", qint64(1000)},
                                                                {"whichItem", qint64(4)},
                                                                {"sizeBetween", quint64(5000)},
                                                                {"isLimitSize", true},
                                                                {"limitSize", qint64(10)},
                                                                {"limitWhichItem", qint64(2)},
                                                                {"limitSizeBetween", qint64(20)}}}}));
    EXPECT_TRUE(c.isSizeBetween());
    EXPECT_EQ(c.sizeValue(), 1000u);
    EXPECT_EQ(c.sizeBetweenValue(), 5000u);
    EXPECT_TRUE(c.isLimitSize());
    EXPECT_TRUE(c.isLimitSizeBetween());
    EXPECT_EQ(c.limitSizeValue(), 10u);
    EXPECT_EQ(c.limitSizeBetweenValue(), 20u);
    EXPECT_FALSE(c.isSameSize());

    // Operator 9 is "not between" and uses both dates. The fractions of a second survive, as the
    // values are kept as doubles.
    c = parse(
        same({{"isModified", true},
              {"modifiedStruct",
               QVariantMap{{"isCustom", true}, {"date", 1000.5}, {"whichItem", qint64(9)}, {"betweenDate", 2000.25}}}}));
    EXPECT_TRUE(c.isModifiedNotBetween());
    EXPECT_EQ(c.modSecs(), 1000.5);
    EXPECT_EQ(c.modBetweenSecs(), 2000.25);
    EXPECT_FALSE(c.isSameModified());
    // A custom date filter leaves this state at yes, whereas isModified in its plain same-date
    // form clears it.
    EXPECT_TRUE(c.isOnlyContent());

    // With an "operation", the date goes through the date rule, which answers 0.
    c = parse(
        same({{"isModified", true},
              {"modifiedStruct",
               QVariantMap{{"isCustom", true}, {"operation", qint64(2)}, {"date", 1000.0}, {"whichItem", qint64(5)}}}}));
    // Operator 5 is "today". The stored 1000.0 does not get through, because the operation key is
    // present.
    EXPECT_TRUE(c.isModifiedToday());
    EXPECT_EQ(c.modSecs(), 0.0);

    // Name: compatibility decomposition, character sets.
    c = parse(same({{"isName", true},
                    {"nameStruct", QVariantMap{{"isCustom", true},
                                               {"string", QString::fromUtf8("\xef\xac\x81le")},
                                               {"whichItem", qint64(2)},
                                               {"isExcludeExpression", true},
                                               {"separators", "-_"},
                                               {"differences", ""}}}}));
    // The stored text starts with a single ligature character. Decomposition turns it into the two
    // letters f and i, so the name becomes four plain letters.
    EXPECT_EQ(c.name(), QStringLiteral("file"));
    EXPECT_TRUE(c.isNameEnd());
    // Each character of the text is one member of the set: "-_" gives two separators. An empty
    // text gives an empty set, as differences shows.
    EXPECT_EQ(c.separators(), QVSearchCriteria::CharacterSet({U'-', U'_'}));
    EXPECT_TRUE(c.differences().isEmpty());
    EXPECT_FALSE(c.isSameName());

    c = parse(
        same({{"isCameraModel", true},
              {"cameraModelStruct",
               QVariantMap{{"string", " Canon EOS , Nikon"}, {"whichRadio", qint64(3)}, {"whichItem", qint64(4)}}}}));
    // The text is split at the commas and each part loses its outer blanks. The blank inside
    // "Canon EOS" stays.
    EXPECT_EQ(c.cameraMakeModel(), QStringList({"Canon EOS", "Nikon"}));
    // whichRadio is passed on as the plain number, while whichItem 4 selects the "is not"
    // operator.
    EXPECT_EQ(c.cameraTag(), 3);
    EXPECT_TRUE(c.isCameraModelIsNot());

    // This sub-dictionary is read without a flag of its own. Choice 2 sets "report none" and takes
    // away the standard treatment that applies when nothing is stored.
    c = parse(same({{"hardLinkStruct", QVariantMap{{"whichRadio", qint64(2)}}}}));
    EXPECT_TRUE(c.isHardLinkReportNone());
    EXPECT_FALSE(c.isHardLinkStandard());

    // whichItem2 chooses the kind: 2 is a document, where the plain flag gave an alias. A document
    // search also leaves out folders and needs the extension, as the checks below show.
    c = parse(same({{"isKind", true}, {"kindStruct", QVariantMap{{"whichItem", qint64(0)}, {"whichItem2", qint64(2)}}}}));
    EXPECT_TRUE(c.isKindDocument());
    EXPECT_TRUE(c.isExcludeFolder());
    EXPECT_EQ(c.documentsArray().size(), 10);
    EXPECT_TRUE(c.extensionNedeed());
}

TEST(SearchCriteriaTest, PhotoCriterionLooksAtImagesUnlessFiltered)
{
    // With no extension criterion, a photo criterion brings its own filters: an extension list, a
    // list of type codes, and a kind filter that turns aliases away.
    QVSearchCriteria c = parse(same({{"isDateTaken", true}}));
    EXPECT_TRUE(c.isExtensionIs());
    EXPECT_TRUE(c.isTypeIs());
    EXPECT_TRUE(c.isKindAlias());
    EXPECT_TRUE(c.isKindNot());
    EXPECT_EQ(c.typesCount(), 30u);
    EXPECT_EQ(c.types().size(), 30u);
    // The four ASCII bytes of "GIF " packed into one number, first letter highest: 47, 49, 46, 20.
    // The last test on type codes makes the same value from the text.
    EXPECT_EQ(c.types().front(), 0x47494620u);
    EXPECT_EQ(c.extensions().size(), 63);

    // An extension filter chosen by the user wins. The photo criterion then adds neither its own
    // extensions nor its type codes, and "is not psd" is left as stored.
    c = parse(same({{"isDateTaken", true},
                    {"isExtension", true},
                    {"extensionStruct", QVariantMap{{"array", QVariantList{"psd"}}, {"whichItem", qint64(1)}}}}));
    EXPECT_FALSE(c.isExtensionIs());
    EXPECT_FALSE(c.isTypeIs());
    EXPECT_EQ(c.extensions(), QStringList({"psd"}));
}

TEST(SearchCriteriaTest, EmptyFolderRuleNeedsASizeCriterion)
{
    const QVariantMap folder = {{"isFolderIsEmpty", true}, {"isNeastedEmptied", true}};
    // With the folder rule alone, folders must stay in the search, as they are what it looks for.
    QVSearchCriteria c = parse(same({{"isFolder", true}, {"folderStruct", folder}}));
    EXPECT_TRUE(c.isFolderEmpty());
    EXPECT_TRUE(c.isNestedEmptied());
    EXPECT_FALSE(c.isExcludeFolder());
    // The same rule with a size criterion added: now folders are excluded, while the folder
    // sub-dictionary itself is unchanged.
    c = parse(same({{"isFolder", true}, {"folderStruct", folder}, {"isSize", true}}));
    EXPECT_TRUE(c.isExcludeFolder());
}

TEST(SearchCriteriaTest, WithoutSameSearchTheUniqueVariant)
{
    QVariantMap dict = defaults();
    // Removing the key is enough to switch variants. The size and name flags stay on but now set
    // the unique accessors, and the same-value ones answer no.
    dict.remove("isSameSearch");
    dict.insert("isName", true);
    QVSearchCriteria c = parse(dict);
    EXPECT_FALSE(c.isSameSize());
    EXPECT_FALSE(c.isSameName());
    EXPECT_TRUE(c.isUniqueSize());
    EXPECT_TRUE(c.isUniqueName());
    EXPECT_TRUE(c.isOnlyContent());
    EXPECT_FALSE(c.uniques().has_value());
    ASSERT_TRUE(c.searchedUniques().has_value());
    // Maps a number to the accessor name for each active unique criterion: 3 for size and 5 for
    // name. Content is on in this dictionary as well but adds no entry.
    EXPECT_EQ(*c.searchedUniques(), (QMap<qint64, QString>{{3, "isUniqueSize"}, {5, "isUniqueName"}}));
    EXPECT_TRUE(c.isUniqueSearch());
    // Clears the unique flags on the existing record. The dictionary is not touched, so parsing it
    // again below sets them anew.
    c.removeCriterionSet();
    EXPECT_FALSE(c.isUniqueSize());
    EXPECT_FALSE(c.isUniqueName());

    // "isSameSearch" that is not a boolean or a number reads as NO.
    dict.insert("isSameSearch", "YES");
    EXPECT_TRUE(parse(dict).isUniqueSize());
}

// Tokens lose their surrounding blanks and empty tokens are dropped; case and
// the extension words are kept exactly.
TEST(SearchCriteriaTest, ExtensionLists)
{
    const struct
    {
        // Label printed with a failure. Each row gives a stored text, a stored list or both. For
        // example " jpg , PNG ,," splits into two names with blanks and two empty parts, which
        // leaves jpg and PNG. When both are stored a text wins; a false in its place lets the list
        // be used.
        const char *what;
        QVariant string; // invalid: not stored
        QVariant array;  // invalid: not stored
        QStringList expected;
    } cases[] = {
        {"blanks and empty tokens", " jpg , PNG ,,", {}, {"jpg", "PNG"}},
        {"list typed with blanks", "jpg, png", {}, {"jpg", "png"}},
        {"empty text", "", {}, {}},
        {"only commas", ",,", {}, {}},
        {"one extension", "emlx", {}, {"emlx"}},
        {"Images", "Images", {}, imagesWord()},
        {"Songs", "Songs", {}, songsWord()},
        {"words are exact", "images", {}, {"images"}},
        {"text before list", "raw", QVariantList{"psd"}, {"raw"}},
        {"array", {}, QVariantList{"psd", "tmp"}, {"psd", "tmp"}},
        {"array with blanks", {}, QVariantList{" psd", "tmp ", "", "  "}, {"psd", "tmp"}},
        {"string list", {}, QStringList{"a", "b"}, {"a", "b"}},
        {"array with non-texts", {}, QVariantList{"psd", qint64(3), QVariantMap{}, "tmp"}, {"psd", "tmp"}},
        {"fresh array NO", {}, false, {}},
        {"number for array", {}, qint64(5), {}},
        {"text for array", {}, "psd,tmp", {}},
        {"map for array", {}, QVariantMap{{"a", "b"}}, {}},
        {"string NO falls to array", false, QVariantList{"psd"}, {"psd"}},
        {"string list for string", QStringList{"x"}, {}, {}},
        {"nothing", {}, {}, {}},
    };
    for (const auto &c : cases) {
        // Operator 1 is set in each case, so the "is not" check below holds whatever the list
        // contains.
        QVariantMap s = {{"whichItem", qint64(1)}};
        // An invalid value means the key is left out altogether. Inserting it would test a stored
        // but invalid value, which is a different input.
        if (c.string.isValid())
            s.insert("string", c.string);
        if (c.array.isValid())
            s.insert("array", c.array);
        const QVSearchCriteria parsed = parse(same({{"isExtension", true}, {"extensionStruct", s}}));
        EXPECT_EQ(parsed.extensions(), c.expected) << c.what;
        EXPECT_TRUE(parsed.isExtensionNot()) << c.what;
        // Even with an empty list the filter stays an "is not" filter. It does not turn into a
        // comparison of extensions between files.
        EXPECT_FALSE(parsed.isSameExtension()) << c.what;
    }
}

// A damaged settings file: wrong types, missing and odd values, huge numbers.
TEST(SearchCriteriaTest, WrongTypesReadAsSafeDefaults)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The largest unsigned 64-bit number is both an input and the limit at which skip sizes stop.
    // A skip size of 1e300 or infinity ends there, and a negative one ends at 0.
    const quint64 maxU = std::numeric_limits<quint64>::max();
    using Check = std::function<void(const QVSearchCriteria &)>;
    // Each row pairs one odd dictionary with a check of what must come out. Operator codes out of
    // range, such as 1e30 or -1, match no operator, so the criterion counts as not set instead of
    // wrapping round to a valid code.
    const struct
    {
        const char *what;
        QVariantMap dict;
        // Given the parsed record. The checks are generic lambdas, so their auto parameter becomes
        // the const record type and they can do no more than read it.
        Check check;
    } cases[] = {
        {"text for a flag", {{"isSize", "YES"}}, [](auto &c) { EXPECT_FALSE(c.isSameSize()); }},
        {"map for a flag", {{"isSize", QVariantMap{{"a", true}}}}, [](auto &c) { EXPECT_FALSE(c.isSameSize()); }},
        {"list for a flag", {{"isSize", QVariantList{true}}}, [](auto &c) { EXPECT_FALSE(c.isSameSize()); }},
        {"number for a flag", {{"isSize", qint64(1)}}, [](auto &c) { EXPECT_TRUE(c.isSameSize()); }},
        {"NaN for a flag", {{"isSize", nan}}, [](auto &c) { EXPECT_FALSE(c.isSameSize()); }},
        {"text for a struct", {{"isSize", true}, {"sizeStruct", "garbage"}}, [](auto &c) { EXPECT_TRUE(c.isSameSize()); }},
        {"list for a struct",
         {{"isName", true}, {"nameStruct", QVariantList{}}},
         [](auto &c) { EXPECT_TRUE(c.isSameName()); }},
        {"hash for a struct",
         {{"isSize", true}, {"sizeStruct", QVariantHash{{"isCustom", true}, {"whichItem", qint64(1)}}}},
         [](auto &c) { EXPECT_TRUE(c.isSizeLess()); }},
        {"texts for numbers",
         {{"isSize", true}, {"sizeStruct", QVariantMap{{"isCustom", true}, {"size", "1000"}, {"whichItem", "1"}}}},
         [](auto &c) {
             // Digits stored as text are not converted: "1000" reads as 0. The operator "1" also
             // reads as 0, which is "is" and not the "less" that a numeric 1 gives.
             EXPECT_EQ(c.sizeValue(), 0u);
             EXPECT_TRUE(c.isSizeIs());
         }},
        {"text for a boolean in a struct",
         {{"isContent", true},
          {"contentStruct", QVariantMap{{"isCompareContent", "yes"}, {"isSkipSize", true}, {"skipSize", "100"}}}},
         [](auto &c) {
             EXPECT_FALSE(c.isCompareContent());
             // One damaged entry does not spoil its neighbours: the valid flag is still read,
             // while the texts beside it fall back to no and 0.
             EXPECT_TRUE(c.isSkipSize());
             EXPECT_EQ(c.skipSizeValue(), 0u);
         }},
        {"map for a boolean in a struct",
         {{"isContent", true}, {"contentStruct", QVariantMap{{"isCompareContent", QVariantMap{}}}}},
         [](auto &c) { EXPECT_FALSE(c.isCompareContent()); }},
        {"missing content struct",
         {{"isContent", true}},
         [](auto &c) {
             // Content without its sub-dictionary does not switch the comparison on. That comes
             // from isCompareContent, which reads as no when it is missing.
             EXPECT_FALSE(c.isCompareContent());
             EXPECT_FALSE(c.isSkipSize());
         }},
        {"NO for a number",
         {{"isContent", true}, {"contentStruct", QVariantMap{{"isSkipSize", true}, {"skipSize", false}}}},
         [](auto &c) { EXPECT_EQ(c.skipSizeValue(), 0u); }},
        {"huge skip size",
         {{"isContent", true}, {"contentStruct", QVariantMap{{"isSkipSize", true}, {"skipSize", 1e300}}}},
         [maxU](auto &c) { EXPECT_EQ(c.skipSizeValue(), maxU); }},
        {"infinite skip size",
         {{"isContent", true}, {"contentStruct", QVariantMap{{"isSkipSize", true}, {"skipSize", inf}}}},
         [maxU](auto &c) { EXPECT_EQ(c.skipSizeValue(), maxU); }},
        {"negative skip size",
         {{"isContent", true}, {"contentStruct", QVariantMap{{"isSkipSize", true}, {"skipSize", qint64(-1)}}}},
         [](auto &c) { EXPECT_EQ(c.skipSizeValue(), 0u); }},
        {"largest skip size",
         {{"isContent", true}, {"contentStruct", QVariantMap{{"isSkipSize", true}, {"skipSize", maxU}}}},
         [maxU](auto &c) { EXPECT_EQ(c.skipSizeValue(), maxU); }},
        {"huge year",
         {{"isYear", true}, {"yearStruct", QVariantMap{{"year", 1e12}, {"whichItem", qint64(2)}}}},
         [](auto &c) {
             // Years are held within the signed 16-bit range. 1e12 stops at 32767, and -70000 in
             // the next case stops at -32768; plain truncation would turn it into -4464.
             EXPECT_EQ(c.year(), 32767);
             EXPECT_TRUE(c.isYearGreater());
         }},
        {"hugely negative year",
         {{"isYear", true}, {"yearStruct", QVariantMap{{"year", qint64(-70000)}}}},
         [](auto &c) { EXPECT_EQ(c.year(), -32768); }},
        {"text for year",
         {{"isYear", true}, {"yearStruct", QVariantMap{{"year", "1999"}}}},
         [](auto &c) { EXPECT_EQ(c.year(), 0); }},
        {"huge operator code",
         {{"isName", true}, {"nameStruct", QVariantMap{{"isCustom", true}, {"whichItem", 1e30}}}},
         [](auto &c) { EXPECT_FALSE(c.isName()); }},
        {"negative operator code",
         {{"isPermissions", true}, {"permissionsStruct", QVariantMap{{"whichItem", qint64(-1)}}}},
         [](auto &c) { EXPECT_FALSE(c.isPermissions()); }},
        {"largest unsigned operator code",
         {{"isSize", true},
          {"sizeStruct", QVariantMap{{"isCustom", true}, {"whichItem", std::numeric_limits<quint64>::max()}}}},
         [](auto &c) { EXPECT_FALSE(c.isCustomSize()); }},
        {"NaN and infinite dates",
         {{"isModified", true},
          {"modifiedStruct",
           QVariantMap{{"isCustom", true}, {"date", nan}, {"whichItem", qint64(8)}, {"betweenDate", -inf}}}},
         [](auto &c) {
             // The operator is still taken from its own valid number, 8. Both dates become 0, so
             // that later comparisons do not have to deal with NaN, for which every ordering test
             // is false.
             EXPECT_TRUE(c.isModifiedBetween());
             EXPECT_EQ(c.modSecs(), 0.0);
             EXPECT_EQ(c.modBetweenSecs(), 0.0);
         }},
        {"date value as a date",
         {{"isCreated", true},
          {"createdStruct", QVariantMap{{"date", QDateTime::fromSecsSinceEpoch(978307200 + 60, Qt::UTC)}}}},
         [](auto &c) {
             // The stored date is 60 seconds after the start of 2001 in UTC, which is 978307200 in
             // Unix seconds. Dates are kept as seconds from that start, so 60 remains.
             EXPECT_EQ(c.createdSecs(), 60.0);
             EXPECT_TRUE(c.isCreatedIs());
         }},
        {"NO for a text",
         {{"isSongName", true}, {"songNameStruct", QVariantMap{{"string", false}, {"whichItem", qint64(3)}}}},
         [](auto &c) {
             // A false in a text field gives an empty text, not the word "false". The operator
             // beside it is read as usual.
             EXPECT_TRUE(c.songName().isEmpty());
             EXPECT_TRUE(c.isSongNameIs());
         }},
        {"number for a text",
         {{"isName", true}, {"nameStruct", QVariantMap{{"isCustom", true}, {"string", qint64(42)}}}},
         [](auto &c) {
             // Numbers are not turned into text: 42 gives an empty name and not "42". The missing
             // operator reads as 0, "contains".
             EXPECT_TRUE(c.name().isEmpty());
             EXPECT_TRUE(c.isNameContains());
         }},
        {"number for camera names",
         {{"isCameraModel", true}, {"cameraModelStruct", QVariantMap{{"string", qint64(7)}}}},
         [](auto &c) { EXPECT_EQ(c.cameraMakeModel(), QStringList({""})); }},
        {"NO for a struct",
         {{"isExtension", true}, {"extensionStruct", false}},
         [](auto &c) { EXPECT_TRUE(c.isSameExtension()); }},
        {"invalid value", {{"isSize", QVariant()}, {"sizeStruct", QVariant()}}, [](auto &c) { EXPECT_FALSE(c.isSize()); }},
        {"empty dictionary",
         {},
         [](auto &c) {
             // Not quite empty when parsed, since the loop adds isSameSearch. These are the
             // answers that hold with no criterion at all; folders are excluded only once a
             // criterion asks for it.
             EXPECT_TRUE(c.isHardLinkStandard());
             EXPECT_TRUE(c.isVisible());
             EXPECT_TRUE(c.isOnlyContent());
             EXPECT_FALSE(c.isExcludeFolder());
         }},
    };
    for (const auto &c : cases) {
        // The expectations sit in the lambdas of the table, so a failure there would not say which
        // row it belongs to without this trace.
        SCOPED_TRACE(c.what);
        c.check(parse(same(c.dict)));
    }
}

TEST(SearchCriteriaTest, FixedAnswersAndTypeCodes)
{
    QVSearchCriteria c = parse(same({}));
    // A fixed answer: neither the operator nor the value passed in changes the result, which is
    // why a dated filter with an operation ends at 0.
    EXPECT_EQ(c.performMacro(qint64(1), 1000), 0.0);
    EXPECT_EQ(c.searchedFilesKind(), 0);
    EXPECT_TRUE(c.imagesTypes().isEmpty());
    // Four characters make one code. "bad" has three, so it becomes 0 but keeps its place, and the
    // count stays at 3.
    c.setOSTypes({"GIF ", "JPEG", "bad"});
    EXPECT_EQ(c.typesCount(), 3u);
    EXPECT_EQ(c.types(), (std::vector<quint32>{0x47494620u, 0x4A504547u, 0u}));
}

// The minimum size is value x unit (steps of 1000), only while the content
// criterion carries it, and never wraps.
TEST(SearchCriteriaSkipSizeTest, MinimumSizeIsTheValueTimesItsUnit)
{
    using namespace criteriakeys;
    const struct
    {
        bool isContent;
        bool isSkipSize;
        // Kept as a variant so that a row can also hold a text. "12 MB" is not a number and gives
        // 0, whatever the unit.
        QVariant value;
        QVariant scale;
        // The value times 1000 to the power of the unit: 3 with unit 2 is 3000000, 5 with unit 3
        // is 5000000000. Units 0 and -1 leave the value as it is. In the last row the product, 2 x
        // 10^25, is beyond 64 bits, so the result stops at the largest number.
        quint64 minimum;
    } cases[] = {
        {true, true, qint64(2), qint64(1), 2000},
        {true, true, qint64(3), qint64(2), 3000000},
        {true, true, qint64(5), qint64(3), 5000000000ull},
        {true, true, qint64(7), qint64(0), 7},
        {true, true, qint64(7), qint64(-1), 7},
        {true, true, qint64(0), qint64(2), 0},
        {true, false, qint64(2), qint64(1), 0},
        {false, true, qint64(2), qint64(1), 0},
        {true, true, QStringLiteral("12 MB"), qint64(1), 0},
        {true, true, qint64(20000000000000000ll), qint64(3), std::numeric_limits<quint64>::max()},
    };
    for (const auto &c : cases) {
        // Built without isSameSearch and without same(), so the minimum size is seen to come from
        // the content criterion alone, whichever kind of search it is.
        const QVariantMap dict{{kIsContent, c.isContent},
                               {kContentStruct, QVariantMap{{kIsCompareContent, true},
                                                            {kIsSkipSize, c.isSkipSize},
                                                            {kSkipSize, c.value},
                                                            {kSkipWhichScale, c.scale}}}};
        // With isContent or isSkipSize off the answer is 0, meaning no minimum, even though a
        // value and a unit are stored.
        EXPECT_EQ(QVSearchCriteria::initWithSearchDict(dict).minimumSize(), c.minimum)
            << c.value.toString().toStdString() << " x " << c.scale.toLongLong();
    }
}
