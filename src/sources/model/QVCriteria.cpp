/*
 * Builds and edits search criteria kept in a QVariantMap, where a criterion is a boolean flag
 * plus, for those with settings, a sub-dictionary under a second key. The struct functions supply
 * the starting sub-dictionaries, and the switch and save functions change the caller's map in
 * place. Size and content are tied: switching content on brings size with it, and size cannot be
 * switched off while content is compared. The active criteria can also be turned into one
 * localized sentence.
 */
#include "sources/model/QVCriteria.h"

#include "library/QVCriteriaKeys.h"
#include "library/QVDictionaryValues.h"
#include "platform/settings/StringTables.h"

#include <QLocale>

using namespace criteriakeys;

namespace {

constexpr qint64 kMusicLibraryTag = 4;
constexpr qint64 kMailTag = 5;

// emptyCriteria writes each of these as an explicit false. kIsSameSearch is not among them, so it
// is absent until setSameSearch adds it.
const QLatin1String kFlagsOfEmptyCriteria[] = {
    kIsAlbum,         kIsArtist,     kIsCameraModel, kIsContent,  kIsCreated,       kIsDateTaken, kIsDuration,
    kIsEmptyFile,     kIsExtension,  kIsFolder,      kIsGenre,    kIsHasCustomIcon, kIsKind,      kIsFinderTag,
    kIsLocationTaken, kIsLocked,     kIsMail,        kIsModified, kIsName,          kIsOSType,    kIsPackagesAsFolder,
    kIsPermissions,   kIsPixelsSize, kIsSize,        kIsSongName, kIsVisibility,    kIsYear};

struct Phrase
{
    QLatin1String flag;
    const char *key;
};

// The order of the description, whatever the order of the dictionary.
const Phrase kPhrases[] = {
    {kIsSize, "size_is_same"}, {kIsExtension, "extension_is_not"},     {kIsContent, "compare_content"},
    {kIsName, "name_is_same"}, {kIsModified, "date_modified_is_same"},
};

// Puts a boolean false under each key, even under kString, where crieriaForSupportedApp stores
// text. Code that reads these maps has to expect either type.
QVariantMap allNo(std::initializer_list<QLatin1String> keys)
{
    QVariantMap map;
    for (QLatin1String key : keys)
        map.insert(key, false);
    return map;
}

// First character upper case, the rest of the word lower case, in the locale's rules.
QString capitalized(const QString &word, const QLocale &locale)
{
    if (word.isEmpty())
        return word;
    // A character outside the basic plane takes two QChars, and cutting between them would break
    // it. The size check covers a lone high surrogate at the end of the word.
    const qsizetype first = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
    return locale.toUpper(word.left(first)) + locale.toLower(word.mid(first));
}

// The flag alone does not mean that content is compared: the criterion may be on just to carry a
// skip size, with kIsCompareContent false. Both have to be true.
bool isContentCompared(const QVariantMap &criteria)
{
    return qvdict::boolValue(criteria, kIsContent)
           && qvdict::boolValue(qvdict::dictionaryValue(criteria, kContentStruct).value_or(QVariantMap()),
                                kIsCompareContent);
}

void addCriterion(QVariantMap &criteria, QLatin1String flag, QLatin1String structKey, const QVariantMap &value)
{
    criteria.insert(flag, true);
    criteria.insert(structKey, value);
}

// The flag stays in the map as false, but the settings are dropped, so switching the criterion on
// again starts from the defaults.
void removeCriterion(QVariantMap &criteria, QLatin1String flag, QLatin1String structKey)
{
    criteria.insert(flag, false);
    criteria.remove(structKey);
}

} // namespace

QVCriteria *QVCriteria::sharedControl()
{
    static QVCriteria instance; // once-only, also when first calls race
    // The static object keeps ownership; callers must not delete it.
    return &instance;
}

QVariantMap QVCriteria::emptyCriteria() const
{
    QVariantMap criteria;
    for (QLatin1String flag : kFlagsOfEmptyCriteria)
        criteria.insert(flag, false);
    return criteria;
}

// Size is on together with content, which keeps the rule that switchSizeCriterion enforces.
QVariantMap QVCriteria::defaultCriteria() const
{
    QVariantMap criteria = emptyCriteria();
    addCriterion(criteria, kIsSize, kSizeStruct, sizeStruct());
    addCriterion(criteria, kIsContent, kContentStruct, contentStruct());
    return criteria;
}

QVariantList QVCriteria::defaultExclusions() const
{
    return QVariantList();
}

QVariantMap QVCriteria::sizeStruct() const
{
    return allNo({kIsCustom, kSizeBetween, kSize, kSizeScale, kWhichItem, kLimitWhichItem, kIsLimitSize, kLimitSize,
                  kLimitSizeBetween, kLimitScale});
}

QVariantMap QVCriteria::contentStruct() const
{
    return QVariantMap{
        {kIsCompareContent, true},
        {kIsSkipSize, true},
        {kSkipWhichScale, qint64(0)},
        {kSkipSize, qint64(0)},
    };
}

QVariantMap QVCriteria::nameStruct() const
{
    return allNo({kIsCustom, kString, kIsExcludedExtension, kIsExcludeExpression, kDifferences, kSeparators, kWhichItem});
}

QVariantMap QVCriteria::modifiedStruct() const
{
    return allNo({kIsCustom, kBetweenDate, kDate, kWhichItem});
}

QVariantMap QVCriteria::extensionStruct() const
{
    return QVariantMap{
        {kIsCustom, false},
        {kArray, false}, // always replaced by the list before it is stored
        {kWhichItem, qint64(1)},
        {kTitle, platform::localizedString(QStringLiteral("custom_extension_title"))},
    };
}

QVariantMap QVCriteria::crieriaForSupportedApp(qint64 appTag) const
{
    // Any tag other than the two tested below gets the images word.
    QString word = kImagesWord;
    if (appTag == kMusicLibraryTag)
        word = kSongsWord;
    else if (appTag == kMailTag)
        word = QStringLiteral("emlx");
    return QVariantMap{
        {kIsCustom, qint64(1)},
        {kString, word},
        {kWhichItem, qint64(0)},
    };
}

// Joins the phrases of the flags that are on, drops the last separator and recases the first word
// only. Phrases "SIZE is same, " and "name is same, " would give "Size is same, name is same".
QString QVCriteria::criteriaDescriptionWithCriteria(const QVariantMap &criteria) const
{
    QString text;
    for (const Phrase &phrase : kPhrases) {
        if (qvdict::boolValue(criteria, phrase.flag))
            text += platform::localizedString(QString::fromLatin1(phrase.key));
    }
    if (text.isEmpty())
        return text;
    text.chop(2); // each phrase ends in a two-character separator
    const QLocale locale;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    // A text without a blank counts as one word and is recased whole.
    const qsizetype wordEnd = blank < 0 ? text.size() : blank;
    return capitalized(text.left(wordEnd), locale) + text.mid(wordEnd);
}

// Returns false, with the map untouched, when size has to stay on because content is compared.
// Switching on replaces existing size settings with the defaults.
bool QVCriteria::switchSizeCriterion(QVariantMap &criteria, bool on) const
{
    if (on) {
        addCriterion(criteria, kIsSize, kSizeStruct, sizeStruct());
        return true;
    }
    if (isContentCompared(criteria))
        return false;
    removeCriterion(criteria, kIsSize, kSizeStruct);
    return true;
}

void QVCriteria::switchContentCriterion(QVariantMap &criteria, bool on) const
{
    const bool contentOn = qvdict::boolValue(criteria, kIsContent);
    const std::optional<QVariantMap> present = qvdict::dictionaryValue(criteria, kContentStruct);
    if (on) {
        // Settings already present are kept, so a saved skip size survives switching the
        // comparison on.
        QVariantMap content = contentOn && present ? *present : contentStruct();
        content.insert(kIsCompareContent, true);
        addCriterion(criteria, kIsContent, kContentStruct, content);
        // Size is added only when it is off, as adding it again would reset its settings.
        if (!qvdict::boolValue(criteria, kIsSize))
            addCriterion(criteria, kIsSize, kSizeStruct, sizeStruct());
        return;
    }
    if (!contentOn)
        return;
    QVariantMap content = present.value_or(QVariantMap());
    // With skipping on, the criterion stays and only the comparison goes off, so the skip size is
    // not lost. The default criteria take this path, since contentStruct sets kIsSkipSize. Size
    // can be switched off afterwards, because isContentCompared is then false.
    if (qvdict::boolValue(content, kIsSkipSize)) {
        content.insert(kIsCompareContent, false);
        addCriterion(criteria, kIsContent, kContentStruct, content);
    } else {
        removeCriterion(criteria, kIsContent, kContentStruct);
    }
}

// Switching on an active name criterion resets its settings to the defaults; the modified
// criterion below works the same way.
void QVCriteria::switchNameCriterion(QVariantMap &criteria, bool on) const
{
    if (on)
        addCriterion(criteria, kIsName, kNameStruct, nameStruct());
    else
        removeCriterion(criteria, kIsName, kNameStruct);
}

void QVCriteria::switchModifiedCriterion(QVariantMap &criteria, bool on) const
{
    if (on)
        addCriterion(criteria, kIsModified, kModifiedStruct, modifiedStruct());
    else
        removeCriterion(criteria, kIsModified, kModifiedStruct);
}

// Stores or clears the skip size without changing whether content is compared. With content off,
// saving 5 at scale 2 switches the criterion on with kIsCompareContent false; clearing it later
// removes the criterion again. Returns false only when there was nothing to clear.
bool QVCriteria::saveSkipSizeCriterion(QVariantMap &criteria, bool state, quint64 skipSize, qint64 skipScale) const
{
    const bool contentOn = qvdict::boolValue(criteria, kIsContent);
    const std::optional<QVariantMap> present = qvdict::dictionaryValue(criteria, kContentStruct);
    QVariantMap content;
    if (contentOn && present) {
        content = *present;
    } else {
        // A content criterion without its sub-dictionary compares nothing either.
        content = contentStruct();
        // contentStruct starts with the comparison on, so without this line saving a skip size
        // would also start comparing content.
        content.insert(kIsCompareContent, false);
    }
    if (state) {
        content.insert(kIsSkipSize, true);
        content.insert(kSkipSize, skipSize);
        content.insert(kSkipWhichScale, skipScale);
        addCriterion(criteria, kIsContent, kContentStruct, content);
        return true;
    }
    if (!contentOn)
        return false;
    // With no comparison and no skip size left, the criterion has nothing to carry.
    if (!qvdict::boolValue(content, kIsCompareContent)) {
        removeCriterion(criteria, kIsContent, kContentStruct);
    } else {
        // The comparison stays on, so only the size and scale are reset; kIsSkipSize keeps its
        // value.
        content.insert(kSkipSize, qint64(0));
        content.insert(kSkipWhichScale, qint64(1));
        addCriterion(criteria, kIsContent, kContentStruct, content);
    }
    return true;
}

bool QVCriteria::saveExtensionCriterion(QVariantMap &criteria, bool on, const QStringList &extensions) const
{
    if (!on) {
        // Only the flag is lowered; unlike removeCriterion, this leaves the saved list in the map.
        criteria.insert(kIsExtension, false);
        return true;
    }
    // An empty list is refused before anything is written, so the earlier extension criterion
    // stays as it was.
    if (extensions.isEmpty())
        return false;
    QVariantMap filter = extensionStruct();
    QVariantList list; // an array of strings in the property list
    for (const QString &extension : extensions)
        list.append(extension);
    filter.insert(kArray, list);
    addCriterion(criteria, kIsExtension, kExtensionStruct, filter);
    return true;
}

void QVCriteria::setSupportedAppCriterion(QVariantMap &criteria, qint64 appTag) const
{
    // Uses the same keys as saveExtensionCriterion, so an extension list saved earlier is
    // replaced.
    addCriterion(criteria, kIsExtension, kExtensionStruct, crieriaForSupportedApp(appTag));
}

void QVCriteria::setSameSearch(QVariantMap &criteria) const
{
    criteria.insert(kIsSameSearch, true);
}
