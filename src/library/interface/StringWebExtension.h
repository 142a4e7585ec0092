#pragma once

#include <QString>

// Checks on texts typed into web forms (the text type's webExtension group).

// Whether the whole text is an e-mail address: some characters, "@", one or
// more labels of letters, digits and "-" each ending in ".", and a last part
// of two or more letters. Only the syntax: it lets spaces, "&", "?" and
// "<>" through before the "@", so a caller that builds a mailto: URL or a
// command from the address must encode it (QUrl query items) or pass it as
// an argument of its own, never splice it into a text.
bool isValidEmail(const QString &text);
