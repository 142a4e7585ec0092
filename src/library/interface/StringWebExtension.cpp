#include "library/interface/StringWebExtension.h"

#include <QRegularExpression>

bool isValidEmail(const QString &text)
{
    // Anchored on the whole text: a bare "^...$" would also take a trailing "\n".
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$")));
    return pattern.match(text).hasMatch();
}
