#pragma once

#include <QtGlobal>

// Registers the removal's user defaults ("security_moving_to_trash" = 2).
// Start-up and the tests call it.
void registerRemovalDefaults();

// The last-copy rule in force: the stored or registered value, 2 when it is
// missing or is no number (the last copy is then never removed).
qint64 securityMovingToTrash();
