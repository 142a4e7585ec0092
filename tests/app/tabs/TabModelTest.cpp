/*
 * Checks the data behind the tabs without building a bar: the default list in the user defaults,
 * how one entry becomes a QVTabSettings, and the colours that object takes from the application's
 * palette.
 */
#include "TabsTestSupport.h"

#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"

#include <QFile>

using namespace tabstest;

namespace {

class TabModelTest : public TabsFixture
{
};

} // namespace

TEST_F(TabModelTest, RegisteredTabsAreTheSettingsAndTheDuplicates)
{
    const QVariantList tabs = platform::standardUserDefaults().arrayForKey(tabkeys::kTabsSettings);
    // The loop below indexes two entries, so a list of another size has to stop the test here.
    ASSERT_EQ(tabs.size(), 2);
    const struct
    {
        QString nameKey;
        qint64 tag;
        // The literal text is compared as well as the looked-up one: a lookup that failed the same
        // way on both sides would otherwise pass.
        QString shown;
    } expected[] = {{"tab_options_name", 0, "Settings"}, {"tab_dupe_name", 1, "Duplicates"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QVariantMap tab = tabs[i].toMap();
        EXPECT_EQ(tab.value("tab_name").toString(), platform::localizedString(expected[i].nameKey));
        EXPECT_EQ(tab.value("tab_name").toString(), expected[i].shown) << "the English text is in the table";
        // toLongLong() would also convert the text "1", so the stored type is checked separately.
        EXPECT_EQ(tab.value("tab_tag").typeId(), QMetaType::LongLong);
        EXPECT_EQ(tab.value("tab_tag").toLongLong(), expected[i].tag);
        EXPECT_EQ(tab.value("customizable_tag"), QVariant(QString("not_customizable")));
        EXPECT_EQ(tab.value("draw_tab_vertical_separator"), QVariant(false));
        EXPECT_EQ(tab.size(), 4);
    }
    // A default only: nothing is written.
    EXPECT_FALSE(QFile::exists(platform::userDefaultsFile()));
}

TEST_F(TabModelTest, EntryGivesNameAndTag)
{
    const struct
    {
        const char *what;
        QVariantMap info;
        // Text is converted when it holds a number: "2" gives 2, while "abc" gives 0, the same as
        // a missing tag.
        int tag;
        QString name;
    } cases[] = {
        {"tag 1", entry("Duplicates", qint64(1)), 1, "Duplicates"},
        {"no tab_tag", entry("Settings", QVariant()), 0, "Settings"},
        {"tag as text", entry("A", QString("2")), 2, "A"},
        {"tag not a number", entry("B", QString("abc")), 0, "B"},
        {"unsigned tag", entry("C", quint64(7)), 7, "C"},
        {"no name", QVariantMap{{"tab_tag", qint64(3)}}, 3, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QVTabSettings settings = QVTabSettings::initWithInfo(c.info);
        EXPECT_EQ(settings.tag(), c.tag);
        EXPECT_EQ(settings.name(), c.name);
        // The last case holds nothing but tab_tag, so true is what an entry without a separator
        // key gets.
        EXPECT_TRUE(settings.showVertSeparator());
    }
}

TEST_F(TabModelTest, ColoursFollowTheAppearance)
{
    const struct
    {
        const char *what;
        QPalette palette;
        double c;
    } cases[] = {{"light", lightPalette(), 0.682}, {"dark", darkPalette(), 0.337}, {"light again", lightPalette(), 0.682}};
    // One object goes through all the cases, so the return to light shows that setupColors()
    // replaces the dark values.
    QVTabSettings settings = QVTabSettings::initWithInfo(entry("Settings", qint64(0)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setPalette(c.palette);
        settings.setupColors();
        // On and off share one grey, 0.682 in the light; only their alphas, 0.6 and 0.8, tell them
        // apart.
        for (double v : {settings.redOnColor(), settings.greenOnColor(), settings.blueOnColor(), settings.redOffColor(),
                         settings.greenOffColor(), settings.blueOffColor()})
            EXPECT_DOUBLE_EQ(v, c.c);
        EXPECT_DOUBLE_EQ(settings.onAlphaValue(), 0.6);
        EXPECT_DOUBLE_EQ(settings.offAlphaValue(), 0.8);
    }
}
