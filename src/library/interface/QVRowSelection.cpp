/*
 * Finds the row selection a model also implements, by a cast across classes; null if it has none
 * or the model is null.
 */
#include "library/interface/QVRowSelection.h"

#include <QItemSelectionModel>

const QVRowSelection *QVRowSelection::of(const QItemSelectionModel *model)
{
    return dynamic_cast<const QVRowSelection *>(model);
}
