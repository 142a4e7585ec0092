/*
 * Defines the logging category; debug messages are off by default.
 */
#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcVelmora, "velmora", QtInfoMsg)
