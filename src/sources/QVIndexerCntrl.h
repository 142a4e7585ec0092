#pragma once

// Builds and updates the index database of one source. Each source record makes
// its indexer on first use and keeps it as long as it lives.
class QVIndexerCntrl
{
public:
    QVIndexerCntrl() = default;
    QVIndexerCntrl(const QVIndexerCntrl &) = delete;
    QVIndexerCntrl &operator=(const QVIndexerCntrl &) = delete;
};
