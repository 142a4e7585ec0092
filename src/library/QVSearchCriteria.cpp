/*
 * Turns the nested dictionary that describes a search into flags and values, and answers summary
 * questions about them. Reading starts in initWithSearchDict, runs one reader per group of
 * criteria and ends in applyRules, which adjusts the result as a whole. A criterion with values of
 * its own sets an operator flag picked by a numeric code, while one without them goes through
 * sameValue, which either sets a "same" flag or collects a "unique" name. The collected names
 * become flags in setFirstUniqueCriterion, and removeCriterionSet clears those flags again. The
 * readers share the folder, photo and content-only flags, so their results depend on each other.
 */
#include "library/QVSearchCriteria.h"

#include "library/QVCriteriaKeys.h"
#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

using namespace criteriakeys;
using qvdict::boolValue;
using qvdict::dictionaryValue;
using qvdict::doubleValue;
using qvdict::integerValue;
using qvdict::stringValue;
using qvdict::unsignedValue;

namespace {

// Splits the text into whole code points, so that a character outside the Basic Multilingual Plane
// becomes one entry instead of two surrogate halves. Repeated characters collapse into one.
QVSearchCriteria::CharacterSet characterSet(const QString &text)
{
    QVSearchCriteria::CharacterSet set;
    for (char32_t c : text.toUcs4())
        set.insert(c);
    return set;
}

// Ties a stored name to the setter of its flag, so that setUniqueFlag can switch the flag on or
// off from the name alone.
struct UniqueFlag
{
    // Compared exactly, case included. It must be spelled as in the matching sameValue call,
    // "isUniqueALbum" too; a name that differs would set no flag and report nothing.
    const char *name;
    void (QVSearchCriteria::*setter)(bool);
};

// The unique names stored in `uniques` and the flags they stand for.
const UniqueFlag kUniqueFlags[] = {
    {"isUniqueName", &QVSearchCriteria::setIsUniqueName},
    {"isUniqueModified", &QVSearchCriteria::setIsUniqueModified},
    {"isUniqueCreated", &QVSearchCriteria::setIsUniqueCreated},
    {"isUniqueExtension", &QVSearchCriteria::setIsUniqueExtension},
    {"isUniqueOSType", &QVSearchCriteria::setIsUniqueType},
    {"isUniqueSize", &QVSearchCriteria::setIsUniqueSize},
    {"isUniqueSongName", &QVSearchCriteria::setIsSongNameUnique},
    {"isUniqueArtist", &QVSearchCriteria::setIsUniqueArtist},
    {"isUniqueALbum", &QVSearchCriteria::setIsUniqueAlbum},
    {"isUniqueGenre", &QVSearchCriteria::setIsUniqueGenre},
    {"isUniqueYear", &QVSearchCriteria::setIsUniqueYear},
    {"isUniqueDuration", &QVSearchCriteria::setIsUniqueDuration},
    {"isUniqueDateTaken", &QVSearchCriteria::setIsUniqueDateTaken},
    {"isUniqueLocationTaken", &QVSearchCriteria::setIsUniqueLocationTaken},
    {"isUniquePixelsSize", &QVSearchCriteria::setIsUniquePixelsSize},
    {"isUniqueCameraModel", &QVSearchCriteria::setIsUniqueCameraModel},
};

using Setter = void (QVSearchCriteria::*)(bool);

// Sets the flag that an operator code picks out of a table; codes outside it set nothing.
template<size_t N>
void setByCode(QVSearchCriteria &c, qint64 code, const Setter (&table)[N])
{
    // The code comes from the dictionary, so a negative or too large one is turned away before it
    // is used as an index.
    if (code < 0 || code >= qint64(N))
        return;
    // Null entries hold the place of codes without a meaning, so that later codes keep their
    // index.
    if (const Setter setter = table[size_t(code)])
        (c.*setter)(true);
}

// Date operators: 0 is, 1 before, 2 after, 3 is not, 5 today, 6 yesterday,
// 8 between, 9 not between; 4 and 7 mean nothing.
struct DateFlags
{
    // The members share one type and are filled by position, so two setters in the wrong order
    // would still compile. Every initializer has to follow this order.
    Setter is, before, after, isNot, today, yesterday, between, notBetween;
};

// Applies a date operator; answers whether it asks for the second date of a range.
bool setDateOperator(QVSearchCriteria &c, qint64 code, const DateFlags &f)
{
    // The position in the table is the operator code: code 5 lands on today because a null entry
    // fills place 4.
    const Setter table[] = {f.is,    f.before,    f.after, f.isNot,   nullptr,
                            f.today, f.yesterday, nullptr, f.between, f.notBetween};
    setByCode(c, code, table);
    // Tells the caller to read the second date. With code 8 the between flag is set and the answer
    // is true; with code 2 only the after flag is set and the caller leaves the second date alone.
    return code == 8 || code == 9;
}

// Size operators: 0 is, 1 less, 2 greater, 4 between, 5 not between; answers
// whether the second value of a range is read.
bool setSizeOperator(QVSearchCriteria &c, qint64 code, Setter is, Setter less, Setter greater, Setter between,
                     Setter notBetween)
{
    // Place 3 is empty, so code 4 reaches between and code 5 reaches notBetween. As with the
    // dates, the setters are told apart by position only.
    const Setter table[] = {is, less, greater, nullptr, between, notBetween};
    setByCode(c, code, table);
    return code == 4 || code == 5;
}

} // namespace

// Reads into a newly made object, so every flag that the dictionary does not mention keeps its
// default. Whether this is a same-value search is itself an entry of the dictionary and is handed
// to the readers as S.
QVSearchCriteria QVSearchCriteria::initWithSearchDict(const QVariantMap &dict)
{
    QVSearchCriteria criteria;
    criteria.initializeWithCrieriaDict(dict, boolValue(dict, kIsSameSearch));
    return criteria;
}

// Handles a criterion that compares files with each other instead of with a typed value. In a
// same-value search the flag is set at once. Otherwise the name is only noted under its priority,
// and the flag follows when applyRules calls setFirstUniqueCriterion. For the name criterion this
// means either m_isSameName is true now, or entry 5 holds "isUniqueName" until the end of the
// reading.
void QVSearchCriteria::sameValue(bool isSameSearch, Setter setter, qint64 priority, const char *uniqueName,
                                 bool clearsOnlyContent)
{
    if (isSameSearch) {
        (this->*setter)(true);
        // Size passes false here, so a same-size criterion leaves m_isOnlyContent as it was. The
        // unique branch does not touch that flag either.
        if (clearsOnlyContent)
            m_isOnlyContent = false;
    } else {
        if (!m_uniques)
            m_uniques.emplace();
        // Each criterion passes a number of its own, from 0 to 15, so that one does not displace
        // another in the map.
        m_uniques->insert(priority, QString::fromLatin1(uniqueName));
    }
}

// Order and duplicates are kept. " jpg , ,png" split at the commas gives "jpg" and "png".
void QVSearchCriteria::setExtensionsFromList(const QStringList &tokens)
{
    // Tokens are read without their surrounding blanks, and empty ones are
    // dropped: "jpg, png" must exclude "png", and "jpg,," must not exclude every
    // file without an extension. Case is kept as typed.
    QStringList extensions;
    for (const QString &token : tokens) {
        const QString trimmed = token.trimmed();
        if (!trimmed.isEmpty())
            extensions.append(trimmed);
    }
    // Replaces the earlier list as a whole. If all tokens were blank, the list ends up empty.
    m_extensions = extensions;
}

// Two exact words stand for whole groups of extensions, and both groups include the movie
// extensions. Any other text is split at its commas, so a word in another case or with a blank
// beside it is taken as an extension.
void QVSearchCriteria::defineExtensionsWithString(const QString &text)
{
    const QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    if (text == kImagesWord) {
        m_extensions = fu->imagesContentCheckExtensions() + fu->moviesContentCheckExtensions();
    } else if (text == kSongsWord) {
        m_extensions = fu->musicForTagCheckExtesnsions() + fu->moviesContentCheckExtensions();
    } else {
        setExtensionsFromList(text.split(QLatin1Char(',')));
    }
}

// Each reader looks only at its own keys, but the flags they set overlap. applyRules has to come
// last, since it asks whether a photo criterion was read, whether an extension or type filter came
// with it, and which unique names were collected.
void QVSearchCriteria::initializeWithCrieriaDict(const QVariantMap &dict, bool S)
{
    // In this order: the rules at the end read what the criteria before them set.
    resetForReading();
    readNameCriterion(dict, S);
    readDateCriteria(dict, S);
    readFileKindFilters(dict, S);
    readSizeAndContentCriteria(dict, S);
    readHardLinkCriterion(dict);
    readFolderCriteria(dict);
    readIconLockedAndVisibilityCriteria(dict);
    readKindCriterion(dict);
    readTagAndPermissionCriteria(dict);
    readSongTextCriteria(dict, S);
    readSongNumberCriteria(dict, S);
    readPhotoDateAndPlaceCriteria(dict, S);
    readPhotoPixelsAndCameraCriteria(dict, S);
    applyRules(dict);
}

// Covers only the type list, the content-only flag and the collected names. The other flags are
// not cleared, so reading into an object that was read before adds to what it holds;
// initWithSearchDict starts from a new one.
void QVSearchCriteria::resetForReading()
{
    m_types.clear();
    m_typesCount = 0;
    // Starts true and is only ever lowered by the readers, as soon as a criterion is met that
    // clears it.
    m_isOnlyContent = true;
    // An empty map, ready for sameValue. If it is still empty at the end, applyRules turns it back
    // into no map.
    m_uniques.emplace();
}

// The sub-dictionary carries two independent things: options for how names are compared, and a
// typed name with its operator. The options are read in both modes, so they also apply to a search
// for same or unique names.
void QVSearchCriteria::readNameCriterion(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 2. Name.
    if (boolValue(dict, kIsName)) {
        const std::optional<QVariantMap> s = dictionaryValue(dict, kNameStruct);
        if (s) {
            m_noExtensionCompare = boolValue(*s, kIsExcludedExtension);
            m_isExcludeExpression = boolValue(*s, kIsExcludeExpression);
            if (m_isExcludeExpression) {
                const QString separators = stringValue(*s, kSeparators);
                // An empty separator text leaves the present set alone, while the differences
                // below are replaced whenever their key exists, even by an empty set.
                if (!separators.isEmpty())
                    m_separators = characterSet(separators);
                if (s->contains(kDifferences))
                    m_differences = characterSet(stringValue(*s, kDifferences));
            }
        }
        if (s && boolValue(*s, kIsCustom)) {
            // Stored in compatibility-decomposed form: a typed "é" becomes "e" followed by a
            // combining accent. A name compared with it must be in the same form, or equal-looking
            // names will not match.
            m_name = stringValue(*s, kString).normalized(QString::NormalizationForm_KD);
            const Setter ops[] = {&C::setIsNameContains, &C::setIsNameStart, &C::setIsNameEnd,
                                  &C::setIsNameIs,       &C::setNameIsNot,   &C::setNameDoesntContains};
            // Codes 0 to 5 follow the order of the table: 0 is contains, 3 is an exact name, 5 is
            // does not contain.
            setByCode(*this, integerValue(*s, kWhichItem), ops);
        } else {
            // Reached without a sub-dictionary as well as with one that has no custom name.
            sameValue(S, &C::setIsSameName, 5, "isUniqueName", true);
        }
    }
}

// Both dates use the same operator codes, but they choose their mode differently. The modification
// date needs the custom mark in its sub-dictionary, while for the creation date the presence of
// the sub-dictionary is enough.
void QVSearchCriteria::readDateCriteria(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 3. Modification date.
    if (boolValue(dict, kIsModified)) {
        const std::optional<QVariantMap> s = dictionaryValue(dict, kModifiedStruct);
        if (s && boolValue(*s, kIsCustom)) {
            if (s->contains(kOperation))
                m_modSecs = performMacro(s->value(kOperation), integerValue(*s, kDate));
            else
                m_modSecs = doubleValue(*s, kDate);
            const DateFlags f{&C::setIsModifiedIs,      &C::setIsModifiedBefore,    &C::setIsModifiedAfter,
                              &C::setIsModifiedNot,     &C::setIsModifiedToday,     &C::setIsModifiedYesterday,
                              &C::setIsModifiedBetween, &C::setIsModifiedNotBetween};
            // The second date is read only for the codes 8 and 9. For the others m_modBetweenSecs
            // keeps its value and has no meaning.
            if (setDateOperator(*this, integerValue(*s, kWhichItem), f))
                m_modBetweenSecs = doubleValue(*s, kBetweenDate);
        } else {
            sameValue(S, &C::setIsSameModified, 0, "isUniqueModified", true);
        }
    }

    // 4. Creation date.
    if (boolValue(dict, kIsCreated)) {
        const std::optional<QVariantMap> s = dictionaryValue(dict, kCreatedStruct);
        // Having the sub-dictionary decides here, so a creation date compared between files must
        // come without one.
        if (s) {
            m_createdSecs = doubleValue(*s, kDate);
            const DateFlags f{&C::setIsCreatedIs,      &C::setIsCreatedBefore,    &C::setIsCreatedAfter,
                              &C::setIsCreatedNot,     &C::setIsCreatedToday,     &C::setIsCreatedYesterday,
                              &C::setIsCreatedBetween, &C::setIsCreatedNotBetween};
            if (setDateOperator(*this, integerValue(*s, kWhichItem), f))
                m_createdBetweenSecs = doubleValue(*s, kBetweenDate);
        } else {
            sameValue(S, &C::setIsSameCreated, 1, "isUniqueCreated", true);
        }
    }
}

// Extension and type work alike: a sub-dictionary makes a filter, and its absence makes a
// comparison between files. Either way folders are left out, since the flag is set before the mode
// is known.
void QVSearchCriteria::readFileKindFilters(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 5. Extension: a filter with a sub-dictionary, else a same-value criterion.
    if (boolValue(dict, kIsExtension)) {
        m_isExcludeFolder = true;
        const std::optional<QVariantMap> s = dictionaryValue(dict, kExtensionStruct);
        if (s) {
            // A string may be one of the group words or a comma list. An array goes straight to
            // setExtensionsFromList, so a group word inside it would be taken as an ordinary
            // extension.
            const QVariant text = s->value(kString);
            if (text.metaType().id() == QMetaType::QString) {
                defineExtensionsWithString(text.toString());
            } else if (const std::optional<QStringList> list = qvdict::stringListValue(*s, kArray)) {
                setExtensionsFromList(*list);
            }
            const qint64 which = integerValue(*s, kWhichItem);
            // With a code other than 0 and 1 the list is stored but neither flag is set. The photo
            // rule in applyRules then sees no extension filter and may replace the list.
            if (which == 1)
                m_isExtensionNot = true;
            else if (which == 0)
                m_isExtensionIs = true;
        } else {
            sameValue(S, &C::setIsSameExtension, 4, "isUniqueExtension", true);
        }
    }

    // 6. File type.
    if (boolValue(dict, kIsOSType)) {
        m_isExcludeFolder = true;
        const std::optional<QVariantMap> s = dictionaryValue(dict, kOSTypeStruct);
        if (s) {
            defineTypesWithString(s->contains(kString) ? s->value(kString) : s->value(kArray));
            // As with the extension, either flag also tells applyRules that the user chose a
            // filter, which keeps the photo rule away.
            const qint64 which = integerValue(*s, kWhichItem);
            if (which == 1)
                m_isTypeNot = true;
            else if (which == 0)
                m_isTypeIs = true;
        } else {
            sameValue(S, &C::setIsSameType, 2, "isUniqueOSType", true);
        }
    }
}

// The size sub-dictionary can carry a custom size, a limit, both or neither. A limit without a
// custom size still asks for same or unique sizes, so files can be compared by size within a
// range.
void QVSearchCriteria::readSizeAndContentCriteria(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;
    const QVariantMap none;

    // 7. Size.
    if (boolValue(dict, kIsSize)) {
        const std::optional<QVariantMap> s = dictionaryValue(dict, kSizeStruct);
        const bool custom = s && boolValue(*s, kIsCustom);
        if (custom) {
            // For a range, code 4 with 1000 and 5000 puts 1000 here and 5000 in
            // m_sizeBetweenValue. For a single bound the second value is not read.
            m_sizeValue = unsignedValue(*s, kSize);
            if (setSizeOperator(*this, integerValue(*s, kWhichItem), &C::setIsSizeIs, &C::setIsSizeLess,
                                &C::setIsSizeGreater, &C::setIsSizeBetween, &C::setIsSizeNotBetween))
                m_sizeBetweenValue = unsignedValue(*s, kSizeBetween);
        }
        // Asked apart from the custom mark. The limit has codes of its own, where 2 means between,
        // unlike the 4 of the custom size.
        if (s && boolValue(*s, kIsLimitSize)) {
            m_limitSizeValue = unsignedValue(*s, kLimitSize);
            m_isLimitSize = true;
            const Setter ops[] = {&C::setIsLimitSizeLessOrEqual, &C::setIsLimitSizeGreaterOrEqual,
                                  &C::setIsLimitSizeBetween};
            const qint64 which = integerValue(*s, kLimitWhichItem);
            setByCode(*this, which, ops);
            if (which == 2)
                m_limitSizeBetweenValue = unsignedValue(*s, kLimitSizeBetween);
        }
        // Skipped for a custom size, which is a fixed value and no comparison between files. The
        // last argument is false because comparing by size does not end a content-only search.
        if (!custom)
            sameValue(S, &C::setIsSameSize, 3, "isUniqueSize", false);
    }

    // 8. Content, with the minimum size that the search applies.
    if (boolValue(dict, kIsContent)) {
        m_isExcludeFolder = true;
        // A missing sub-dictionary is read as an empty one, so the content criterion then depends
        // on the defaults of the value readers.
        const QVariantMap s = dictionaryValue(dict, kContentStruct).value_or(none);
        m_isCompareContent = boolValue(s, kIsCompareContent);
        m_isSkipSize = boolValue(s, kIsSkipSize);
        if (m_isSkipSize) {
            // Number and unit are kept as entered; minimumSize turns them into one figure when
            // asked.
            m_skipSizeValue = unsignedValue(s, kSkipSize);
            m_skipSizeScale = integerValue(s, kSkipWhichScale);
        }
    }
}

// The scale counts how many times the value is multiplied by 1000, so the units are decimal: value
// 5 with scale 2 gives 5000000. Scale 0 returns the value as it is, and so does any scale below 1
// or above 3.
quint64 QVSearchCriteria::bytesForSkipSize(quint64 value, qint64 scale)
{
    quint64 bytes = value;
    for (qint64 step = 0; scale >= 1 && scale <= 3 && step < scale; ++step) {
        // Tested before multiplying, since an unsigned product wraps round silently and a huge
        // minimum would turn into a small one. 18446744073709551 still fits when multiplied by
        // 1000; one more gives the largest value instead.
        if (bytes > std::numeric_limits<quint64>::max() / 1000)
            return std::numeric_limits<quint64>::max();
        bytes *= 1000;
    }
    return bytes;
}

// Without a skip size the answer is 0, and no unsigned size falls below that.
quint64 QVSearchCriteria::minimumSize() const
{
    return m_isSkipSize ? bytesForSkipSize(m_skipSizeValue, m_skipSizeScale) : 0;
}

// There is no on/off entry for this criterion: a missing sub-dictionary is what selects the
// standard treatment. When it exists, 1 and 2 pick one of the other modes, and any other code sets
// none of the three flags.
void QVSearchCriteria::readHardLinkCriterion(const QVariantMap &dict)
{
    // 9. Hard links.
    if (const std::optional<QVariantMap> s = dictionaryValue(dict, kHardLinkStruct)) {
        const qint64 which = integerValue(*s, kWhichRadio);
        if (which == 1)
            m_isHardLinkOnly = true;
        else if (which == 2)
            m_isHardLinkReportNone = true;
    } else {
        m_isHardLinkStandard = true;
    }
}

// The empty and the not-empty choice are separate marks, so one dictionary can set both. Their
// side options are read only inside the choice they belong to.
void QVSearchCriteria::readFolderCriteria(const QVariantMap &dict)
{
    const QVariantMap none;

    // 10. Folders.
    if (boolValue(dict, kIsFolder)) {
        const QVariantMap s = dictionaryValue(dict, kFolderStruct).value_or(none);
        if (boolValue(s, kIsFolderIsEmpty)) {
            m_isFolderEmpty = true;
            m_isExcludeEFCustIcon = boolValue(s, kIsExcludeCustomIcon);
            m_isNestedEmptied = boolValue(s, kIsNeastedEmptied);
        }
        if (boolValue(s, kIsFolderIsNotEmpty)) {
            m_isFolderNotEmpty = true;
            // Makes isSameSearch answer true on its own, since folders are then compared with each
            // other.
            m_isFolderCompareContent = boolValue(s, kIsCompareContent);
        }
        if (boolValue(s, kIsDoNotReportFolders))
            m_isExcludeFolder = true;
    }

    // 11.
    if (boolValue(dict, kIsEmptyFile)) {
        // Folders are left out because the criterion is about files. It also makes
        // isGetTotalFileSize answer true.
        m_isExcludeFolder = true;
        m_isEmptyFile = true;
    }
    if (boolValue(dict, kIsPackagesAsFolder))
        m_treatPackAsFolder = true;
}

void QVSearchCriteria::readIconLockedAndVisibilityCriteria(const QVariantMap &dict)
{
    const QVariantMap none;

    // 12. Custom icon and locked.
    if (boolValue(dict, kIsHasCustomIcon)) {
        // Cleared as soon as the criterion is switched on, whichever code follows. The locked
        // criterion does the same.
        m_isOnlyContent = false;
        const qint64 which = integerValue(dictionaryValue(dict, kCustomIconStruct).value_or(none), kWhichItem);
        if (which == 1)
            m_isHasCustomIconNot = true;
        else if (which == 0)
            m_isHasCustomIcon = true;
    }
    if (boolValue(dict, kIsLocked)) {
        m_isOnlyContent = false;
        const qint64 which = integerValue(dictionaryValue(dict, kLockedStruct).value_or(none), kWhichItem);
        if (which == 1)
            m_isLockedNot = true;
        else if (which == 0)
            m_isLockedIs = true;
    }

    // 13. Visibility.
    if (!boolValue(dict, kIsVisibility)) {
        // Without the criterion only the visible flag is set. With it, code 0 sets only the
        // invisible flag, code 1 sets both, and any other code leaves both as they were.
        m_isVisible = true;
    } else {
        const qint64 which = integerValue(dictionaryValue(dict, kVisibilityStruct).value_or(none), kWhichItem);
        if (which == 0) {
            m_isInvisible = true;
        } else if (which == 1) {
            m_isInvisible = true;
            m_isVisible = true;
        }
    }
}

// Two codes are read: one for is or is not, one for the kind itself. With 1 and 0 the criteria say
// "not an alias"; with 0 and 2 they say "a document".
void QVSearchCriteria::readKindCriterion(const QVariantMap &dict)
{
    const QVariantMap none;

    // 14. Kind.
    if (boolValue(dict, kIsKind)) {
        const QVariantMap s = dictionaryValue(dict, kKindStruct).value_or(none);
        // Has to be settled before the switch, which looks at m_isKindNot in the alias case.
        const qint64 which = integerValue(s, kWhichItem);
        if (which == 1)
            m_isKindNot = true;
        else if (which == 0)
            m_isKindIs = true;
        switch (integerValue(s, kWhichItem2)) {
        case 0:
            m_isKindAlias = true;
            // Only the negated alias leaves folders out. The other kinds do so whether they are
            // negated or not.
            if (m_isKindNot)
                m_isExcludeFolder = true;
            break;
        case 1:
            m_isKindFont = true;
            m_isExcludeFolder = true;
            break;
        case 2:
            m_isKindDocument = true;
            // Kept apart from m_extensions, so a document kind and an extension filter can stand
            // side by side without overwriting each other.
            m_documentsArray = QVFilesUtilities::sharedControl()->documentExtensions().split(QLatin1Char(','));
            m_isExcludeFolder = true;
            break;
        case 3:
            m_isCompressedFile = true;
            m_isExcludeFolder = true;
            break;
        // An unknown kind leaves the is or is not flag set, and isKind still answers true.
        default:
            break;
        }
    }
}

void QVSearchCriteria::readTagAndPermissionCriteria(const QVariantMap &dict)
{
    using C = QVSearchCriteria;
    const QVariantMap none;

    // 15. Finder tag.
    if (boolValue(dict, kIsFinderTag)) {
        m_isOnlyContent = false;
        const QVariantMap s = dictionaryValue(dict, kFinderTagStruct).value_or(none);
        // Stored as the raw code, without a range check. The other code tells whether files must
        // have the tag or must not have it.
        m_whichFinderTag = integerValue(s, kWhichItem2);
        const qint64 which = integerValue(s, kWhichItem);
        if (which == 1)
            m_isFinderTagNot = true;
        else if (which == 0)
            m_isFinderTagIs = true;
    }

    // 16. Permissions.
    if (boolValue(dict, kIsPermissions)) {
        m_isOnlyContent = false;
        // The real user ID, not the effective one, taken once while reading. It is set only when
        // the permission criterion is on.
        m_userID = quint32(getuid());
        const Setter ops[] = {&C::setIsPReadWrite, &C::setIsPRead,      &C::setIsPWrite,
                              &C::setIsPNoAccess,  &C::setIsPOwnership, &C::setIsPNotOwnership};
        // Codes 0 to 3 ask for an access right, 4 and 5 for ownership.
        setByCode(*this, integerValue(dictionaryValue(dict, kPermissionsStruct).value_or(none), kWhichItem), ops);
    }
}

// The four song texts follow one pattern, so they are rows of a table that one loop reads. Another
// text criterion needs a row here, its unique name in kUniqueFlags and its flags in the summary
// predicates.
void QVSearchCriteria::readSongTextCriteria(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 17. Song name, artist, album, genre.
    struct TextCriterion
    {
        QLatin1String flag, structKey;
        // A pointer to the member, so that the loop can store each text in its own field of this
        // object.
        QString QVSearchCriteria::*value;
        Setter same;
        // The key under which sameValue notes the unique name. It must differ from the priorities
        // used by the other readers.
        qint64 priority;
        const char *uniqueName;
        // Same code order as for the file name: contains, starts, ends, is, is not, does not
        // contain.
        Setter ops[6];
    };
    const TextCriterion songTexts[] = {
        {kIsSongName,
         kSongNameStruct,
         &C::m_songName,
         &C::setIsSongNameSame,
         11,
         "isUniqueSongName",
         {&C::setIsSongNameContains, &C::setIsSongNameStart, &C::setIsSongNameEnd, &C::setIsSongNameIs,
          &C::setIsSongNameIsNot, &C::setIsSongNameDoesntContain}},
        {kIsArtist,
         kArtistStruct,
         &C::m_artistName,
         &C::setIsSameArtist,
         12,
         "isUniqueArtist",
         {&C::setIsArtistContains, &C::setIsArtistStart, &C::setIsArtistEnd, &C::setIsArtistIs, &C::setIsArtistIsNot,
          &C::setIsArtistDoesntContain}},
        {kIsAlbum,
         kAlbumStruct,
         &C::m_albumName,
         &C::setIsSameAlbum,
         13,
         "isUniqueALbum",
         {&C::setIsAlbumContains, &C::setIsAlbumStart, &C::setIsAlbumEnd, &C::setIsAlbumIs, &C::setIsAlbumIsNot,
          &C::setIsAlbumDoesntContain}},
        {kIsGenre,
         kGenreStruct,
         &C::m_genreName,
         &C::setIsSameGenre,
         14,
         "isUniqueGenre",
         {&C::setIsGenreContains, &C::setIsGenreStart, &C::setIsGenreEnd, &C::setIsGenreIs, &C::setIsGenreIsNot,
          &C::setIsGenreDoesntContain}},
    };
    for (const TextCriterion &t : songTexts) {
        if (!boolValue(dict, t.flag))
            continue;
        // Set before the sub-dictionary is looked at, so a comparison between files and a typed
        // text both leave folders out and mark the song tags as used.
        m_isExcludeFolder = true;
        m_isSongTags = true;
        if (const std::optional<QVariantMap> s = dictionaryValue(dict, t.structKey)) {
            // Stored as typed; the decomposition that the file name gets is not applied to song
            // texts.
            this->*t.value = stringValue(*s, kString);
            setByCode(*this, integerValue(*s, kWhichItem), t.ops);
        } else {
            sameValue(S, t.same, t.priority, t.uniqueName, true);
        }
    }
}

void QVSearchCriteria::readSongNumberCriteria(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 18. Year, cut to 16 bits by clamping: a huge number must not wrap round.
    if (boolValue(dict, kIsYear)) {
        m_isExcludeFolder = true;
        m_isSongTags = true;
        if (const std::optional<QVariantMap> s = dictionaryValue(dict, kYearStruct)) {
            // 40000 becomes 32767; a plain cast to 16 bits would have made it -25536.
            m_year = qint16(std::clamp<qint64>(integerValue(*s, kYear), -32768, 32767));
            const Setter ops[] = {&C::setIsYearIs, &C::setIsYearLess, &C::setIsYearGreater};
            setByCode(*this, integerValue(*s, kWhichItem), ops);
        } else {
            sameValue(S, &C::setIsSameYear, 6, "isUniqueYear", true);
        }
    }

    // 19. Duration.
    if (boolValue(dict, kIsDuration)) {
        m_isExcludeFolder = true;
        m_isSongTags = true;
        if (const std::optional<QVariantMap> s = dictionaryValue(dict, kDurationStruct)) {
            // Read ahead of the custom mark, so the tolerance is stored whether or not a duration
            // was typed.
            m_durationTolerance = unsignedValue(*s, kTolerance);
            if (boolValue(*s, kIsCustom)) {
                m_durationTime = unsignedValue(*s, kDuration);
                const Setter ops[] = {&C::setIsDurationIs, &C::setIsDurationLess, &C::setIsDurationGreater};
                setByCode(*this, integerValue(*s, kWhichItem), ops);
            }
        } else {
            sameValue(S, &C::setIsSameDuration, 7, "isUniqueDuration", true);
        }
    }

    // 20. Playlist.
    if (const std::optional<QVariantMap> s = dictionaryValue(dict, kPlaylistStruct)) {
        // The playlist has no on/off entry: its sub-dictionary alone switches it on. Unlike the
        // criteria above, it neither leaves folders out nor marks song tags as used.
        m_playlistName = stringValue(*s, kString);
        m_isPlaylist = true;
    }
}

// Both criteria set m_isPhotoTag, which makes applyRules limit the search to images if the user
// gave no extension or type filter.
void QVSearchCriteria::readPhotoDateAndPlaceCriteria(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 21. Date taken.
    if (boolValue(dict, kIsDateTaken)) {
        m_isExcludeFolder = true;
        m_isPhotoTag = true;
        // As with the creation date, the sub-dictionary itself means a typed date; no custom mark
        // is asked for.
        if (const std::optional<QVariantMap> s = dictionaryValue(dict, kDateTakenStruct)) {
            m_takenSecs = doubleValue(*s, kDate);
            const DateFlags f{&C::setIsDateTakenIs,      &C::setIsDateTakenBefore,    &C::setIsDateTakenAfter,
                              &C::setIsDateTakenNot,     &C::setIsDateTakenToday,     &C::setIsDateTakenYesterday,
                              &C::setIsDateTakenBetween, &C::setIsDateTakenNotBetween};
            if (setDateOperator(*this, integerValue(*s, kWhichItem), f))
                m_takenBetweenSecs = doubleValue(*s, kBetweenDate);
        } else {
            sameValue(S, &C::setIsSameDateTaken, 9, "isUniqueDateTaken", true);
        }
    }

    // 22. Location taken.
    if (boolValue(dict, kIsLocationTaken)) {
        m_isExcludeFolder = true;
        m_isPhotoTag = true;
        const std::optional<QVariantMap> s = dictionaryValue(dict, kLocationTakenStruct);
        // Read apart from the custom mark, so a search for photos taken at the same place can
        // carry a tolerance without a typed position.
        if (s && boolValue(*s, kIsTolerance)) {
            m_latitudeTolerance = doubleValue(*s, kToleranceLatitude);
            m_longitudeTolerance = doubleValue(*s, kToleranceLongitude);
        }
        if (s && boolValue(*s, kIsCustom)) {
            m_latitude = doubleValue(*s, kLatitudeDegressValue);
            m_longitude = doubleValue(*s, kLongitudeDegressValue);
            // The references are kept as text beside the degrees; the values are not adjusted by
            // them here.
            m_latitudeRef = stringValue(*s, kLatitudeRef);
            m_longitudeRef = stringValue(*s, kLongitudeRef);
            const qint64 which = integerValue(*s, kWhichItem);
            if (which == 1)
                m_isLocationTakenIsNot = true;
            else if (which == 0)
                m_isLocationTakenIs = true;
        } else {
            sameValue(S, &C::setIsSameLocationTaken, 10, "isUniqueLocationTaken", true);
        }
    }
}

// One operator code serves width and height together, while a mark for each tells which of them
// takes part. Dimensions that are not marked keep their values.
void QVSearchCriteria::readPhotoPixelsAndCameraCriteria(const QVariantMap &dict, bool S)
{
    using C = QVSearchCriteria;

    // 23. Pixel size.
    if (boolValue(dict, kIsPixelsSize)) {
        m_isExcludeFolder = true;
        m_isPhotoTag = true;
        if (const std::optional<QVariantMap> s = dictionaryValue(dict, kPixelsSizeStruct)) {
            m_isPixelsWidthSize = boolValue(*s, kIsWidth);
            m_isPixelsHeightSize = boolValue(*s, kIsHeight);
            // Remembered because the second bound is needed in two places. With only the width
            // marked, code 4 and the widths 800 and 1200, m_pixelsWidth is 800, m_pixelsBetWidth
            // is 1200 and the height fields are not touched.
            const bool range =
                setSizeOperator(*this, integerValue(*s, kWhichItem), &C::setIsPixelsIs, &C::setIsPixelsLess,
                                &C::setIsPixelsGreater, &C::setIsPixelsBetween, &C::setIsPixelsNotBetween);
            if (m_isPixelsWidthSize) {
                m_pixelsWidth = unsignedValue(*s, kWidth);
                if (range)
                    m_pixelsBetWidth = unsignedValue(*s, kWidthBetween);
            }
            if (m_isPixelsHeightSize) {
                m_pixelsHeight = unsignedValue(*s, kHeight);
                if (range)
                    m_pixelsBetHeight = unsignedValue(*s, kHeightBetween);
            }
        } else {
            sameValue(S, &C::setIsSamePixelsSize, 8, "isUniquePixelsSize", true);
        }
    }

    // 24. Camera model.
    if (boolValue(dict, kIsCameraModel)) {
        m_isExcludeFolder = true;
        m_isPhotoTag = true;
        if (const std::optional<QVariantMap> s = dictionaryValue(dict, kCameraModelStruct)) {
            // Several models can be typed with commas between them. Each piece is trimmed, so a
            // blank after a comma does not become part of the model text.
            QStringList models = stringValue(*s, kString).split(QLatin1Char(','));
            for (QString &model : models)
                model = model.trimmed();
            m_cameraMakeModel = models;
            m_cameraTag = integerValue(*s, kWhichRadio);
            const Setter ops[] = {&C::setIsCameraModelContains, &C::setIsCameraModelStart,
                                  &C::setIsCameraModelEnd,      &C::setIsCameraModelIs,
                                  &C::setIsCameraModelIsNot,    &C::setIsCameraModelDoesntContain};
            setByCode(*this, integerValue(*s, kWhichItem), ops);
        } else {
            sameValue(S, &C::setIsSameCameraModel, 15, "isUniqueCameraModel", true);
        }
    }
}

// These rules look at the criteria as a whole. An empty-folder search combined with a size
// criterion stops reporting folders. The unique names come last, and m_uniques is left without a
// value in either case, so it is filled only while reading.
void QVSearchCriteria::applyRules(const QVariantMap &dict)
{
    // 25.
    if (boolValue(dict, kIsSpecial)) {
        // Overrides what the kind criterion chose: the alias flag is dropped and the "is" flag is
        // set.
        m_isKindAlias = false;
        m_isKindIs = true;
    }

    // 26. Photo rule: a photo criterion without a filter of its own looks at images only.
    if (m_isPhotoTag && !m_isExtensionIs && !m_isExtensionNot && !m_isTypeIs && !m_isTypeNot) {
        // Only the filter flags are asked about. A comparison of extensions or types between files
        // does not count as a filter, so the rule still applies then.
        const QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
        m_isExtensionIs = true;
        m_isTypeIs = true;
        // Together with the next flag this is what the kind criterion sets for "is not an alias",
        // so aliases to images are kept out.
        m_isKindAlias = true;
        m_isKindNot = true;
        m_typesCount = 0;
        // The utilities build the type list from the selected method and report its length through
        // the pointer, so both members must be taken from this one call.
        m_types = fu->typesFormattedToCheckWithSelector(&QVFilesUtilities::imagesTypes, &m_typesCount);
        // Replaces any list stored earlier under an operator code that set no flag.
        m_extensions = fu->imagesExtensions().split(QLatin1Char(','));
    }

    // 27. Empty-folder rule.
    if ((isSize() || isCustomSize()) && m_isFolderEmpty)
        m_isExcludeFolder = true;

    // 28. Unique rule.
    if (m_uniques && !m_uniques->isEmpty())
        setFirstUniqueCriterion();
    else
        m_uniques.reset();
}

// Takes the first row with exactly this name and stops. An unknown name changes nothing.
void QVSearchCriteria::setUniqueFlag(const QString &uniqueName, bool value)
{
    for (const UniqueFlag &u : kUniqueFlags) {
        if (uniqueName == QLatin1String(u.name)) {
            (this->*u.setter)(value);
            return;
        }
    }
}

// Switches on the flag of every collected name, not just of one. With unique name and unique size
// in the dictionary the map holds 3 for size and 5 for name, and both flags are true afterwards.
// Without a map nothing happens.
void QVSearchCriteria::setFirstUniqueCriterion()
{
    if (!m_uniques)
        return;
    for (const QString &name : std::as_const(*m_uniques))
        setUniqueFlag(name, true);
    // Kept so that removeCriterionSet knows which flags to clear later.
    m_searchedUniques = std::move(m_uniques);
    // An optional that was moved from still holds a value, so it is reset to say that nothing is
    // waiting any more.
    m_uniques.reset();
}

// The counterpart of setFirstUniqueCriterion. It clears only the flags of the remembered names and
// keeps the names, so a second call has the same result.
void QVSearchCriteria::removeCriterionSet()
{
    if (!m_searchedUniques)
        return;
    for (const QString &name : std::as_const(*m_searchedUniques))
        setUniqueFlag(name, false);
}

// ---- Summary predicates --------------------------------------------------------

bool QVSearchCriteria::isName() const
{
    // The comparison options count too, so ignoring the extension makes this true even without a
    // name operator.
    return m_isSameName || m_isUniqueName || m_isNameContains || m_isNameStart || m_isNameEnd || m_isNameIs
           || m_nameIsNot || m_nameDoesntContains || m_noExtensionCompare || m_isExcludeExpression;
}

bool QVSearchCriteria::isSize() const
{
    // Covers sizes compared between files and the minimum size of the content criterion. Typed
    // sizes and limits belong to isCustomSize.
    return m_isSameSize || m_isUniqueSize || m_isSkipSize;
}

bool QVSearchCriteria::isCustomSize() const
{
    // The general limit flag is listed beside its three operators, so a limit whose code matched
    // no operator still counts.
    return m_isLimitSize || m_isLimitSizeLessOrEqual || m_isLimitSizeGreaterOrEqual || m_isLimitSizeBetween
           || m_isSizeIs || m_isSizeLess || m_isSizeGreater || m_isSizeBetween || m_isSizeNotBetween;
}

bool QVSearchCriteria::isType() const
{
    // Includes comparisons between files; isTypeNoSameUnique answers for the filters alone.
    return m_isSameType || m_isUniqueType || m_isTypeIs || m_isTypeNot;
}

bool QVSearchCriteria::isExtension() const
{
    return m_isSameExtension || m_isUniqueExtension || m_isExtensionIs || m_isExtensionNot;
}

bool QVSearchCriteria::isKind() const
{
    // Also true after the photo rule, which sets the alias and "is not" flags without any kind
    // criterion.
    return m_isKindAlias || m_isKindFont || m_isKindDocument || m_isKindIs || m_isKindNot || m_isCompressedFile;
}

bool QVSearchCriteria::isDateModified() const
{
    return m_isSameModified || m_isUniqueModified || m_isModifiedIs || m_isModifiedBefore || m_isModifiedAfter
           || m_isModifiedNot || m_isModifiedToday || m_isModifiedYesterday || m_isModifiedBetween
           || m_isModifiedNotBetween;
}

bool QVSearchCriteria::isDateCreated() const
{
    return m_isSameCreated || m_isUniqueCreated || m_isCreatedIs || m_isCreatedBefore || m_isCreatedAfter
           || m_isCreatedNot || m_isCreatedToday || m_isCreatedYesterday || m_isCreatedBetween || m_isCreatedNotBetween;
}

bool QVSearchCriteria::isSongName() const
{
    return m_isSongNameSame || m_isSongNameUnique || m_isSongNameContains || m_isSongNameStart || m_isSongNameEnd
           || m_isSongNameIs || m_isSongNameIsNot || m_isSongNameDoesntContain;
}

bool QVSearchCriteria::isArtist() const
{
    return m_isSameArtist || m_isUniqueArtist || m_isArtistContains || m_isArtistStart || m_isArtistEnd || m_isArtistIs
           || m_isArtistIsNot || m_isArtistDoesntContain;
}

bool QVSearchCriteria::isAlbum() const
{
    return m_isSameAlbum || m_isUniqueAlbum || m_isAlbumContains || m_isAlbumStart || m_isAlbumEnd || m_isAlbumIs
           || m_isAlbumIsNot || m_isAlbumDoesntContain;
}

bool QVSearchCriteria::isGenre() const
{
    return m_isSameGenre || m_isUniqueGenre || m_isGenreContains || m_isGenreStart || m_isGenreEnd || m_isGenreIs
           || m_isGenreIsNot || m_isGenreDoesntContain;
}

bool QVSearchCriteria::isYear() const
{
    return m_isSameYear || m_isUniqueYear || m_isYearIs || m_isYearLess || m_isYearGreater;
}

bool QVSearchCriteria::isDuration() const
{
    return m_isSameDuration || m_isUniqueDuration || m_isDurationIs || m_isDurationLess || m_isDurationGreater;
}

bool QVSearchCriteria::isDateTaken() const
{
    return m_isSameDateTaken || m_isUniqueDateTaken || m_isDateTakenIs || m_isDateTakenBefore || m_isDateTakenAfter
           || m_isDateTakenNot || m_isDateTakenToday || m_isDateTakenYesterday || m_isDateTakenBetween
           || m_isDateTakenNotBetween;
}

bool QVSearchCriteria::isLocationTaken() const
{
    return m_isSameLocationTaken || m_isUniqueLocationTaken || m_isLocationTakenIs || m_isLocationTakenIsNot;
}

bool QVSearchCriteria::isPixelsSize() const
{
    // Marking the width or the height is enough, even if the operator code set no flag.
    return m_isSamePixelsSize || m_isUniquePixelsSize || m_isPixelsWidthSize || m_isPixelsHeightSize || m_isPixelsIs
           || m_isPixelsLess || m_isPixelsGreater || m_isPixelsBetween || m_isPixelsNotBetween;
}

bool QVSearchCriteria::isCameraModel() const
{
    return m_isSameCameraModel || m_isUniqueCameraModel || m_isCameraModelContains || m_isCameraModelStart
           || m_isCameraModelEnd || m_isCameraModelIs || m_isCameraModelIsNot || m_isCameraModelDoesntContain;
}

bool QVSearchCriteria::isFolder() const
{
    // Looks only at choices about folder contents. m_isExcludeFolder is left out because criteria
    // about files set it as well.
    return m_isFolderEmpty || m_isExcludeEFCustIcon || m_isNestedEmptied || m_isFolderNotEmpty
           || m_isFolderCompareContent;
}

bool QVSearchCriteria::isPermissions() const
{
    return m_isPReadWrite || m_isPRead || m_isPWrite || m_isPNoAccess || m_isPOwnership || m_isPNotOwnership;
}

bool QVSearchCriteria::isTypeNoSameUnique() const
{
    // Also true after the photo rule, which sets m_isTypeIs by itself.
    return m_isTypeIs || m_isTypeNot;
}

bool QVSearchCriteria::isExtensionNoSameUnique() const
{
    return m_isExtensionIs || m_isExtensionNot;
}

bool QVSearchCriteria::extensionNedeed() const
{
    // Only the document kind sets m_documentsArray, the list of extensions that goes with it.
    return m_isKindDocument;
}

bool QVSearchCriteria::releaseItemNedeed() const
{
    // False for the font, document and compressed kinds and for an excluding extension filter,
    // whatever else is set.
    return !(m_isKindFont || m_isKindDocument || m_isCompressedFile) && !m_isExtensionNot;
}

bool QVSearchCriteria::isGetTotalFileSize() const
{
    // True when the criteria judge a file by a fixed size: empty files, typed sizes and limits.
    // Comparing sizes between files is not enough.
    return m_isEmptyFile || isCustomSize();
}

bool QVSearchCriteria::isSameSearch() const
{
    // Any one "same" flag is enough. Comparing the contents of folders belongs here too, though it
    // has no unique counterpart.
    return m_isSameName || m_isSameModified || m_isSameCreated || m_isSameType || m_isSameExtension || m_isSameSize
           || m_isSongNameSame || m_isSameArtist || m_isSameAlbum || m_isSameGenre || m_isSameYear || m_isSameDuration
           || m_isSameDateTaken || m_isSameLocationTaken || m_isSamePixelsSize || m_isSameCameraModel
           || m_isFolderCompareContent;
}

bool QVSearchCriteria::isUniqueSearch() const
{
    // Names still waiting in m_uniques count like flags, so the answer is already right between
    // the reading of a criterion and setFirstUniqueCriterion.
    return m_isUniqueName || m_isUniqueModified || m_isUniqueCreated || m_isUniqueType || m_isUniqueExtension
           || m_isUniqueSize || m_isSongNameUnique || m_isUniqueArtist || m_isUniqueAlbum || m_isUniqueGenre
           || m_isUniqueYear || m_isUniqueDuration || m_isUniqueDateTaken || m_isUniqueLocationTaken
           || m_isUniquePixelsSize || m_isUniqueCameraModel || (m_uniques && !m_uniques->isEmpty());
}

bool QVSearchCriteria::isOnlySameDuration() const
{
    // "Only" refers to the duration flags: other criteria may be set and the answer is still true.
    return m_isSameDuration && !m_isUniqueDuration && !m_isDurationIs && !m_isDurationLess && !m_isDurationGreater;
}

// ---- Fixed answers ---------------------------------------------------------------

double QVSearchCriteria::performMacro(const QVariant &, qint64) const
{
    return 0.0;
}

qint64 QVSearchCriteria::searchedFilesKind() const
{
    return 0;
}

QString QVSearchCriteria::imagesTypes() const
{
    return QString(QLatin1String(""));
}

void QVSearchCriteria::defineTypesWithString(const QVariant &)
{
}

// Replaces the types with the given ones, in their order and with duplicates kept. An empty list
// clears them.
void QVSearchCriteria::setOSTypes(const QStringList &osTypes)
{
    m_types.clear();
    m_types.reserve(size_t(osTypes.size()));
    // Each type is wrapped in single quotes before it is converted, so the caller passes the bare
    // type: ABCD is handed on as 'ABCD'.
    for (const QString &type : osTypes)
        m_types.push_back(QVFilesUtilities::typeCodeFromFileType(QLatin1Char('\'') + type + QLatin1Char('\'')));
    // The count is stored beside the list and must be renewed whenever the list changes.
    m_typesCount = m_types.size();
}
