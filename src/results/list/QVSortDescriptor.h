#pragma once

#include <QString>

#include <vector>

// One key of the duplicates list's order: a column identifier and its
// direction. How values compare follows from the values themselves
// (QVSortValue: numbers by value, texts by localized case-insensitive order).
struct QVSortDescriptor
{
    QString key;
    bool ascending = true;

    friend bool operator==(const QVSortDescriptor &, const QVSortDescriptor &) = default;
};

using QVSortDescriptors = std::vector<QVSortDescriptor>;
