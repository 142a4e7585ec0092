/*
 * Turns the dictionary keys into compile-time constants, so that a mistyped name fails to compile
 * instead of quietly finding nothing in a lookup. The keys work on two levels: flags and
 * sub-dictionaries sit in the criteria dictionary, and the fields are looked up inside a
 * sub-dictionary. Field names are generic, so a field means something only together with the
 * sub-dictionary it was read from. An identifier can be renamed freely, its quoted text cannot.
 */
#pragma once

#include <QLatin1String>

// The keys of a source's criteria dictionary and of its sub-dictionaries, as
// stored in "folders_to_observe". Stored settings depend on them, so they are
// spelled exactly as they always were ("isNeastedEmptied", "isUniqueALbum").
namespace criteriakeys {

// Flags of the dictionary.
inline constexpr QLatin1String kIsAlbum{"isAlbum"};
// Being inline constexpr, each key is one object shared by the whole program and is ready before
// any dynamic initialiser runs. It only points at its literal, which lives as long as the process,
// so copies are cheap and nothing has to be freed.
inline constexpr QLatin1String kIsArtist{"isArtist"};
inline constexpr QLatin1String kIsCameraModel{"isCameraModel"};
inline constexpr QLatin1String kIsContent{"isContent"};
inline constexpr QLatin1String kIsCreated{"isCreated"};
inline constexpr QLatin1String kIsDateTaken{"isDateTaken"};
inline constexpr QLatin1String kIsDuration{"isDuration"};
// Has no sub-dictionary key of its own below, unlike most flags; the same holds for isMail,
// isPackagesAsFolder, isSpecial and isSameSearch.
inline constexpr QLatin1String kIsEmptyFile{"isEmptyFile"};
inline constexpr QLatin1String kIsExtension{"isExtension"};
inline constexpr QLatin1String kIsFolder{"isFolder"};
inline constexpr QLatin1String kIsGenre{"isGenre"};
// Its sub-dictionary is "customIconStruct", without the "Has". Never build one key from the other
// by swapping "is" for "Struct"; use the constants.
inline constexpr QLatin1String kIsHasCustomIcon{"isHasCustomIcon"};
inline constexpr QLatin1String kIsKind{"isKind"};
inline constexpr QLatin1String kIsFinderTag{"isFinderTag"};
inline constexpr QLatin1String kIsLocationTaken{"isLocationTaken"};
inline constexpr QLatin1String kIsLocked{"isLocked"};
inline constexpr QLatin1String kIsMail{"isMail"};
inline constexpr QLatin1String kIsModified{"isModified"};
inline constexpr QLatin1String kIsName{"isName"};
// Key lookup is case-sensitive, so the capitals of "OSType" count here and in "OSTypeStruct".
inline constexpr QLatin1String kIsOSType{"isOSType"};
inline constexpr QLatin1String kIsPackagesAsFolder{"isPackagesAsFolder"};
inline constexpr QLatin1String kIsPermissions{"isPermissions"};
inline constexpr QLatin1String kIsPixelsSize{"isPixelsSize"};
inline constexpr QLatin1String kIsSize{"isSize"};
inline constexpr QLatin1String kIsSongName{"isSongName"};
inline constexpr QLatin1String kIsVisibility{"isVisibility"};
inline constexpr QLatin1String kIsYear{"isYear"};
inline constexpr QLatin1String kIsSpecial{"isSpecial"};
inline constexpr QLatin1String kIsSameSearch{"isSameSearch"};

// Sub-dictionaries.
inline constexpr QLatin1String kNameStruct{"nameStruct"};
inline constexpr QLatin1String kModifiedStruct{"modifiedStruct"};
inline constexpr QLatin1String kCreatedStruct{"createdStruct"};
inline constexpr QLatin1String kExtensionStruct{"extensionStruct"};
inline constexpr QLatin1String kOSTypeStruct{"OSTypeStruct"};
inline constexpr QLatin1String kSizeStruct{"sizeStruct"};
inline constexpr QLatin1String kContentStruct{"contentStruct"};
// No flag "isHardLink" stands among the flags above, so this sub-dictionary cannot be paired with
// one by name; "playlistStruct" is the other such case.
inline constexpr QLatin1String kHardLinkStruct{"hardLinkStruct"};
inline constexpr QLatin1String kFolderStruct{"folderStruct"};
inline constexpr QLatin1String kCustomIconStruct{"customIconStruct"};
inline constexpr QLatin1String kLockedStruct{"lockedStruct"};
inline constexpr QLatin1String kVisibilityStruct{"visibilityStruct"};
inline constexpr QLatin1String kKindStruct{"kindStruct"};
inline constexpr QLatin1String kFinderTagStruct{"finderTagStruct"};
inline constexpr QLatin1String kPermissionsStruct{"permissionsStruct"};
inline constexpr QLatin1String kSongNameStruct{"songNameStruct"};
inline constexpr QLatin1String kArtistStruct{"artistStruct"};
inline constexpr QLatin1String kAlbumStruct{"albumStruct"};
inline constexpr QLatin1String kGenreStruct{"genreStruct"};
inline constexpr QLatin1String kYearStruct{"yearStruct"};
inline constexpr QLatin1String kDurationStruct{"durationStruct"};
inline constexpr QLatin1String kPlaylistStruct{"playlistStruct"};
inline constexpr QLatin1String kDateTakenStruct{"dateTakenStruct"};
inline constexpr QLatin1String kLocationTakenStruct{"locationTakenStruct"};
inline constexpr QLatin1String kPixelsSizeStruct{"pixelsSizeStruct"};
inline constexpr QLatin1String kCameraModelStruct{"cameraModelStruct"};

// Fields of the sub-dictionaries.
inline constexpr QLatin1String kIsCustom{"isCustom"};
// The shortest field names are ordinary words, so take care when searching the code for the bare
// text; search for the constant instead.
inline constexpr QLatin1String kString{"string"};
inline constexpr QLatin1String kArray{"array"};
inline constexpr QLatin1String kTitle{"title"};
inline constexpr QLatin1String kWhichItem{"whichItem"};
// A separate entry beside "whichItem", not an index into it: reading one says nothing about
// whether the other is present.
inline constexpr QLatin1String kWhichItem2{"whichItem2"};
inline constexpr QLatin1String kWhichRadio{"whichRadio"};
// The prefix "is" does not show the level: this is a field, while "isExtension" is a flag of the
// outer dictionary. Note also "Excluded" here against "Exclude" in the next key.
inline constexpr QLatin1String kIsExcludedExtension{"isExcludedExtension"};
inline constexpr QLatin1String kIsExcludeExpression{"isExcludeExpression"};
inline constexpr QLatin1String kSeparators{"separators"};
inline constexpr QLatin1String kDifferences{"differences"};
inline constexpr QLatin1String kDate{"date"};
inline constexpr QLatin1String kBetweenDate{"betweenDate"};
inline constexpr QLatin1String kOperation{"operation"};
// Three keys differ only by their affixes: the flag "isSize", the sub-dictionary "sizeStruct" and
// this field inside a sub-dictionary. Year and duration follow the same pattern.
inline constexpr QLatin1String kSize{"size"};
inline constexpr QLatin1String kSizeBetween{"sizeBetween"};
inline constexpr QLatin1String kSizeScale{"sizeScale"};
inline constexpr QLatin1String kIsLimitSize{"isLimitSize"};
inline constexpr QLatin1String kLimitSize{"limitSize"};
inline constexpr QLatin1String kLimitWhichItem{"limitWhichItem"};
inline constexpr QLatin1String kLimitSizeBetween{"limitSizeBetween"};
inline constexpr QLatin1String kLimitScale{"limitScale"};
inline constexpr QLatin1String kIsCompareContent{"isCompareContent"};
inline constexpr QLatin1String kIsSkipSize{"isSkipSize"};
inline constexpr QLatin1String kSkipSize{"skipSize"};
// The word order differs from "sizeScale" and "limitScale", so the three scale keys cannot be
// formed from one prefix rule.
inline constexpr QLatin1String kSkipWhichScale{"skipWhichScale"};
inline constexpr QLatin1String kIsFolderIsEmpty{"isFolderIsEmpty"};
inline constexpr QLatin1String kIsExcludeCustomIcon{"isExcludeCustomIcon"};
inline constexpr QLatin1String kIsNeastedEmptied{"isNeastedEmptied"};
// Stored apart from "isFolderIsEmpty" rather than as its negation, so both, one or neither may be
// present in a dictionary.
inline constexpr QLatin1String kIsFolderIsNotEmpty{"isFolderIsNotEmpty"};
inline constexpr QLatin1String kIsDoNotReportFolders{"isDoNotReportFolders"};
inline constexpr QLatin1String kYear{"year"};
inline constexpr QLatin1String kTolerance{"tolerance"};
inline constexpr QLatin1String kDuration{"duration"};
// A different key from "tolerance" above: mixing them up would read one entry's value as the
// other's.
inline constexpr QLatin1String kIsTolerance{"isTolerance"};
inline constexpr QLatin1String kToleranceLatitude{"toleranceLatitude"};
inline constexpr QLatin1String kToleranceLongitude{"toleranceLongitude"};
// "Degress" is part of the stored text, here and in the longitude key; correcting it would make
// existing entries unreachable.
inline constexpr QLatin1String kLatitudeDegressValue{"latitudeDegressValue"};
inline constexpr QLatin1String kLongitudeDegressValue{"longitudeDegressValue"};
inline constexpr QLatin1String kLatitudeRef{"latitudeRef"};
inline constexpr QLatin1String kLongitudeRef{"longitudeRef"};
inline constexpr QLatin1String kIsWidth{"isWidth"};
inline constexpr QLatin1String kIsHeight{"isHeight"};
inline constexpr QLatin1String kWidth{"width"};
inline constexpr QLatin1String kWidthBetween{"widthBetween"};
inline constexpr QLatin1String kHeight{"height"};
inline constexpr QLatin1String kHeightBetween{"heightBetween"};

// The extension words of a library source's filter.
inline constexpr QLatin1String kImagesWord{"Images"};
// Capitalised, unlike the keys: a plain comparison with "songs" fails.
inline constexpr QLatin1String kSongsWord{"Songs"};

} // namespace criteriakeys
