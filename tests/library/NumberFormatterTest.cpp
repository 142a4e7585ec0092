/*
 * Checks a validator that lets a line edit hold decimal digits and nothing else. One static
 * function decides whether a text is acceptable, and the tests expect the validator's answer to
 * agree with it. The last test sends key events to a real field to see which characters get
 * through.
 */
#include "library/QVNumberFormatter.h"
#include "TestEnv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

// Empty text is valid, or the user could not clear the field. Digits outside the BMP take two
// UTF-16 units, so the text has to be read by code point: half a pair is no digit and makes the
// text invalid.
TEST(NumberFormatterTest, AcceptsDecimalDigitsOfAnyScriptOnly)
{
    struct Case
    {
        QString text;
        bool valid;
    };
    const Case cases[] = {
        {QString(), true},
        {QStringLiteral("0123456789"), true},
        {QStringLiteral("\u0661\u0662\u0663"), true},   // Arabic-Indic
        {QStringLiteral("\u0967\u0968"), true},         // Devanagari
        {QStringLiteral("\uFF11\uFF12"), true},         // full-width
        {QStringLiteral("\U0001D7CE\U0001D7D7"), true}, // mathematical bold, outside the BMP
        {QStringLiteral("12\U000104A0"), true},         // Osmanya digit zero
        {QStringLiteral("12a"), false},
        {QStringLiteral("-1"), false},
        {QStringLiteral("1.5"), false},
        {QStringLiteral("1,5"), false},
        {QStringLiteral(" 1"), false},
        {QStringLiteral("\u00BD"), false},            // vulgar fraction: a number, no digit
        {QStringLiteral("\u00B2"), false},            // superscript two
        {QStringLiteral("\u2167"), false},            // Roman numeral eight
        {QString(QChar(0xD835)), false},              // unpaired high surrogate
        {QStringLiteral("1") + QChar(0xDFCE), false}, // unpaired low surrogate
    };
    QVNumberFormatter formatter;
    for (const Case &c : cases) {
        EXPECT_EQ(QVNumberFormatter::isPartialStringValid(c.text), c.valid) << c.text.toStdString();
        // validate takes its text and position by non-const reference, so it gets a copy and the
        // case table stays as it is.
        QString input = c.text;
        int pos = int(input.size());
        EXPECT_EQ(formatter.validate(input, pos), c.valid ? QValidator::Acceptable : QValidator::Invalid)
            << c.text.toStdString();
    }
}

// Both output strings must come back null even when the text is refused, so a caller does not read
// stale content as a correction or a message.
TEST(NumberFormatterTest, ClearsTheOutParameters)
{
    QString editing = QStringLiteral("left over");
    QString error = QStringLiteral("left over");
    EXPECT_FALSE(QVNumberFormatter::isPartialStringValid(QStringLiteral("x"), &editing, &error));
    EXPECT_TRUE(editing.isNull());
    EXPECT_TRUE(error.isNull());
}

TEST(NumberFormatterTest, LineEditKeepsOnlyTypedDigits)
{
    QLineEdit field;
    QVNumberFormatter formatter;
    field.setValidator(&formatter);
    field.show();
    // Each character arrives as its own key press, and a refused one leaves the earlier text in
    // place, so "12a-3.4" ends as "1234".
    QTest::keyClicks(&field, QStringLiteral("12a-3.4"));
    EXPECT_EQ(field.text(), QStringLiteral("1234"));

    // A key that types a digit outside the BMP sends both surrogates at once.
    field.setText(QString());
    for (const QString &typed : {QStringLiteral("\U0001D7CF"), QStringLiteral("\U0001D7D0"), QStringLiteral("x")}) {
        // The whole pair travels as the text of one event. Sent as two events, the first half
        // alone would be refused as an unpaired surrogate.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(&field, &press);
    }
    EXPECT_EQ(field.text(), QStringLiteral("\U0001D7CF\U0001D7D0"));
}
