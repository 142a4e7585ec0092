#pragma once

#include <QValidator>

// Text fields that take nothing but decimal digits while the user types.
// Digits of any script count (Unicode category Nd), also those outside the
// Basic Multilingual Plane, which a QString holds as surrogate pairs.
class QVNumberFormatter : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    // Clears both out-parameters when given; true when the text is empty or
    // holds decimal digits only.
    static bool isPartialStringValid(const QString &partialString, QString *newEditingString = nullptr,
                                     QString *errorDescription = nullptr);

    // Acceptable when isPartialStringValid(), else Invalid: the field keeps
    // its previous text.
    State validate(QString &input, int &pos) const override;
};
