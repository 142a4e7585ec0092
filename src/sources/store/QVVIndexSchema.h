#pragma once

#include <QString>

#include <string>
#include <vector>

// Names of the index database: tables, columns and row keys. Row dictionaries
// read from the store use the column names as keys, so these are also the keys
// of the info and file dictionaries that the writers take.
namespace qvvdb {

inline const QString kInfoTable = QStringLiteral("QVVinfo");
inline const QString kFilesTable = QStringLiteral("QVVfiles");
inline const QString kTempTable = QStringLiteral("temp_table");
inline const QString kPathIndex = QStringLiteral("path_idx");

// "QVVinfo"
inline const QString kFolderPath = QStringLiteral("folder_path");
inline const QString kTotSize = QStringLiteral("tot_size");
inline const QString kItemsCount = QStringLiteral("items_count");
inline const QString kLastFileID = QStringLiteral("last_file_id");
inline const QString kIndexStopped = QStringLiteral("index_stopped");
inline const QString kHiddenDuplicateCount = QStringLiteral("hidden_duplicate_count");
inline const QString kHiddenDuplicateSize = QStringLiteral("hidden_duplicate_size");
inline const QString kDuplicateCountToShow = QStringLiteral("duplicate_count_to_show");
inline const QString kDuplicateSizeToShow = QStringLiteral("duplicate_size_to_show");

// "QVVfiles" ("tot_size" as above)
inline const QString kFileID = QStringLiteral("file_ID");
inline const QString kPartialPath = QStringLiteral("partial_path");
inline const QString kFileModifiedDate = QStringLiteral("file_modified_date");
inline const QString kHash = QStringLiteral("hash");
inline const QString kDuplicateGroupID = QStringLiteral("duplicate_group_id");
inline const QString kDuplicateIsAccepted = QStringLiteral("duplicate_is_accepted");
inline const QString kDuplicateAcceptedDate = QStringLiteral("duplicate_accepted_date");
inline const QString kHiddenByTheSystem = QStringLiteral("hidden_by_the_system");

// Written into every new index file.
inline constexpr int kApplicationID = 0x567124; // 5665060
inline constexpr int kUserVersion = 1;

// "(1,2,3)", the list of some sizes for "tot_size IN": our own numbers,
// written out, so no text of a row or a user enters the statement.
inline std::string sizeListSQL(const std::vector<quint64> &sizes)
{
    std::string list = "(";
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0)
            list += ',';
        list += std::to_string(sizes[i]);
    }
    return list + ')';
}

} // namespace qvvdb
