/*
 * Holds the out-of-line definition of the sheet interface's virtual destructor.
 */
#include "removal/QVRemoveSheet.h"

QVRemoveSheet::~QVRemoveSheet() = default;
