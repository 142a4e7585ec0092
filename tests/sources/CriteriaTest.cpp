/*
 * Checks the dictionaries that describe a search: how the shared control builds them, how the
 * panes edit them in place, how they are put into words and what QVSearchCriteria reads from them.
 * A criterion is usually a boolean flag such as isSize plus a sub-dictionary such as sizeStruct,
 * and the edits have to keep the two in step. Value types are checked beside values, because the
 * readers tell a boolean from a string. The description tests also swap the string table and the
 * default locale, both global, and put them back afterwards.
 */
#include "sources/model/QVCriteria.h"

#include "library/QVSearchCriteria.h"
#include "platform/settings/StringTables.h"
#include "TestEnv.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

QVCriteria *criteria()
{
    return QVCriteria::sharedControl();
}

// A missing key gives an invalid variant, whose type matches none of those expected, so a type
// check also proves that the key is there.
int typeOf(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).metaType().id();
}

// Every key of the map holds the boolean NO.
void expectAllNo(const QVariantMap &map, const QStringList &keys)
{
    // QVariantMap answers its keys sorted, so the expected list is sorted as well and callers may
    // name the keys in any order. Comparing whole lists catches a surplus key as well as a missing
    // one.
    EXPECT_EQ(QStringList(map.keys()), [&] {
        QStringList k = keys;
        k.sort();
        return k;
    }());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The type is checked apart from the value, since toBool() is also false for the number 0
        // and for an invalid variant.
        EXPECT_EQ(it.value().metaType().id(), QMetaType::Bool) << it.key().toStdString();
        EXPECT_FALSE(it.value().toBool()) << it.key().toStdString();
    }
}

// The flags that the empty and the default criteria share. isSameSearch is not among them:
// setSameSearch adds it to a finished map.
const QStringList kTwentySevenFlags = {"isAlbum",       "isArtist",     "isCameraModel",
                                       "isContent",     "isCreated",    "isDateTaken",
                                       "isDuration",    "isEmptyFile",  "isExtension",
                                       "isFolder",      "isGenre",      "isHasCustomIcon",
                                       "isKind",        "isFinderTag",  "isLocationTaken",
                                       "isLocked",      "isMail",       "isModified",
                                       "isName",        "isOSType",     "isPackagesAsFolder",
                                       "isPermissions", "isPixelsSize", "isSize",
                                       "isSongName",    "isVisibility", "isYear"};

} // namespace

TEST(CriteriaTest, SharedControlIsOneInstance)
{
    EXPECT_EQ(QVCriteria::sharedControl(), QVCriteria::sharedControl());
}

TEST(CriteriaTest, DefaultCriteriaKeysAndTypes)
{
    expectAllNo(criteria()->emptyCriteria(), kTwentySevenFlags);

    const QVariantMap d = criteria()->defaultCriteria();
    // The 27 flags plus sizeStruct and contentStruct. A criterion that is off has no
    // sub-dictionary here.
    EXPECT_EQ(d.size(), 29);
    for (const QString &flag : kTwentySevenFlags) {
        ASSERT_TRUE(d.contains(flag)) << flag.toStdString();
        EXPECT_EQ(d.value(flag).metaType().id(), QMetaType::Bool) << flag.toStdString();
        EXPECT_EQ(d.value(flag).toBool(), flag == "isSize" || flag == "isContent") << flag.toStdString();
    }
    EXPECT_EQ(d.value("sizeStruct").toMap(), criteria()->sizeStruct());
    EXPECT_EQ(d.value("contentStruct").toMap(), criteria()->contentStruct());
    EXPECT_FALSE(d.contains("isSameSearch"));
    EXPECT_TRUE(criteria()->defaultExclusions().isEmpty());
}

TEST(CriteriaTest, FreshSubDictionaries)
{
    // Keys such as size and limitSize start as the boolean false too, not as the number 0, so a
    // reader has to cope with either type.
    expectAllNo(criteria()->sizeStruct(), {"isCustom", "sizeBetween", "size", "sizeScale", "whichItem", "limitWhichItem",
                                           "isLimitSize", "limitSize", "limitSizeBetween", "limitScale"});
    expectAllNo(criteria()->nameStruct(), {"isCustom", "string", "isExcludedExtension", "isExcludeExpression",
                                           "differences", "separators", "whichItem"});
    expectAllNo(criteria()->modifiedStruct(), {"isCustom", "betweenDate", "date", "whichItem"});

    const QVariantMap content = criteria()->contentStruct();
    EXPECT_EQ(content.size(), 4);
    EXPECT_EQ(typeOf(content, "isCompareContent"), QMetaType::Bool);
    EXPECT_EQ(typeOf(content, "isSkipSize"), QMetaType::Bool);
    EXPECT_TRUE(content.value("isCompareContent").toBool());
    EXPECT_TRUE(content.value("isSkipSize").toBool());
    // Only the type of the scale is fixed here; the MinimumSize test expects the value 1 once a
    // minimum has been cleared.
    EXPECT_EQ(typeOf(content, "skipWhichScale"), QMetaType::LongLong);
    EXPECT_EQ(typeOf(content, "skipSize"), QMetaType::LongLong);
    EXPECT_EQ(content.value("skipSize").toLongLong(), 0);

    const QVariantMap extension = criteria()->extensionStruct();
    EXPECT_EQ(extension.size(), 4);
    EXPECT_EQ(typeOf(extension, "isCustom"), QMetaType::Bool);
    // A boolean stands here until extensions are saved; saveExtensionCriterion then puts a list
    // under the same key.
    EXPECT_EQ(typeOf(extension, "array"), QMetaType::Bool);
    EXPECT_FALSE(extension.value("array").toBool());
    EXPECT_EQ(typeOf(extension, "whichItem"), QMetaType::LongLong);
    // The value 1 makes the filter exclude its extensions when parsed; the library filters use 0,
    // which makes it admit only them.
    EXPECT_EQ(extension.value("whichItem").toLongLong(), 1);
    EXPECT_EQ(extension.value("title").toString(), platform::localizedString("custom_extension_title"));
    // Guards the line above, which would also hold if both sides answered the bare key for want of
    // a text.
    EXPECT_NE(extension.value("title").toString(), QStringLiteral("custom_extension_title"));
}

TEST(CriteriaTest, BuildersAnswerIndependentDictionaries)
{
    // Changing one answer must reach neither an answer given earlier nor the next one built. A
    // control that handed out shared state would let one source's edits leak into another's
    // criteria.
    QVariantMap first = criteria()->contentStruct();
    const QVariantMap second = criteria()->contentStruct();
    first.insert("skipSize", qint64(500));
    first.insert("isCompareContent", false);
    EXPECT_EQ(second.value("skipSize").toLongLong(), 0);
    EXPECT_TRUE(criteria()->contentStruct().value("isCompareContent").toBool());

    QVariantMap d = criteria()->defaultCriteria();
    // toMap() gives a copy, so a nested edit counts only once it is inserted back into the outer
    // map. The edit functions tested further down have to take the same two steps.
    QVariantMap size = d.value("sizeStruct").toMap();
    size.insert("isCustom", true);
    d.insert("sizeStruct", size);
    EXPECT_FALSE(criteria()->defaultCriteria().value("sizeStruct").toMap().value("isCustom").toBool());
}

TEST(CriteriaTest, ExtensionFilterOfEachLibraryKind)
{
    // Tag 4 gives songs and 5 the single extension emlx; the other tags tried, with -1 and 99
    // beyond the known kinds, fall back to images. The last column is the number of extensions
    // after parsing.
    const struct
    {
        qint64 tag;
        const char *word;
        qsizetype extensions;
    } cases[] = {{-1, "Images", 40}, {0, "Images", 40}, {1, "Images", 40}, {2, "Images", 40},
                 {3, "Images", 40},  {4, "Songs", 32},  {5, "emlx", 1},    {99, "Images", 40}};
    for (const auto &c : cases) {
        const QVariantMap filter = criteria()->crieriaForSupportedApp(c.tag);
        EXPECT_EQ(filter.size(), 3) << c.tag;
        EXPECT_EQ(filter.value("string").toString(), QString::fromLatin1(c.word)) << c.tag;
        // The number 1 here, whereas extensionStruct() holds a boolean under the same key.
        EXPECT_EQ(typeOf(filter, "isCustom"), QMetaType::LongLong) << c.tag;
        EXPECT_EQ(filter.value("isCustom").toLongLong(), 1) << c.tag;
        EXPECT_EQ(typeOf(filter, "whichItem"), QMetaType::LongLong) << c.tag;
        EXPECT_EQ(filter.value("whichItem").toLongLong(), 0) << c.tag;

        // A library source as the source model loads it: what the indexer then reads.
        QVariantMap d = criteria()->defaultCriteria();
        // Writes the filter into the map it is given and leaves the default criteria in place,
        // which is why size and content are still on after parsing.
        criteria()->setSupportedAppCriterion(d, c.tag);
        criteria()->setSameSearch(d);
        const QVSearchCriteria parsed = QVSearchCriteria::initWithSearchDict(d);
        EXPECT_TRUE(parsed.isExtensionIs()) << c.tag;
        EXPECT_FALSE(parsed.isExtensionNot()) << c.tag;
        // The dictionary holds only a word; the parser turns it into a list. "Images" becomes 40
        // extensions, while "emlx" stands for itself and gives 1.
        EXPECT_EQ(parsed.extensions().size(), c.extensions) << c.tag;
        EXPECT_TRUE(parsed.isSameSize()) << c.tag;
        EXPECT_TRUE(parsed.isCompareContent()) << c.tag;
    }
}

TEST(CriteriaTest, DefaultsParseToSizeAndContent)
{
    QVariantMap d = criteria()->defaultCriteria();
    criteria()->setSameSearch(d);
    EXPECT_EQ(d.value("isSameSearch").metaType().id(), QMetaType::Bool);
    const QVSearchCriteria c = QVSearchCriteria::initWithSearchDict(d);
    EXPECT_TRUE(c.isSameSize());
    EXPECT_TRUE(c.isCompareContent());
    EXPECT_TRUE(c.isSkipSize());
    // Skipping by size is on, yet with a minimum of 0. The flag alone therefore does not tell that
    // a minimum was chosen.
    EXPECT_EQ(c.skipSizeValue(), 0u);
    // True although size is compared as well, so same size does not count against it; name, date
    // and extension are off here.
    EXPECT_TRUE(c.isOnlyContent());
    EXPECT_FALSE(c.isSameName());
    EXPECT_FALSE(c.isSameModified());
    EXPECT_FALSE(c.isExtension());
}

TEST(CriteriaTest, DescriptionInTheFixedOrder)
{
    // The phrases come as size, extensions, content, name, date. A QVariantMap iterates by key and
    // would put isContent first, so the order has to come from the describing code. The table also
    // fixes what counts as on: true and the number 1 do, while the string "YES" and an empty map
    // do not. Only the first phrase of the result gets a capital.
    const struct
    {
        QVariantMap dict;
        const char *text;
    } cases[] = {
        {{}, ""},
        {criteria()->emptyCriteria(), ""},
        {{{"isSize", "YES"}, {"isName", QVariantMap{}}}, ""},
        {{{"isSize", true}}, "Same size"},
        {{{"isContent", true}, {"isSize", true}}, "Same size, same content"},
        {{{"isExtension", true}}, "Extensions excluded"},
        {{{"isModified", true}, {"isName", true}}, "Same name, same modification date"},
        {{{"isModified", true}, {"isName", true}, {"isContent", true}, {"isExtension", true}, {"isSize", true}},
         "Same size, extensions excluded, same content, same name, same modification date"},
        {{{"isSize", qint64(1)}, {"isName", false}}, "Same size"},
        {{{"isPixelsSize", true}, {"isYear", true}}, ""}, // other criteria are not described
    };
    for (const auto &c : cases)
        EXPECT_EQ(criteria()->criteriaDescriptionWithCriteria(c.dict), QString::fromUtf8(c.text)) << c.text;
}

TEST(CriteriaTest, PhrasesEndInTheirSeparator)
{
    // The description joins phrases as they are and cuts two characters from the end. A phrase
    // without the trailing comma and blank would run into the next one and lose two letters of its
    // own when last.
    for (const char *key :
         {"size_is_same", "extension_is_not", "compare_content", "name_is_same", "date_modified_is_same"}) {
        const QString phrase = platform::localizedString(QString::fromLatin1(key));
        EXPECT_TRUE(phrase.endsWith(QStringLiteral(", "))) << key << ": \"" << phrase.toStdString() << "\"";
    }
}

// Lets a test supply its own phrases, to show what happens with separators and cases that the
// regular table does not have.
class CriteriaDescriptionTablesTest : public testing::Test
{
protected:
    void TearDown() override
    {
        platform::setStringTablesFolderForTesting(QString());
        // The default locale belongs to the whole process, so a Turkish one left behind would
        // change how later tests capitalise.
        QLocale::setDefault(QLocale::c());
    }
    void useTable(const QByteArray &content)
    {
        tree.createFile(QStringLiteral("Localizable.strings"), content);
        platform::setStringTablesFolderForTesting(tree.root());
    }
    testenv::TempTree tree;
};

TEST_F(CriteriaDescriptionTablesTest, FirstWordCapitalisedForTheLocale)
{
    // The backslash keeps the blank at the line's end: the first phrase reads "SAME SIZE; ", which
    // ends in a separator of two characters like the regular ones.
    useTable("size_is_same = SAME SIZE;\\ \n"
             "compare_content = noblank!!\n"
             "name_is_same = istanbul;\\ \n"
             "date_modified_is_same = x\n");
    // Only the first word is recased: "SAME" becomes "Same", while "SIZE" keeps its capitals.
    EXPECT_EQ(criteria()->criteriaDescriptionWithCriteria({{"isSize", true}}), QStringLiteral("Same SIZE"));
    // The last two characters go whatever they are: "noblank!!" loses both exclamation marks and
    // is then capitalised.
    EXPECT_EQ(criteria()->criteriaDescriptionWithCriteria({{"isContent", true}}), QStringLiteral("Noblank"));
    // The cut is made once, after joining: "SAME SIZE; noblank!!" loses its end, while the
    // separator in the middle stays.
    EXPECT_EQ(criteria()->criteriaDescriptionWithCriteria({{"isSize", true}, {"isContent", true}}),
              QStringLiteral("Same SIZE; noblank"));
    // A phrase shorter than its separator leaves nothing, and nothing fails.
    EXPECT_EQ(criteria()->criteriaDescriptionWithCriteria({{"isModified", true}}), QString());

    // In Turkish the capital of i is the dotted letter U+0130, the two bytes expected below.
    // QString::toUpper() ignores the locale and would give a plain I, so the capital has to come
    // from QLocale.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(criteria()->criteriaDescriptionWithCriteria({{"isName", true}}), QString::fromUtf8("\xc4\xb0stanbul"));
}

// The edits of the criteria pane and the limitation pane.
TEST(CriteriaEditTest, ContentNeedsSize)
{
    QVariantMap d = criteria()->emptyCriteria();
    // Switching content on brings size along with a fresh sub-dictionary, because contents are
    // compared only among files of equal size.
    criteria()->switchContentCriterion(d, true);
    EXPECT_TRUE(d.value("isContent").toBool());
    EXPECT_TRUE(d.value("isSize").toBool());
    EXPECT_EQ(d.value("sizeStruct").toMap(), criteria()->sizeStruct());
    EXPECT_TRUE(d.value("contentStruct").toMap().value("isCompareContent").toBool());

    const QVariantMap before = d;
    // A refusal answers false and must leave the map exactly as it was, not half edited.
    EXPECT_FALSE(criteria()->switchSizeCriterion(d, false)) << "refused while contents are compared";
    EXPECT_EQ(d, before);

    // Content off keeps the criterion for its minimum size; size can go then.
    criteria()->switchContentCriterion(d, false);
    EXPECT_TRUE(d.value("isContent").toBool());
    EXPECT_FALSE(d.value("contentStruct").toMap().value("isCompareContent").toBool());
    // isContent is still true at this point, but what blocks the size box is isCompareContent in
    // the sub-dictionary, and that is now false.
    EXPECT_TRUE(criteria()->switchSizeCriterion(d, false));
    EXPECT_FALSE(d.value("isSize").toBool());
    EXPECT_FALSE(d.contains("sizeStruct"));
    // The parser also looks into the sub-dictionary: isContent alone does not mean that contents
    // are compared.
    EXPECT_FALSE(QVSearchCriteria::initWithSearchDict(d).isCompareContent());

    // Without the minimum size, content off removes the criterion.
    QVariantMap content = d.value("contentStruct").toMap();
    // With neither a comparison nor a minimum size the criterion would say nothing, so both the
    // flag and the sub-dictionary have to go.
    content.insert("isSkipSize", false);
    d.insert("contentStruct", content);
    criteria()->switchContentCriterion(d, false);
    EXPECT_FALSE(d.value("isContent").toBool());
    EXPECT_FALSE(d.contains("contentStruct"));

    const QVariantMap off = d;
    criteria()->switchContentCriterion(d, false);
    EXPECT_EQ(d, off) << "content off when it is off changes nothing";
}

TEST(CriteriaEditTest, ContentOnAgainKeepsTheMinimumSize)
{
    QVariantMap d = criteria()->defaultCriteria();
    // Stores a minimum of 5 with scale 2. Rebuilding the sub-dictionary when content is switched
    // on again would put it back to 0, so only isCompareContent may change.
    ASSERT_TRUE(criteria()->saveSkipSizeCriterion(d, true, 5, 2));
    criteria()->switchContentCriterion(d, false);
    criteria()->switchContentCriterion(d, true);
    const QVariantMap content = d.value("contentStruct").toMap();
    EXPECT_TRUE(content.value("isCompareContent").toBool());
    EXPECT_EQ(content.value("skipSize").toULongLong(), 5u);
    EXPECT_EQ(content.value("skipWhichScale").toLongLong(), 2);
}

TEST(CriteriaEditTest, NameAndModificationDateBoxes)
{
    QVariantMap d = criteria()->defaultCriteria();
    // A changed sub-dictionary put in beforehand shows that switching on replaces what is there.
    // The content box differs: it keeps its stored minimum.
    QVariantMap custom = criteria()->nameStruct();
    custom.insert("isCustom", true);
    d.insert("nameStruct", custom);
    criteria()->switchNameCriterion(d, true);
    EXPECT_TRUE(d.value("isName").toBool());
    EXPECT_EQ(d.value("nameStruct").toMap(), criteria()->nameStruct()) << "switching on resets the settings";
    criteria()->switchNameCriterion(d, false);
    EXPECT_FALSE(d.value("isName").toBool());
    EXPECT_FALSE(d.contains("nameStruct"));

    criteria()->switchModifiedCriterion(d, true);
    EXPECT_TRUE(d.value("isModified").toBool());
    EXPECT_EQ(d.value("modifiedStruct").toMap(), criteria()->modifiedStruct());
    criteria()->switchModifiedCriterion(d, false);
    EXPECT_FALSE(d.value("isModified").toBool());
    EXPECT_FALSE(d.contains("modifiedStruct"));
}

TEST(CriteriaEditTest, MinimumSize)
{
    // Content off: a content criterion that compares nothing carries the size.
    QVariantMap d = criteria()->emptyCriteria();
    // False means that there was nothing to switch off; the map stays equal to the empty criteria.
    EXPECT_FALSE(criteria()->saveSkipSizeCriterion(d, false, 0, -1)) << "off while content is off";
    EXPECT_EQ(d, criteria()->emptyCriteria());
    ASSERT_TRUE(criteria()->saveSkipSizeCriterion(d, true, 100, 1));
    QVariantMap content = d.value("contentStruct").toMap();
    EXPECT_TRUE(d.value("isContent").toBool());
    // With content off the minimum size still needs a place, so isContent becomes true while
    // isCompareContent stays false. Code that asks whether contents are compared must read the
    // inner flag.
    EXPECT_FALSE(content.value("isCompareContent").toBool());
    EXPECT_TRUE(content.value("isSkipSize").toBool());
    EXPECT_EQ(content.value("skipSize").toULongLong(), 100u);
    EXPECT_EQ(content.value("skipWhichScale").toLongLong(), 1);
    const QVSearchCriteria parsed = QVSearchCriteria::initWithSearchDict(d);
    EXPECT_TRUE(parsed.isSkipSize());
    // With scale 1 the parsed minimum equals the stored number.
    EXPECT_EQ(parsed.skipSizeValue(), 100u);
    EXPECT_FALSE(parsed.isCompareContent());
    // Nothing is compared, so without its minimum the criterion is empty and disappears.
    ASSERT_TRUE(criteria()->saveSkipSizeCriterion(d, false, 0, -1));
    EXPECT_FALSE(d.value("isContent").toBool());
    EXPECT_FALSE(d.contains("contentStruct"));

    // Content compared: the setting is cleared, the criterion stays.
    d = criteria()->defaultCriteria();
    // Shares its data with d until one of them changes; the edit must detach the nested map too,
    // or this copy would change with it.
    const QVariantMap stored = d;
    ASSERT_TRUE(criteria()->saveSkipSizeCriterion(d, true, 7, 3));
    EXPECT_TRUE(d.value("contentStruct").toMap().value("isCompareContent").toBool());
    EXPECT_EQ(stored.value("contentStruct").toMap(), criteria()->contentStruct()) << "edits take a copy";
    ASSERT_TRUE(criteria()->saveSkipSizeCriterion(d, false, 0, -1));
    content = d.value("contentStruct").toMap();
    EXPECT_TRUE(d.value("isContent").toBool());
    // Clearing sets the size to 0 and the scale to 1 but leaves isSkipSize on, which is again the
    // state of the defaults.
    EXPECT_TRUE(content.value("isSkipSize").toBool());
    EXPECT_EQ(content.value("skipSize").toLongLong(), 0);
    EXPECT_EQ(content.value("skipWhichScale").toLongLong(), 1);
}

TEST(CriteriaEditTest, ExcludedExtensions)
{
    QVariantMap d = criteria()->defaultCriteria();
    // Excluding nothing is refused: the answer is false and the map is not touched.
    EXPECT_FALSE(criteria()->saveExtensionCriterion(d, true, {}));
    EXPECT_EQ(d, criteria()->defaultCriteria());

    ASSERT_TRUE(criteria()->saveExtensionCriterion(d, true, {"psd", " tmp"}));
    EXPECT_TRUE(d.value("isExtension").toBool());
    const QVariantMap filter = d.value("extensionStruct").toMap();
    EXPECT_EQ(typeOf(filter, "array"), QMetaType::QVariantList);
    // The list is stored as typed, including the blank before tmp; only the parser trims it, so
    // the pane can show what was entered.
    EXPECT_EQ(filter.value("array").toStringList(), QStringList({"psd", " tmp"}));
    EXPECT_EQ(filter.value("whichItem").toLongLong(), 1);
    const QVSearchCriteria parsed = QVSearchCriteria::initWithSearchDict(d);
    EXPECT_TRUE(parsed.isExtensionNot());
    EXPECT_EQ(parsed.extensions(), QStringList({"psd", "tmp"}));

    ASSERT_TRUE(criteria()->saveExtensionCriterion(d, false, {}));
    // The list outlives the switch, unlike the name and date settings. Whether extensions count
    // must therefore be read from isExtension, not from the presence of extensionStruct.
    EXPECT_FALSE(d.value("isExtension").toBool());
    EXPECT_EQ(d.value("extensionStruct").toMap(), filter) << "the sub-dictionary stays";
}
