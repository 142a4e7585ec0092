#include "library/QVProcessLocale.h"

#include "PinnedLocale.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testlocale::PinnedLocale;

namespace {

QString cancelText()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

class QtTranslationsTest : public testing::Test
{
protected:
    // No test leaves a translation behind for the others.
    void TearDown() override
    {
        PinnedLocale english("C", "UTC");
        QVInstallQtTranslations();
    }
};

} // namespace

TEST_F(QtTranslationsTest, QtTextsFollowTheMessageLocale)
{
    const struct
    {
        const char *locale;
        bool installed;
        const char *cancel;
    } cases[] = {
        {"de_DE", true, "Abbrechen"}, {"fr_FR", true, "Annuler"},
        {"de_AT", true, "Abbrechen"},                             // no de_AT file: the language's own
        {"C", false, "Cancel"},       {"xx_YY", false, "Cancel"}, // a language Qt has no file for
        {"de_DE", true, "Abbrechen"},
    };
    // One after another: each call replaces the translation of the one before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        PinnedLocale pinned(c.locale, "UTC");
        EXPECT_EQ(QVInstallQtTranslations(), c.installed);
        EXPECT_EQ(cancelText(), QString::fromUtf8(c.cancel));
    }
}

TEST_F(QtTranslationsTest, MessagesCategoryIsReadWhenLcAllIsUnset)
{
    PinnedLocale pinned("de_DE", "UTC");
    qunsetenv("LC_ALL");
    qputenv("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_TRUE(QVInstallQtTranslations());
    EXPECT_EQ(cancelText(), QStringLiteral("Annuler"));
    qunsetenv("LC_MESSAGES");
}

TEST_F(QtTranslationsTest, AFolderWithoutTranslationsLeavesEnglish)
{
    QTemporaryDir empty;
    PinnedLocale pinned("de_DE", "UTC");
    EXPECT_FALSE(QVInstallQtTranslations(empty.path()));
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}
