#include "library/QVNumberFormatter.h"

#include <algorithm>

bool QVNumberFormatter::isPartialStringValid(const QString &partialString, QString *newEditingString,
                                             QString *errorDescription)
{
    if (newEditingString)
        *newEditingString = QString();
    if (errorDescription)
        *errorDescription = QString();
    // Per code point: a digit outside the BMP is two UTF-16 units, neither of
    // them a digit alone. An unpaired surrogate becomes U+FFFD, no digit.
    const QList<uint> codePoints = partialString.toUcs4();
    return std::all_of(codePoints.cbegin(), codePoints.cend(), [](uint c) { return QChar::isDigit(char32_t(c)); });
}

QValidator::State QVNumberFormatter::validate(QString &input, int &) const
{
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
