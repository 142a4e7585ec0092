// The preview's facts write a size as the list and the cards do: with the
// program's one formatter, in decimal units up to the unit the user chose.
#include "TestEnv.h"
#include "app/shell/QVApplicationParts.h"
#include "library/QVNumberUtilities.h"
#include "platform/quicklook/PreviewView.h"
#include "platform/settings/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

TEST(PreviewSizeTextTest, ThePreviewWritesSizesWithTheProgramsFormatter)
{
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    QVApplicationParts::installProcessParts();
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    for (const qint64 scale : {4, 3, 2, 1}) {
        SCOPED_TRACE(scale);
        defaults.setInteger(scale, QStringLiteral("size_unit"));
        const QString text = platform::PreviewView::sizeText(1234567);
        EXPECT_EQ(text, QVNumberUtilities::sharedControl()->sizeToFormatString(1234567, quint16(scale), true));
        EXPECT_FALSE(text.contains(QLatin1String("iB"))) << qPrintable(text);
    }

    // A file shown by its icon carries the same text among its facts.
    defaults.setInteger(4, QStringLiteral("size_unit"));
    testenv::TempTree tree;
    platform::PreviewView view;
    view.resize(300, 300);
    view.setPreviewItem(QUrl::fromLocalFile(tree.createFile("data.bin", QByteArray(1500, '\0'))));
    ASSERT_TRUE(testenv::waitFor([&] { return view.state() == platform::PreviewView::State::Shown; }));
    ASSERT_EQ(view.facts().size(), 3);
    EXPECT_EQ(view.facts().at(2), QVNumberUtilities::sharedControl()->sizeToFormatString(1500, 4, true));
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
}

} // namespace
