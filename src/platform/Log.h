#pragma once

#include <QLoggingCategory>

// Developer log lines: qCWarning(lcVelmora) << ...; enable debug output with
// QT_LOGGING_RULES="velmora.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcVelmora)
