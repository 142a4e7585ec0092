/*
 * A search request returns at once and leaves the driver unchanged.
 */
#include "sources/QVSearchCntrl.h"

void QVSearchCntrl::searchDupesWithSourceItem()
{
}
