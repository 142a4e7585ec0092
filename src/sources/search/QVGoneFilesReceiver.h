#pragma once

#include <QVariantList>

#include <memory>

class QVSourceItem;

// Takes the files that a search found gone from the disk, so that their rows
// leave the source's index: the indexer's removed job. The search calls it
// after a pass, off the main thread, with entries {"path": the file's path,
// "isDir": NO} and needsNewSearch NO (the rows go without a new search).
//
// By default the search driver hands the list to the source's indexer
// (QVIndexerCntrl::updateDeleted), which lies above the search: the record that
// makes the driver gives that default (QVSearchCntrl::setDefaultNeighbours).
// Tests give the driver a recording receiver.
class QVGoneFilesReceiver
{
public:
    virtual ~QVGoneFilesReceiver() = default;
    virtual void updateDeleted(const QVariantList &changes, const std::shared_ptr<QVSourceItem> &sourceItem,
                               bool needsNewSearch) = 0;
};
