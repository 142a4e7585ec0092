#include "library/ImageResources.h"

#include <QtGlobal>

// Outside any namespace, as the macro needs: it declares the function that
// rcc made for images.qrc, and the reference keeps the linker from dropping it.
static bool registerImageResources()
{
    Q_INIT_RESOURCE(images);
    return true;
}

void ensureImageResources()
{
    static const bool registered = registerImageResources();
    Q_UNUSED(registered);
}
