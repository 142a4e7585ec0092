/*
 * Turns a loosely typed settings dictionary into one plain value record, so that code testing
 * files reads ready-made booleans, numbers and lists instead of looking up and converting
 * QVariants for each file. A static factory is the way in: the constructor is private, and behind
 * it stand a reset, a chain of readers that each take one group of criteria, and a closing step
 * for rules drawn from what was read. The readers fill the record's own fields, so the closing
 * step has to run after them. Flags and their operands are stored apart, and the inline setters
 * keep no consistency between them.
 */
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

// A source's criteria dictionary parsed into flat flags and values that the
// indexer and the duplicate search test cheaply. Made once from a dictionary by
// initWithSearchDict() and then only read. The dictionary may come from an old
// or damaged settings file: a field of the wrong type reads as absent or 0,
// never as a failure.
//
// Readers: the search reads isSameName, isSameModified, isSameExtension,
// isSameSize, isCompareContent, isExtensionNot, extensions and minimumSize; the indexer reads
// isExtensionIs and extensions. The other fields are parsed for completeness.
class QVSearchCriteria
{
public:
    using CharacterSet = QSet<char32_t>;
    // Unique-criterion names by priority; none once the parse has used them.
    using Uniques = std::optional<QMap<qint64, QString>>;

    // Returns a complete record by value and has no error result, so a caller that must tell a
    // damaged dictionary from an empty one has to look at the dictionary itself. The record holds
    // no pointer or reference to the dictionary, which may be changed or destroyed afterwards.
    static QVSearchCriteria initWithSearchDict(const QVariantMap &dict);

    // ---- Fields, by criterion group -----------------------------------------
    // name
    bool isSameName() const { return m_isSameName; }
    // Like every inline setter here, this writes exactly one field. Calling setIsSameName(true)
    // leaves m_isUniqueName as it was, so code that switches a criterion from one mode to another
    // must clear the old flag itself.
    void setIsSameName(bool v) { m_isSameName = v; }
    bool isUniqueName() const { return m_isUniqueName; }
    void setIsUniqueName(bool v) { m_isUniqueName = v; }
    bool isNameContains() const { return m_isNameContains; }
    void setIsNameContains(bool v) { m_isNameContains = v; }
    bool isNameStart() const { return m_isNameStart; }
    void setIsNameStart(bool v) { m_isNameStart = v; }
    bool isNameEnd() const { return m_isNameEnd; }
    void setIsNameEnd(bool v) { m_isNameEnd = v; }
    // Reads a stored flag, one comparison mode among several. The similarly named isName() in the
    // summary section has no field behind it and is worked out on each call, so the two are not
    // interchangeable.
    bool isNameIs() const { return m_isNameIs; }
    void setIsNameIs(bool v) { m_isNameIs = v; }
    bool nameIsNot() const { return m_nameIsNot; }
    void setNameIsNot(bool v) { m_nameIsNot = v; }
    bool nameDoesntContains() const { return m_nameDoesntContains; }
    void setNameDoesntContains(bool v) { m_nameDoesntContains = v; }
    bool noExtensionCompare() const { return m_noExtensionCompare; }
    void setNoExtensionCompare(bool v) { m_noExtensionCompare = v; }
    bool isExcludeExpression() const { return m_isExcludeExpression; }
    void setIsExcludeExpression(bool v) { m_isExcludeExpression = v; }
    // One text serves the whole name group: contains, start, end, is and the negated modes have no
    // operand of their own, so two modes set together would be tested against the same string. The
    // reference points into the record. Binding it to the result of a temporary, as in
    // initWithSearchDict(d).name(), leaves it dangling once the statement ends; keep the record in
    // a variable first.
    const QString &name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    // Elements are whole code points, not UTF-16 units. A QString stores U+1F600 as two QChars,
    // while here it is one char32_t, so a name has to be walked by code point (for example through
    // toUcs4()) before its characters are looked up. Looking up single QChars would miss every
    // character above U+FFFF.
    const CharacterSet &differences() const { return m_differences; }
    void setDifferences(const CharacterSet &v) { m_differences = v; }
    // Being a QSet, this drops repeats and keeps no order: adding '-', '_' and '-' leaves two
    // elements. Use it for membership tests, and sort a copy first if the characters must be shown
    // or saved in a stable order.
    const CharacterSet &separators() const { return m_separators; }
    void setSeparators(const CharacterSet &v) { m_separators = v; }
    // modification date
    bool isSameModified() const { return m_isSameModified; }
    void setIsSameModified(bool v) { m_isSameModified = v; }
    bool isUniqueModified() const { return m_isUniqueModified; }
    void setIsUniqueModified(bool v) { m_isUniqueModified = v; }
    // The date modes are independent booleans rather than one enum value, so the type does not
    // prevent two of them from being true together. New code that picks a mode should test them in
    // a deliberate order and handle the case where all are false, which is how a fresh record
    // starts.
    bool isModifiedIs() const { return m_isModifiedIs; }
    void setIsModifiedIs(bool v) { m_isModifiedIs = v; }
    bool isModifiedBefore() const { return m_isModifiedBefore; }
    void setIsModifiedBefore(bool v) { m_isModifiedBefore = v; }
    bool isModifiedAfter() const { return m_isModifiedAfter; }
    void setIsModifiedAfter(bool v) { m_isModifiedAfter = v; }
    bool isModifiedNot() const { return m_isModifiedNot; }
    void setIsModifiedNot(bool v) { m_isModifiedNot = v; }
    bool isModifiedToday() const { return m_isModifiedToday; }
    void setIsModifiedToday(bool v) { m_isModifiedToday = v; }
    bool isModifiedYesterday() const { return m_isModifiedYesterday; }
    void setIsModifiedYesterday(bool v) { m_isModifiedYesterday = v; }
    bool isModifiedBetween() const { return m_isModifiedBetween; }
    void setIsModifiedBetween(bool v) { m_isModifiedBetween = v; }
    bool isModifiedNotBetween() const { return m_isModifiedNotBetween; }
    void setIsModifiedNotBetween(bool v) { m_isModifiedNotBetween = v; }
    // 0.0 is the starting value and also what an unreadable field gives, so the number alone does
    // not show that a date was chosen; look at the mode flags first. It is a double, so an
    // equality test also compares fractions: 1000.0 and 1000.4 differ although both fall within
    // the same whole second.
    double modSecs() const { return m_modSecs; }
    void setModSecs(double v) { m_modSecs = v; }
    // The other end of the range for the between modes, with modSecs() as the first. The setters
    // store both as given and do not order them: after setModSecs(200) and setModBetweenSecs(100)
    // a test of the form first <= x && x <= second accepts no value. Code that fills the pair by
    // hand has to put the smaller one first or let its test allow for either order.
    double modBetweenSecs() const { return m_modBetweenSecs; }
    void setModBetweenSecs(double v) { m_modBetweenSecs = v; }
    // creation date
    bool isSameCreated() const { return m_isSameCreated; }
    void setIsSameCreated(bool v) { m_isSameCreated = v; }
    bool isUniqueCreated() const { return m_isUniqueCreated; }
    void setIsUniqueCreated(bool v) { m_isUniqueCreated = v; }
    // This group repeats the modification-date group field for field, and the date-taken group
    // further down does so again. A new date mode therefore needs a flag in each of the three, and
    // support in two readers: readDateCriteria() covers modification and creation,
    // readPhotoDateAndPlaceCriteria() covers the date taken.
    bool isCreatedIs() const { return m_isCreatedIs; }
    void setIsCreatedIs(bool v) { m_isCreatedIs = v; }
    bool isCreatedBefore() const { return m_isCreatedBefore; }
    void setIsCreatedBefore(bool v) { m_isCreatedBefore = v; }
    bool isCreatedAfter() const { return m_isCreatedAfter; }
    void setIsCreatedAfter(bool v) { m_isCreatedAfter = v; }
    bool isCreatedNot() const { return m_isCreatedNot; }
    void setIsCreatedNot(bool v) { m_isCreatedNot = v; }
    bool isCreatedToday() const { return m_isCreatedToday; }
    void setIsCreatedToday(bool v) { m_isCreatedToday = v; }
    bool isCreatedYesterday() const { return m_isCreatedYesterday; }
    void setIsCreatedYesterday(bool v) { m_isCreatedYesterday = v; }
    bool isCreatedBetween() const { return m_isCreatedBetween; }
    void setIsCreatedBetween(bool v) { m_isCreatedBetween = v; }
    bool isCreatedNotBetween() const { return m_isCreatedNotBetween; }
    void setIsCreatedNotBetween(bool v) { m_isCreatedNotBetween = v; }
    double createdSecs() const { return m_createdSecs; }
    void setCreatedSecs(double v) { m_createdSecs = v; }
    double createdBetweenSecs() const { return m_createdBetweenSecs; }
    void setCreatedBetweenSecs(double v) { m_createdBetweenSecs = v; }
    // file type
    bool isSameType() const { return m_isSameType; }
    void setIsSameType(bool v) { m_isSameType = v; }
    bool isUniqueType() const { return m_isUniqueType; }
    void setIsUniqueType(bool v) { m_isUniqueType = v; }
    bool isTypeIs() const { return m_isTypeIs; }
    void setIsTypeIs(bool v) { m_isTypeIs = v; }
    bool isTypeNot() const { return m_isTypeNot; }
    void setIsTypeNot(bool v) { m_isTypeNot = v; }
    // Order and repeats are kept, and a lookup is a linear scan. The vector is the one container
    // here that is not a Qt class, so copying the record copies its elements at once, whereas the
    // Qt lists and strings share their data until one side is changed.
    const std::vector<quint32> &types() const { return m_types; }
    void setTypes(const std::vector<quint32> &v) { m_types = v; }
    // A field of its own, not types().size(). Calling setTypes() with three codes on a fresh
    // record leaves this at 0 until setTypesCount(3) follows, so whoever replaces the list through
    // the setters has to update both.
    quint64 typesCount() const { return m_typesCount; }
    void setTypesCount(quint64 v) { m_typesCount = v; }
    // extension
    bool isSameExtension() const { return m_isSameExtension; }
    void setIsSameExtension(bool v) { m_isSameExtension = v; }
    bool isUniqueExtension() const { return m_isUniqueExtension; }
    void setIsUniqueExtension(bool v) { m_isUniqueExtension = v; }
    // Gives extensions() its meaning for the indexer, while isExtensionNot() does so for the
    // search. Both flags share the one list, so it cannot hold wanted and unwanted extensions at
    // the same time, and reading the list without its flag does not tell which sense applies.
    bool isExtensionIs() const { return m_isExtensionIs; }
    void setIsExtensionIs(bool v) { m_isExtensionIs = v; }
    bool isExtensionNot() const { return m_isExtensionNot; }
    void setIsExtensionNot(bool v) { m_isExtensionNot = v; }
    // Two separate users depend on the form of these entries, the indexer and the search, so a
    // change such as adding a leading dot must be made in both. QStringList::contains() is
    // case-sensitive by default: "JPG" is not found in a list holding "jpg" unless the caller
    // folds the case or passes Qt::CaseInsensitive.
    const QStringList &extensions() const { return m_extensions; }
    // Replaces the whole list and stores it as given. It turns on neither isExtensionIs nor
    // isExtensionNot, so a new list has no effect on a reader that tests its flag first until that
    // flag is set too.
    void setExtensions(const QStringList &v) { m_extensions = v; }
    // size
    bool isSameSize() const { return m_isSameSize; }
    void setIsSameSize(bool v) { m_isSameSize = v; }
    bool isUniqueSize() const { return m_isUniqueSize; }
    void setIsUniqueSize(bool v) { m_isUniqueSize = v; }
    // The limit flags and the size flags are two separate families with separate operands. A limit
    // mode belongs with limitSizeValue() and limitSizeBetweenValue(), a size mode with sizeValue()
    // and sizeBetweenValue(). All four numbers are quint64, so the compiler accepts a mix-up
    // without a word.
    bool isLimitSize() const { return m_isLimitSize; }
    void setIsLimitSize(bool v) { m_isLimitSize = v; }
    bool isLimitSizeLessOrEqual() const { return m_isLimitSizeLessOrEqual; }
    void setIsLimitSizeLessOrEqual(bool v) { m_isLimitSizeLessOrEqual = v; }
    bool isLimitSizeGreaterOrEqual() const { return m_isLimitSizeGreaterOrEqual; }
    void setIsLimitSizeGreaterOrEqual(bool v) { m_isLimitSizeGreaterOrEqual = v; }
    bool isLimitSizeBetween() const { return m_isLimitSizeBetween; }
    void setIsLimitSizeBetween(bool v) { m_isLimitSizeBetween = v; }
    bool isSizeIs() const { return m_isSizeIs; }
    void setIsSizeIs(bool v) { m_isSizeIs = v; }
    bool isSizeLess() const { return m_isSizeLess; }
    void setIsSizeLess(bool v) { m_isSizeLess = v; }
    bool isSizeGreater() const { return m_isSizeGreater; }
    void setIsSizeGreater(bool v) { m_isSizeGreater = v; }
    bool isSizeBetween() const { return m_isSizeBetween; }
    void setIsSizeBetween(bool v) { m_isSizeBetween = v; }
    bool isSizeNotBetween() const { return m_isSizeNotBetween; }
    void setIsSizeNotBetween(bool v) { m_isSizeNotBetween = v; }
    quint64 limitSizeValue() const { return m_limitSizeValue; }
    void setLimitSizeValue(quint64 v) { m_limitSizeValue = v; }
    quint64 limitSizeBetweenValue() const { return m_limitSizeBetweenValue; }
    void setLimitSizeBetweenValue(quint64 v) { m_limitSizeBetweenValue = v; }
    quint64 sizeValue() const { return m_sizeValue; }
    // Unsigned on purpose for the type's range, which means a negative argument is converted
    // rather than refused: -1 arrives as 18446744073709551615. Check the sign before calling when
    // the number comes from a signed source. The same holds for the other quint64 setters.
    void setSizeValue(quint64 v) { m_sizeValue = v; }
    quint64 sizeBetweenValue() const { return m_sizeBetweenValue; }
    void setSizeBetweenValue(quint64 v) { m_sizeBetweenValue = v; }
    // content
    bool isCompareContent() const { return m_isCompareContent; }
    void setIsCompareContent(bool v) { m_isCompareContent = v; }
    bool isSkipSize() const { return m_isSkipSize; }
    void setIsSkipSize(bool v) { m_isSkipSize = v; }
    // The number as entered, not a byte count. With 5 here and a skipSizeScale() of 2 the
    // threshold is 5,000,000 bytes, so comparing this value with a file size directly would be
    // wrong by the factor of the unit. Use minimumSize() for the comparison.
    quint64 skipSizeValue() const { return m_skipSizeValue; }
    void setSkipSizeValue(quint64 v) { m_skipSizeValue = v; }
    // The unit of skipSizeValue: 0 bytes, 1 kB, 2 MB, 3 GB (steps of 1000, as
    // the size texts); anything else counts as bytes.
    qint64 skipSizeScale() const { return m_skipSizeScale; }
    void setSkipSizeScale(qint64 v) { m_skipSizeScale = v; }
    // Files smaller than this many bytes are left out of the search: value x
    // unit, saturating at the largest size instead of wrapping; 0 without a
    // minimum size.
    quint64 minimumSize() const;
    // Static, so a size can be worked out without a record. With scale 3, a value of 18446744073
    // gives 18446744073000000000, which still fits in 64 bits. A value of 18446744074 would pass
    // the limit and gives 18446744073709551615 instead. A wrapped product would be a small number
    // and let nearly every file through, so the range has to be checked before or during the
    // multiplication, not after it.
    static quint64 bytesForSkipSize(quint64 value, qint64 scale);
    // hard links
    bool isHardLinkStandard() const { return m_isHardLinkStandard; }
    void setIsHardLinkStandard(bool v) { m_isHardLinkStandard = v; }
    bool isHardLinkOnly() const { return m_isHardLinkOnly; }
    void setIsHardLinkOnly(bool v) { m_isHardLinkOnly = v; }
    bool isHardLinkReportNone() const { return m_isHardLinkReportNone; }
    void setIsHardLinkReportNone(bool v) { m_isHardLinkReportNone = v; }
    // files and folders
    bool isEmptyFile() const { return m_isEmptyFile; }
    void setIsEmptyFile(bool v) { m_isEmptyFile = v; }
    bool treatPackAsFolder() const { return m_treatPackAsFolder; }
    void setTreatPackAsFolder(bool v) { m_treatPackAsFolder = v; }
    // Together with isHasCustomIconNot() this makes a three-way choice: wanted, unwanted, or not
    // asked for when both are false. The negation of one is therefore not the other, and
    // !isHasCustomIcon() must not be read as "exclude files with a custom icon". The locked pair
    // below works the same way.
    bool isHasCustomIcon() const { return m_isHasCustomIcon; }
    void setIsHasCustomIcon(bool v) { m_isHasCustomIcon = v; }
    bool isHasCustomIconNot() const { return m_isHasCustomIconNot; }
    void setIsHasCustomIconNot(bool v) { m_isHasCustomIconNot = v; }
    bool isLockedIs() const { return m_isLockedIs; }
    void setIsLockedIs(bool v) { m_isLockedIs = v; }
    bool isLockedNot() const { return m_isLockedNot; }
    void setIsLockedNot(bool v) { m_isLockedNot = v; }
    // Does not answer whether a file is visible; it says whether visible items were asked for. On
    // a fresh record both this and isInvisible() are false, which means no visibility criterion.
    bool isVisible() const { return m_isVisible; }
    void setIsVisible(bool v) { m_isVisible = v; }
    bool isInvisible() const { return m_isInvisible; }
    void setIsInvisible(bool v) { m_isInvisible = v; }
    // The empty-folder rule in applyRules() runs after the folder fields have been read, so the
    // folder flags are settled only when the whole parse is over. A new reader should not base a
    // decision on them while parsing; such a decision belongs in applyRules().
    bool isFolderEmpty() const { return m_isFolderEmpty; }
    void setIsFolderEmpty(bool v) { m_isFolderEmpty = v; }
    bool isExcludeEFCustIcon() const { return m_isExcludeEFCustIcon; }
    void setIsExcludeEFCustIcon(bool v) { m_isExcludeEFCustIcon = v; }
    bool isNestedEmptied() const { return m_isNestedEmptied; }
    void setIsNestedEmptied(bool v) { m_isNestedEmptied = v; }
    bool isFolderNotEmpty() const { return m_isFolderNotEmpty; }
    void setIsFolderNotEmpty(bool v) { m_isFolderNotEmpty = v; }
    bool isFolderCompareContent() const { return m_isFolderCompareContent; }
    void setIsFolderCompareContent(bool v) { m_isFolderCompareContent = v; }
    bool isExcludeFolder() const { return m_isExcludeFolder; }
    void setIsExcludeFolder(bool v) { m_isExcludeFolder = v; }
    // kind
    bool isKindAlias() const { return m_isKindAlias; }
    void setIsKindAlias(bool v) { m_isKindAlias = v; }
    bool isKindFont() const { return m_isKindFont; }
    void setIsKindFont(bool v) { m_isKindFont = v; }
    bool isKindDocument() const { return m_isKindDocument; }
    void setIsKindDocument(bool v) { m_isKindDocument = v; }
    // The sense of the test is kept apart from the kind itself. A flag such as isKindFont() names
    // a kind, and this flag or isKindNot() says how it is to be used, so a reader needs both
    // parts.
    bool isKindIs() const { return m_isKindIs; }
    void setIsKindIs(bool v) { m_isKindIs = v; }
    bool isKindNot() const { return m_isKindNot; }
    void setIsKindNot(bool v) { m_isKindNot = v; }
    bool isCompressedFile() const { return m_isCompressedFile; }
    void setIsCompressedFile(bool v) { m_isCompressedFile = v; }
    const QStringList &documentsArray() const { return m_documentsArray; }
    void setDocumentsArray(const QStringList &v) { m_documentsArray = v; }
    // Finder tag
    bool isFinderTagIs() const { return m_isFinderTagIs; }
    void setIsFinderTagIs(bool v) { m_isFinderTagIs = v; }
    bool isFinderTagNot() const { return m_isFinderTagNot; }
    void setIsFinderTagNot(bool v) { m_isFinderTagNot = v; }
    // 0 is the starting value and also a number that can be stored, so test isFinderTagIs() or
    // isFinderTagNot() before using it.
    qint64 whichFinderTag() const { return m_whichFinderTag; }
    void setWhichFinderTag(qint64 v) { m_whichFinderTag = v; }
    // permissions
    bool isPReadWrite() const { return m_isPReadWrite; }
    void setIsPReadWrite(bool v) { m_isPReadWrite = v; }
    bool isPRead() const { return m_isPRead; }
    void setIsPRead(bool v) { m_isPRead = v; }
    bool isPWrite() const { return m_isPWrite; }
    void setIsPWrite(bool v) { m_isPWrite = v; }
    bool isPNoAccess() const { return m_isPNoAccess; }
    void setIsPNoAccess(bool v) { m_isPNoAccess = v; }
    bool isPOwnership() const { return m_isPOwnership; }
    void setIsPOwnership(bool v) { m_isPOwnership = v; }
    bool isPNotOwnership() const { return m_isPNotOwnership; }
    void setIsPNotOwnership(bool v) { m_isPNotOwnership = v; }
    // A fresh record also reports 0 here, so this is no proof that a user was chosen; the
    // ownership flags carry that. The type is 32 bits and unsigned: passing -1 to the setter
    // stores 4294967295.
    quint32 userID() const { return m_userID; }
    void setUserID(quint32 v) { m_userID = v; }
    // song name
    bool isSongNameSame() const { return m_isSongNameSame; }
    void setIsSongNameSame(bool v) { m_isSongNameSame = v; }
    bool isSongNameUnique() const { return m_isSongNameUnique; }
    void setIsSongNameUnique(bool v) { m_isSongNameUnique = v; }
    bool isSongNameContains() const { return m_isSongNameContains; }
    void setIsSongNameContains(bool v) { m_isSongNameContains = v; }
    bool isSongNameStart() const { return m_isSongNameStart; }
    void setIsSongNameStart(bool v) { m_isSongNameStart = v; }
    bool isSongNameEnd() const { return m_isSongNameEnd; }
    void setIsSongNameEnd(bool v) { m_isSongNameEnd = v; }
    bool isSongNameIs() const { return m_isSongNameIs; }
    void setIsSongNameIs(bool v) { m_isSongNameIs = v; }
    bool isSongNameIsNot() const { return m_isSongNameIsNot; }
    void setIsSongNameIsNot(bool v) { m_isSongNameIsNot = v; }
    bool isSongNameDoesntContain() const { return m_isSongNameDoesntContain; }
    void setIsSongNameDoesntContain(bool v) { m_isSongNameDoesntContain = v; }
    // Starts as a null QString, for which isEmpty() is true. Check for that before comparing:
    // contains() finds an empty text in every string, so a contains mode with no text would accept
    // every song, and a "doesn't contain" mode would accept none.
    const QString &songName() const { return m_songName; }
    void setSongName(const QString &v) { m_songName = v; }
    // artist
    bool isSameArtist() const { return m_isSameArtist; }
    void setIsSameArtist(bool v) { m_isSameArtist = v; }
    bool isUniqueArtist() const { return m_isUniqueArtist; }
    void setIsUniqueArtist(bool v) { m_isUniqueArtist = v; }
    bool isArtistContains() const { return m_isArtistContains; }
    void setIsArtistContains(bool v) { m_isArtistContains = v; }
    bool isArtistStart() const { return m_isArtistStart; }
    void setIsArtistStart(bool v) { m_isArtistStart = v; }
    bool isArtistEnd() const { return m_isArtistEnd; }
    void setIsArtistEnd(bool v) { m_isArtistEnd = v; }
    bool isArtistIs() const { return m_isArtistIs; }
    void setIsArtistIs(bool v) { m_isArtistIs = v; }
    bool isArtistIsNot() const { return m_isArtistIsNot; }
    void setIsArtistIsNot(bool v) { m_isArtistIsNot = v; }
    bool isArtistDoesntContain() const { return m_isArtistDoesntContain; }
    void setIsArtistDoesntContain(bool v) { m_isArtistDoesntContain = v; }
    // Kept apart from the song, album and genre texts, so criteria on several tags can be active
    // together, each with its own operand. As with the other string getters, the reference follows
    // later changes: after setArtistName() it shows the new text, so take a copy when the old one
    // is still needed.
    const QString &artistName() const { return m_artistName; }
    void setArtistName(const QString &v) { m_artistName = v; }
    // album
    bool isSameAlbum() const { return m_isSameAlbum; }
    void setIsSameAlbum(bool v) { m_isSameAlbum = v; }
    bool isUniqueAlbum() const { return m_isUniqueAlbum; }
    void setIsUniqueAlbum(bool v) { m_isUniqueAlbum = v; }
    bool isAlbumContains() const { return m_isAlbumContains; }
    void setIsAlbumContains(bool v) { m_isAlbumContains = v; }
    bool isAlbumStart() const { return m_isAlbumStart; }
    void setIsAlbumStart(bool v) { m_isAlbumStart = v; }
    bool isAlbumEnd() const { return m_isAlbumEnd; }
    void setIsAlbumEnd(bool v) { m_isAlbumEnd = v; }
    bool isAlbumIs() const { return m_isAlbumIs; }
    void setIsAlbumIs(bool v) { m_isAlbumIs = v; }
    bool isAlbumIsNot() const { return m_isAlbumIsNot; }
    void setIsAlbumIsNot(bool v) { m_isAlbumIsNot = v; }
    bool isAlbumDoesntContain() const { return m_isAlbumDoesntContain; }
    void setIsAlbumDoesntContain(bool v) { m_isAlbumDoesntContain = v; }
    const QString &albumName() const { return m_albumName; }
    void setAlbumName(const QString &v) { m_albumName = v; }
    // genre
    bool isSameGenre() const { return m_isSameGenre; }
    void setIsSameGenre(bool v) { m_isSameGenre = v; }
    bool isUniqueGenre() const { return m_isUniqueGenre; }
    void setIsUniqueGenre(bool v) { m_isUniqueGenre = v; }
    bool isGenreContains() const { return m_isGenreContains; }
    void setIsGenreContains(bool v) { m_isGenreContains = v; }
    bool isGenreStart() const { return m_isGenreStart; }
    void setIsGenreStart(bool v) { m_isGenreStart = v; }
    bool isGenreEnd() const { return m_isGenreEnd; }
    void setIsGenreEnd(bool v) { m_isGenreEnd = v; }
    bool isGenreIs() const { return m_isGenreIs; }
    void setIsGenreIs(bool v) { m_isGenreIs = v; }
    bool isGenreIsNot() const { return m_isGenreIsNot; }
    void setIsGenreIsNot(bool v) { m_isGenreIsNot = v; }
    bool isGenreDoesntContain() const { return m_isGenreDoesntContain; }
    void setIsGenreDoesntContain(bool v) { m_isGenreDoesntContain = v; }
    const QString &genreName() const { return m_genreName; }
    void setGenreName(const QString &v) { m_genreName = v; }
    // year
    bool isSameYear() const { return m_isSameYear; }
    void setIsSameYear(bool v) { m_isSameYear = v; }
    bool isUniqueYear() const { return m_isUniqueYear; }
    void setIsUniqueYear(bool v) { m_isUniqueYear = v; }
    bool isYearIs() const { return m_isYearIs; }
    void setIsYearIs(bool v) { m_isYearIs = v; }
    bool isYearLess() const { return m_isYearLess; }
    void setIsYearLess(bool v) { m_isYearLess = v; }
    bool isYearGreater() const { return m_isYearGreater; }
    void setIsYearGreater(bool v) { m_isYearGreater = v; }
    // Sixteen bits signed, so the range is -32768 to 32767. A wider integer passed to setYear() is
    // narrowed without an error: 70000 becomes 4464, since 70000 - 65536 = 4464. Check the range
    // before the call. The value 0 also stands in a record where no year was read.
    qint16 year() const { return m_year; }
    void setYear(qint16 v) { m_year = v; }
    // duration
    bool isSameDuration() const { return m_isSameDuration; }
    void setIsSameDuration(bool v) { m_isSameDuration = v; }
    bool isUniqueDuration() const { return m_isUniqueDuration; }
    void setIsUniqueDuration(bool v) { m_isUniqueDuration = v; }
    bool isDurationIs() const { return m_isDurationIs; }
    void setIsDurationIs(bool v) { m_isDurationIs = v; }
    bool isDurationLess() const { return m_isDurationLess; }
    void setIsDurationLess(bool v) { m_isDurationLess = v; }
    bool isDurationGreater() const { return m_isDurationGreater; }
    void setIsDurationGreater(bool v) { m_isDurationGreater = v; }
    quint64 durationTime() const { return m_durationTime; }
    void setDurationTime(quint64 v) { m_durationTime = v; }
    // Unsigned like durationTime(), so a lower bound formed by subtraction can wrap: with a time
    // of 2 and a tolerance of 3, 2 - 3 gives 18446744073709551615 and the range matches nothing
    // sensible. Compare the tolerance with the time first, or add it to the other side of the
    // comparison.
    quint64 durationTolerance() const { return m_durationTolerance; }
    void setDurationTolerance(quint64 v) { m_durationTolerance = v; }
    // music
    bool isMP3() const { return m_isMP3; }
    void setIsMP3(bool v) { m_isMP3 = v; }
    bool isAAC() const { return m_isAAC; }
    void setIsAAC(bool v) { m_isAAC = v; }
    bool isPlaylist() const { return m_isPlaylist; }
    void setIsPlaylist(bool v) { m_isPlaylist = v; }
    bool isSongTags() const { return m_isSongTags; }
    void setIsSongTags(bool v) { m_isSongTags = v; }
    // Filled by readSongNumberCriteria(), together with year and duration, and not by the reader
    // of the other song texts. An empty name is possible, so isPlaylist() is what tells whether
    // the criterion is in use.
    const QString &playlistName() const { return m_playlistName; }
    void setPlaylistName(const QString &v) { m_playlistName = v; }
    // date taken
    bool isSameDateTaken() const { return m_isSameDateTaken; }
    void setIsSameDateTaken(bool v) { m_isSameDateTaken = v; }
    bool isUniqueDateTaken() const { return m_isUniqueDateTaken; }
    void setIsUniqueDateTaken(bool v) { m_isUniqueDateTaken = v; }
    bool isDateTakenIs() const { return m_isDateTakenIs; }
    void setIsDateTakenIs(bool v) { m_isDateTakenIs = v; }
    bool isDateTakenBefore() const { return m_isDateTakenBefore; }
    void setIsDateTakenBefore(bool v) { m_isDateTakenBefore = v; }
    bool isDateTakenAfter() const { return m_isDateTakenAfter; }
    void setIsDateTakenAfter(bool v) { m_isDateTakenAfter = v; }
    bool isDateTakenNot() const { return m_isDateTakenNot; }
    void setIsDateTakenNot(bool v) { m_isDateTakenNot = v; }
    bool isDateTakenToday() const { return m_isDateTakenToday; }
    void setIsDateTakenToday(bool v) { m_isDateTakenToday = v; }
    bool isDateTakenYesterday() const { return m_isDateTakenYesterday; }
    void setIsDateTakenYesterday(bool v) { m_isDateTakenYesterday = v; }
    bool isDateTakenBetween() const { return m_isDateTakenBetween; }
    void setIsDateTakenBetween(bool v) { m_isDateTakenBetween = v; }
    bool isDateTakenNotBetween() const { return m_isDateTakenNotBetween; }
    void setIsDateTakenNotBetween(bool v) { m_isDateTakenNotBetween = v; }
    // Separate from the two file dates, so a search can hold a criterion on each of them. The
    // start value 0.0 is again no sign that a date was read.
    double takenSecs() const { return m_takenSecs; }
    void setTakenSecs(double v) { m_takenSecs = v; }
    double takenBetweenSecs() const { return m_takenBetweenSecs; }
    void setTakenBetweenSecs(double v) { m_takenBetweenSecs = v; }
    // location taken
    bool isSameLocationTaken() const { return m_isSameLocationTaken; }
    void setIsSameLocationTaken(bool v) { m_isSameLocationTaken = v; }
    bool isUniqueLocationTaken() const { return m_isUniqueLocationTaken; }
    void setIsUniqueLocationTaken(bool v) { m_isUniqueLocationTaken = v; }
    bool isLocationTakenIs() const { return m_isLocationTakenIs; }
    void setIsLocationTakenIs(bool v) { m_isLocationTakenIs = v; }
    bool isLocationTakenIsNot() const { return m_isLocationTakenIsNot; }
    void setIsLocationTakenIsNot(bool v) { m_isLocationTakenIsNot = v; }
    // The starting tolerance of 0.0 makes a plus-or-minus test accept just the identical double.
    // Coordinates that went through different calculations often differ in their last digits, so a
    // zero tolerance is much stricter than it looks.
    double latitudeTolerance() const { return m_latitudeTolerance; }
    void setLatitudeTolerance(double v) { m_latitudeTolerance = v; }
    // 0.0 is a real coordinate as well as the starting value. Latitude 0.0 and longitude 0.0
    // therefore do not mean "no place"; isLocationTakenIs() and isLocationTakenIsNot() decide
    // whether the position counts.
    double latitude() const { return m_latitude; }
    void setLatitude(double v) { m_latitude = v; }
    double longitude() const { return m_longitude; }
    void setLongitude(double v) { m_longitude = v; }
    double longitudeTolerance() const { return m_longitudeTolerance; }
    void setLongitudeTolerance(double v) { m_longitudeTolerance = v; }
    // Stored beside the number and not merged into it. Code that copies or compares a position has
    // to take latitude() and this text together, and likewise longitude() and longitudeRef(), or
    // part of the position is lost.
    const QString &latitudeRef() const { return m_latitudeRef; }
    void setLatitudeRef(const QString &v) { m_latitudeRef = v; }
    const QString &longitudeRef() const { return m_longitudeRef; }
    void setLongitudeRef(const QString &v) { m_longitudeRef = v; }
    // pixel size
    bool isSamePixelsSize() const { return m_isSamePixelsSize; }
    void setIsSamePixelsSize(bool v) { m_isSamePixelsSize = v; }
    bool isUniquePixelsSize() const { return m_isUniquePixelsSize; }
    void setIsUniquePixelsSize(bool v) { m_isUniquePixelsSize = v; }
    // Width and height are switched separately, so one dimension can be tested while the other is
    // left alone. A test has to look at this flag and isPixelsHeightSize() before using the
    // matching numbers, because an unused dimension holds 0, which a "less" or "is" test would
    // take as a real bound.
    bool isPixelsWidthSize() const { return m_isPixelsWidthSize; }
    void setIsPixelsWidthSize(bool v) { m_isPixelsWidthSize = v; }
    bool isPixelsHeightSize() const { return m_isPixelsHeightSize; }
    void setIsPixelsHeightSize(bool v) { m_isPixelsHeightSize = v; }
    bool isPixelsIs() const { return m_isPixelsIs; }
    void setIsPixelsIs(bool v) { m_isPixelsIs = v; }
    bool isPixelsLess() const { return m_isPixelsLess; }
    void setIsPixelsLess(bool v) { m_isPixelsLess = v; }
    bool isPixelsGreater() const { return m_isPixelsGreater; }
    void setIsPixelsGreater(bool v) { m_isPixelsGreater = v; }
    bool isPixelsBetween() const { return m_isPixelsBetween; }
    void setIsPixelsBetween(bool v) { m_isPixelsBetween = v; }
    bool isPixelsNotBetween() const { return m_isPixelsNotBetween; }
    void setIsPixelsNotBetween(bool v) { m_isPixelsNotBetween = v; }
    quint64 pixelsWidth() const { return m_pixelsWidth; }
    void setPixelsWidth(quint64 v) { m_pixelsWidth = v; }
    quint64 pixelsHeight() const { return m_pixelsHeight; }
    void setPixelsHeight(quint64 v) { m_pixelsHeight = v; }
    // Pairs with pixelsWidth(), as pixelsBetHeight() pairs with pixelsHeight(). The four numbers
    // have the same type and the setters do not put a pair in order, so keep the pairing and the
    // order in mind when filling them by hand.
    quint64 pixelsBetWidth() const { return m_pixelsBetWidth; }
    void setPixelsBetWidth(quint64 v) { m_pixelsBetWidth = v; }
    quint64 pixelsBetHeight() const { return m_pixelsBetHeight; }
    void setPixelsBetHeight(quint64 v) { m_pixelsBetHeight = v; }
    // camera model
    bool isSameCameraModel() const { return m_isSameCameraModel; }
    void setIsSameCameraModel(bool v) { m_isSameCameraModel = v; }
    bool isUniqueCameraModel() const { return m_isUniqueCameraModel; }
    void setIsUniqueCameraModel(bool v) { m_isUniqueCameraModel = v; }
    bool isCameraModelContains() const { return m_isCameraModelContains; }
    void setIsCameraModelContains(bool v) { m_isCameraModelContains = v; }
    bool isCameraModelStart() const { return m_isCameraModelStart; }
    void setIsCameraModelStart(bool v) { m_isCameraModelStart = v; }
    bool isCameraModelEnd() const { return m_isCameraModelEnd; }
    void setIsCameraModelEnd(bool v) { m_isCameraModelEnd = v; }
    bool isCameraModelIs() const { return m_isCameraModelIs; }
    void setIsCameraModelIs(bool v) { m_isCameraModelIs = v; }
    bool isCameraModelIsNot() const { return m_isCameraModelIsNot; }
    void setIsCameraModelIsNot(bool v) { m_isCameraModelIsNot = v; }
    bool isCameraModelDoesntContain() const { return m_isCameraModelDoesntContain; }
    void setIsCameraModelDoesntContain(bool v) { m_isCameraModelDoesntContain = v; }
    // A list, where the song criteria hold a single string, so the text modes of this group have
    // several entries to work with. It may be empty; check that before using first() or an index,
    // which both require an existing element.
    const QStringList &cameraMakeModel() const { return m_cameraMakeModel; }
    void setCameraMakeModel(const QStringList &v) { m_cameraMakeModel = v; }
    qint64 cameraTag() const { return m_cameraTag; }
    void setCameraTag(qint64 v) { m_cameraTag = v; }
    // photos and folders
    bool isPhotoTag() const { return m_isPhotoTag; }
    void setIsPhotoTag(bool v) { m_isPhotoTag = v; }
    bool isTempFolder() const { return m_isTempFolder; }
    void setIsTempFolder(bool v) { m_isTempFolder = v; }
    bool isImageContent() const { return m_isImageContent; }
    void setIsImageContent(bool v) { m_isImageContent = v; }
    // library exclusions
    bool excludeLightroom() const { return m_excludeLightroom; }
    void setExcludeLightroom(bool v) { m_excludeLightroom = v; }
    bool excludePhotos() const { return m_excludePhotos; }
    void setExcludePhotos(bool v) { m_excludePhotos = v; }
    bool excludeAperture() const { return m_excludeAperture; }
    void setExcludeAperture(bool v) { m_excludeAperture = v; }
    bool excludeiPhoto() const { return m_excludeiPhoto; }
    void setExcludeiPhoto(bool v) { m_excludeiPhoto = v; }
    bool excludeiTunes() const { return m_excludeiTunes; }
    void setExcludeiTunes(bool v) { m_excludeiTunes = v; }
    bool excludeMail() const { return m_excludeMail; }
    void setExcludeMail(bool v) { m_excludeMail = v; }
    // The entries are plain QVariants with no type promised by the declaration. Code that walks
    // one of these lists has to check or convert each entry: toString() on a variant that cannot
    // be converted gives an empty string and no error. The list and its exclude flag are also
    // separate fields, so an empty list does not mean that the exclusion is off.
    const QVariantList &excludeLightroomCntrls() const { return m_excludeLightroomCntrls; }
    void setExcludeLightroomCntrls(const QVariantList &v) { m_excludeLightroomCntrls = v; }
    const QVariantList &excludePhotosCntrls() const { return m_excludePhotosCntrls; }
    void setExcludePhotosCntrls(const QVariantList &v) { m_excludePhotosCntrls = v; }
    const QVariantList &excludeApertureCntrls() const { return m_excludeApertureCntrls; }
    void setExcludeApertureCntrls(const QVariantList &v) { m_excludeApertureCntrls = v; }
    const QVariantList &excludeiPhotoCntrls() const { return m_excludeiPhotoCntrls; }
    void setExcludeiPhotoCntrls(const QVariantList &v) { m_excludeiPhotoCntrls = v; }
    const QVariantList &excludeiTunesCntrls() const { return m_excludeiTunesCntrls; }
    void setExcludeiTunesCntrls(const QVariantList &v) { m_excludeiTunesCntrls = v; }
    const QVariantList &excludeMailCntrls() const { return m_excludeMailCntrls; }
    void setExcludeMailCntrls(const QVariantList &v) { m_excludeMailCntrls = v; }
    // whole record
    bool isOnlyContent() const { return m_isOnlyContent; }
    void setIsOnlyContent(bool v) { m_isOnlyContent = v; }
    // No map and an empty map are different states. Test has_value() before using * or ->, which
    // are undefined on an empty optional; value() would throw std::bad_optional_access. When there
    // is a map, QMap walks it by ascending key, so names stored under 30, 10 and 20 come out as
    // 10, 20, 30.
    const Uniques &uniques() const { return m_uniques; }
    void setUniques(const Uniques &v) { m_uniques = v; }
    // A second map of the same type, independent of uniques(): setting one leaves the other alone,
    // and either can be absent while the other is present. Check the one that is actually used.
    const Uniques &searchedUniques() const { return m_searchedUniques; }
    void setSearchedUniques(const Uniques &v) { m_searchedUniques = v; }

    // ---- Summary predicates -------------------------------------------------
    bool isName() const;
    // The summary predicates have no field and no setter. They are const and computed when called,
    // so they follow a changed flag at once and nothing has to be refreshed. A new mode flag in a
    // group means its predicate needs a look too, or the group may count as unused although the
    // new mode is set.
    bool isSize() const;
    bool isCustomSize() const;
    bool isType() const;
    bool isExtension() const;
    bool isKind() const;
    bool isDateModified() const;
    bool isDateCreated() const;
    bool isSongName() const;
    bool isArtist() const;
    bool isAlbum() const;
    bool isGenre() const;
    bool isYear() const;
    bool isDuration() const;
    bool isDateTaken() const;
    bool isLocationTaken() const;
    bool isPixelsSize() const;
    bool isCameraModel() const;
    bool isFolder() const;
    bool isPermissions() const;
    bool isTypeNoSameUnique() const;
    bool isExtensionNoSameUnique() const;
    bool extensionNedeed() const;
    bool releaseItemNedeed() const;
    bool isGetTotalFileSize() const;
    // The private readers take a bool parameter with this same name, which hides the method inside
    // them. There a plain isSameSearch is the argument passed down from the parse, and calling the
    // method needs this->isSameSearch().
    bool isSameSearch() const;
    bool isUniqueSearch() const;
    bool isOnlySameDuration() const;

    // ---- Fixed answers -------------------------------------------------------
    double performMacro(const QVariant &operation, qint64 time) const;
    // Const like performMacro() and imagesTypes(): these give their answer as a return value and
    // leave the record as it is, so a caller that wants to keep the answer has to store it with a
    // setter.
    qint64 searchedFilesKind() const;
    QString imagesTypes() const;
    // Not const, unlike the methods just above, and neither is setOSTypes(). Do not call them on a
    // record that other code is already reading; there is no lock in this class.
    void defineTypesWithString(const QVariant &types);
    // The type code of each text, wrapped in single quotes.
    void setOSTypes(const QStringList &osTypes);

    // ---- Unique variant ------------------------------------------------------
    void setFirstUniqueCriterion();
    // This and setFirstUniqueCriterion() change a record that is otherwise only read after the
    // parse. Call them on a copy of one's own when the original is shared. Copying is cheap for
    // the Qt containers, and all members are values, so the copy is independent.
    void removeCriterionSet();

private:
    // Private, so outside code cannot create a blank record and has to go through
    // initWithSearchDict(). The member initializers below matter here: without them the bools and
    // numbers of a plain local record would be indeterminate, and a criterion could appear
    // switched on at random.
    QVSearchCriteria() = default;
    // Carries out the parse on an existing record: resetForReading() first, so nothing from an
    // earlier reading survives, then the group readers, then applyRules(). The isSameSearch
    // argument is handed on to the readers whose groups have same and unique variants; those for
    // hard links, folders, icons, kind, tags and permissions do not receive it. A reader for a new
    // group has to come before applyRules() if the rules are to see its fields.
    void initializeWithCrieriaDict(const QVariantMap &dict, bool isSameSearch);
    // What every reading starts from.
    void resetForReading();
    // The name criterion.
    void readNameCriterion(const QVariantMap &dict, bool isSameSearch);
    // The modification and creation dates.
    void readDateCriteria(const QVariantMap &dict, bool isSameSearch);
    // The extension and file-type filters.
    void readFileKindFilters(const QVariantMap &dict, bool isSameSearch);
    // Size, minimum size and content.
    void readSizeAndContentCriteria(const QVariantMap &dict, bool isSameSearch);
    // How hard links are reported.
    void readHardLinkCriterion(const QVariantMap &dict);
    // Folders, empty files and packages.
    void readFolderCriteria(const QVariantMap &dict);
    // Custom icon, locked and visibility.
    void readIconLockedAndVisibilityCriteria(const QVariantMap &dict);
    // The kind of item.
    void readKindCriterion(const QVariantMap &dict);
    // Finder tag and permissions.
    void readTagAndPermissionCriteria(const QVariantMap &dict);
    // Song name, artist, album and genre.
    void readSongTextCriteria(const QVariantMap &dict, bool isSameSearch);
    // Year, duration and the playlist.
    void readSongNumberCriteria(const QVariantMap &dict, bool isSameSearch);
    // Date and location taken.
    void readPhotoDateAndPlaceCriteria(const QVariantMap &dict, bool isSameSearch);
    // Pixel size and camera model.
    void readPhotoPixelsAndCameraCriteria(const QVariantMap &dict, bool isSameSearch);
    // What follows from the criteria read: the special kind, then the photo,
    // empty-folder and unique rules.
    void applyRules(const QVariantMap &dict);
    // The step for raw text, while setExtensionsFromList() takes tokens that are already
    // separated. Code that holds a list should use the latter, so that it is not joined and split
    // again.
    void defineExtensionsWithString(const QString &text);
    void setExtensionsFromList(const QStringList &tokens);
    // A same-value criterion: its flag with S YES, its unique name with S NO.
    void sameValue(bool isSameSearch, void (QVSearchCriteria::*setter)(bool), qint64 priority, const char *uniqueName,
                   bool clearsOnlyContent);
    // Selects the flag by text at run time, because the unique criteria are kept as names in a
    // Uniques map. The name passed to sameValue() and the one handled here must be spelled exactly
    // alike: a mismatch is not caught by the compiler, since both are plain strings. A new unique
    // criterion therefore needs its name in both places.
    void setUniqueFlag(const QString &uniqueName, bool value);

    // name
    bool m_isSameName = false;
    // Starts false like all flags below, which makes "no criterion" the state of anything the
    // dictionary does not mention. A new field needs such an initializer and also a place in
    // resetForReading() if its value must not carry over between readings.
    bool m_isUniqueName = false;
    bool m_isNameContains = false;
    bool m_isNameStart = false;
    bool m_isNameEnd = false;
    bool m_isNameIs = false;
    bool m_nameIsNot = false;
    bool m_nameDoesntContains = false;
    bool m_noExtensionCompare = false;
    bool m_isExcludeExpression = false;
    QString m_name;
    CharacterSet m_differences;
    CharacterSet m_separators;
    // modification date
    bool m_isSameModified = false;
    bool m_isUniqueModified = false;
    bool m_isModifiedIs = false;
    bool m_isModifiedBefore = false;
    bool m_isModifiedAfter = false;
    bool m_isModifiedNot = false;
    bool m_isModifiedToday = false;
    bool m_isModifiedYesterday = false;
    bool m_isModifiedBetween = false;
    bool m_isModifiedNotBetween = false;
    double m_modSecs = 0.0;
    double m_modBetweenSecs = 0.0;
    // creation date
    bool m_isSameCreated = false;
    bool m_isUniqueCreated = false;
    bool m_isCreatedIs = false;
    bool m_isCreatedBefore = false;
    bool m_isCreatedAfter = false;
    bool m_isCreatedNot = false;
    bool m_isCreatedToday = false;
    bool m_isCreatedYesterday = false;
    bool m_isCreatedBetween = false;
    bool m_isCreatedNotBetween = false;
    double m_createdSecs = 0.0;
    double m_createdBetweenSecs = 0.0;
    // file type
    bool m_isSameType = false;
    bool m_isUniqueType = false;
    bool m_isTypeIs = false;
    bool m_isTypeNot = false;
    std::vector<quint32> m_types;
    // Not tied to m_types by the class itself; code inside the class that fills the vector
    // directly has to bring this along.
    quint64 m_typesCount = 0;
    // extension
    bool m_isSameExtension = false;
    bool m_isUniqueExtension = false;
    bool m_isExtensionIs = false;
    bool m_isExtensionNot = false;
    QStringList m_extensions;
    // size
    bool m_isSameSize = false;
    bool m_isUniqueSize = false;
    bool m_isLimitSize = false;
    bool m_isLimitSizeLessOrEqual = false;
    bool m_isLimitSizeGreaterOrEqual = false;
    bool m_isLimitSizeBetween = false;
    bool m_isSizeIs = false;
    bool m_isSizeLess = false;
    bool m_isSizeGreater = false;
    bool m_isSizeBetween = false;
    bool m_isSizeNotBetween = false;
    quint64 m_limitSizeValue = 0;
    quint64 m_limitSizeBetweenValue = 0;
    quint64 m_sizeValue = 0;
    quint64 m_sizeBetweenValue = 0;
    // content
    bool m_isCompareContent = false;
    bool m_isSkipSize = false;
    quint64 m_skipSizeValue = 0;
    // The start value 0 is the code for bytes, so a dictionary that gives a size without a unit is
    // read as a number of bytes.
    qint64 m_skipSizeScale = 0;
    // hard links
    bool m_isHardLinkStandard = false;
    bool m_isHardLinkOnly = false;
    bool m_isHardLinkReportNone = false;
    // files and folders
    bool m_isEmptyFile = false;
    bool m_treatPackAsFolder = false;
    bool m_isHasCustomIcon = false;
    bool m_isHasCustomIconNot = false;
    bool m_isLockedIs = false;
    bool m_isLockedNot = false;
    bool m_isVisible = false;
    bool m_isInvisible = false;
    bool m_isFolderEmpty = false;
    bool m_isExcludeEFCustIcon = false;
    bool m_isNestedEmptied = false;
    bool m_isFolderNotEmpty = false;
    bool m_isFolderCompareContent = false;
    bool m_isExcludeFolder = false;
    // kind
    bool m_isKindAlias = false;
    bool m_isKindFont = false;
    bool m_isKindDocument = false;
    bool m_isKindIs = false;
    bool m_isKindNot = false;
    bool m_isCompressedFile = false;
    QStringList m_documentsArray;
    // Finder tag
    bool m_isFinderTagIs = false;
    bool m_isFinderTagNot = false;
    qint64 m_whichFinderTag = 0;
    // permissions
    bool m_isPReadWrite = false;
    bool m_isPRead = false;
    bool m_isPWrite = false;
    bool m_isPNoAccess = false;
    bool m_isPOwnership = false;
    bool m_isPNotOwnership = false;
    quint32 m_userID = 0;
    // song name
    bool m_isSongNameSame = false;
    bool m_isSongNameUnique = false;
    bool m_isSongNameContains = false;
    bool m_isSongNameStart = false;
    bool m_isSongNameEnd = false;
    bool m_isSongNameIs = false;
    bool m_isSongNameIsNot = false;
    bool m_isSongNameDoesntContain = false;
    QString m_songName;
    // artist
    bool m_isSameArtist = false;
    bool m_isUniqueArtist = false;
    bool m_isArtistContains = false;
    bool m_isArtistStart = false;
    bool m_isArtistEnd = false;
    bool m_isArtistIs = false;
    bool m_isArtistIsNot = false;
    bool m_isArtistDoesntContain = false;
    QString m_artistName;
    // album
    bool m_isSameAlbum = false;
    bool m_isUniqueAlbum = false;
    bool m_isAlbumContains = false;
    bool m_isAlbumStart = false;
    bool m_isAlbumEnd = false;
    bool m_isAlbumIs = false;
    bool m_isAlbumIsNot = false;
    bool m_isAlbumDoesntContain = false;
    QString m_albumName;
    // genre
    bool m_isSameGenre = false;
    bool m_isUniqueGenre = false;
    bool m_isGenreContains = false;
    bool m_isGenreStart = false;
    bool m_isGenreEnd = false;
    bool m_isGenreIs = false;
    bool m_isGenreIsNot = false;
    bool m_isGenreDoesntContain = false;
    QString m_genreName;
    // year
    bool m_isSameYear = false;
    bool m_isUniqueYear = false;
    bool m_isYearIs = false;
    bool m_isYearLess = false;
    bool m_isYearGreater = false;
    qint16 m_year = 0;
    // duration
    bool m_isSameDuration = false;
    bool m_isUniqueDuration = false;
    bool m_isDurationIs = false;
    bool m_isDurationLess = false;
    bool m_isDurationGreater = false;
    quint64 m_durationTime = 0;
    quint64 m_durationTolerance = 0;
    // music
    bool m_isMP3 = false;
    bool m_isAAC = false;
    bool m_isPlaylist = false;
    bool m_isSongTags = false;
    QString m_playlistName;
    // date taken
    bool m_isSameDateTaken = false;
    bool m_isUniqueDateTaken = false;
    bool m_isDateTakenIs = false;
    bool m_isDateTakenBefore = false;
    bool m_isDateTakenAfter = false;
    bool m_isDateTakenNot = false;
    bool m_isDateTakenToday = false;
    bool m_isDateTakenYesterday = false;
    bool m_isDateTakenBetween = false;
    bool m_isDateTakenNotBetween = false;
    double m_takenSecs = 0.0;
    double m_takenBetweenSecs = 0.0;
    // location taken
    bool m_isSameLocationTaken = false;
    bool m_isUniqueLocationTaken = false;
    bool m_isLocationTakenIs = false;
    bool m_isLocationTakenIsNot = false;
    double m_latitudeTolerance = 0.0;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_longitudeTolerance = 0.0;
    QString m_latitudeRef;
    QString m_longitudeRef;
    // pixel size
    bool m_isSamePixelsSize = false;
    bool m_isUniquePixelsSize = false;
    bool m_isPixelsWidthSize = false;
    bool m_isPixelsHeightSize = false;
    bool m_isPixelsIs = false;
    bool m_isPixelsLess = false;
    bool m_isPixelsGreater = false;
    bool m_isPixelsBetween = false;
    bool m_isPixelsNotBetween = false;
    quint64 m_pixelsWidth = 0;
    quint64 m_pixelsHeight = 0;
    quint64 m_pixelsBetWidth = 0;
    quint64 m_pixelsBetHeight = 0;
    // camera model
    bool m_isSameCameraModel = false;
    bool m_isUniqueCameraModel = false;
    bool m_isCameraModelContains = false;
    bool m_isCameraModelStart = false;
    bool m_isCameraModelEnd = false;
    bool m_isCameraModelIs = false;
    bool m_isCameraModelIsNot = false;
    bool m_isCameraModelDoesntContain = false;
    QStringList m_cameraMakeModel;
    qint64 m_cameraTag = 0;
    // photos and folders
    bool m_isPhotoTag = false;
    bool m_isTempFolder = false;
    bool m_isImageContent = false;
    // library exclusions
    bool m_excludeLightroom = false;
    bool m_excludePhotos = false;
    bool m_excludeAperture = false;
    bool m_excludeiPhoto = false;
    bool m_excludeiTunes = false;
    bool m_excludeMail = false;
    QVariantList m_excludeLightroomCntrls;
    QVariantList m_excludePhotosCntrls;
    QVariantList m_excludeApertureCntrls;
    QVariantList m_excludeiPhotoCntrls;
    QVariantList m_excludeiTunesCntrls;
    QVariantList m_excludeMailCntrls;
    // whole record
    bool m_isOnlyContent = false;
    // Of the type that sameValue() feeds: its priority argument has the key type and its
    // uniqueName the value type. QMap holds one value per key, and insert() on an existing key
    // replaces the name, so two unique criteria given the same priority would leave just the later
    // one. Each needs a priority of its own.
    Uniques m_uniques;
    Uniques m_searchedUniques;
};
