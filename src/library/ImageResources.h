#pragma once

// The pictures compiled into the program (resources/images.qrc): ":/images/..."
// and ":/icons/hicolor/...". They live in a static library, so the first user
// registers them; any thread, any number of times.
void ensureImageResources();
