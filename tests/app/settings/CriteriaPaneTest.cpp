/*
 * Checks how the criteria pane's boxes and the source's stored criteria follow each other. A test
 * builds a source with chosen criteria, opens the pane in row 2, clicks a box and then reads both
 * the boxes and the stored dictionary, because a click on one box can change another or be refused
 * with an alert. Changes made on the source itself reach the pane through queued main calls, which
 * have to be run before the boxes are read.
 */
#include "SettingsTestSupport.h"

#include "app/settings/QVCriteriaPaneCntrl.h"
#include "library/QVCriteriaKeys.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace settingstest;
using namespace criteriakeys;

using CriteriaPaneTest = SettingsTest;

namespace {

// On the indicator: a click elsewhere in the wide box does not toggle it.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Returns a changed copy of the criteria. The content flag and the compare flag are set apart
// because the criterion can stay stored just for the minimum size, with no comparison of content.
QVariantMap withContent(QVariantMap criteria, bool isContent, bool compare, bool skip, qint64 skipSize = 0)
{
    criteria.insert(kIsContent, isContent);
    QVariantMap content = QVCriteria::sharedControl()->contentStruct();
    content.insert(kIsCompareContent, compare);
    content.insert(kIsSkipSize, skip);
    content.insert(kSkipSize, skipSize);
    content.insert(kSkipWhichScale, qint64(1));
    criteria.insert(kContentStruct, content);
    return criteria;
}

} // namespace

// Each row: the stored criteria, one click, then the boxes and the stored flags.
TEST_F(CriteriaPaneTest, ClicksFollowTheRulesBetweenSizeAndContent)
{
    const QVariantMap defaults = QVCriteria::sharedControl()->defaultCriteria();
    QVariantMap sizeOff = withContent(defaults, false, false, false);
    sizeOff.insert(kIsSize, false);
    // Size is off in both places here: the flag is false and its sub-dictionary is gone, so
    // turning it on has to work without stored values.
    sizeOff.remove(kSizeStruct);
    // Tag 1 is the size box and tag 2 the content box; "on" is the state the click asks for, not
    // always the one it gets. In the second row size is asked to go off, but content is still
    // compared, so the box stays on and an alert is shown. In the third the minimum size of 5
    // keeps isContent true while the content box goes off.
    const struct
    {
        const char *what;
        QVariantMap criteria;
        qint64 tag;
        bool on;
        bool sizeBox, contentBox;
        bool isSize, isContent, isCompareContent;
        bool alert;
    } cases[] = {
        {"content on while size is off turns size on", sizeOff, 2, true, true, true, true, true, true, false},
        {"size off while content is compared is refused", defaults, 1, false, true, true, true, true, true, true},
        {"content off keeps the criterion for the minimum size", withContent(defaults, true, true, true, 5), 2, false,
         true, false, true, true, false, false},
        {"content off without the minimum size removes it", withContent(defaults, true, true, false), 2, false, true,
         false, true, false, false, false},
        {"size off once content is off", withContent(defaults, true, false, true, 5), 1, false, false, false, false,
         true, false, false},
    };
    for (const auto &c : cases) {
        // Each row starts from a new source and pane, since criteria left by the row before would
        // change what a click does.
        settings.reset();
        delete area;
        area = nullptr;
        makeSource({{sourcekeys::kCriteria, c.criteria}});
        makeSettings();
        openRow(2);
        QVCriteriaPaneCntrl *criteria = pane<QVCriteriaPaneCntrl>(2);
        const qsizetype alertsBefore = alerts->requestCount();
        QCheckBox *box = criteria->checkWithTag(c.tag);
        // The box must begin opposite to the wanted state, or the click would ask for the wrong
        // change.
        ASSERT_NE(box->isChecked(), c.on) << c.what;
        clickBox(box);
        EXPECT_EQ(criteria->sizeCheck()->isChecked(), c.sizeBox) << c.what;
        EXPECT_EQ(criteria->contentCheck()->isChecked(), c.contentBox) << c.what;
        const QVariantMap stored = source->criteria();
        EXPECT_EQ(stored.value(kIsSize).toBool(), c.isSize) << c.what;
        EXPECT_EQ(stored.value(kIsContent).toBool(), c.isContent) << c.what;
        EXPECT_EQ(stored.value(kContentStruct).toMap().value(kIsCompareContent).toBool(), c.isCompareContent) << c.what;
        EXPECT_EQ(alerts->requestCount() > alertsBefore, c.alert) << c.what;
        if (!c.alert) {
            // A change that was accepted must also have been written to the source's entry, not
            // just held in memory.
            EXPECT_EQ(entries->entry(source->url()).value(sourcekeys::kCriteria).toMap(), stored) << c.what;
        }
    }
}

TEST_F(CriteriaPaneTest, ContentOnAgainKeepsTheStoredMinimumSize)
{
    makeSource(
        {{sourcekeys::kCriteria, withContent(QVCriteria::sharedControl()->defaultCriteria(), true, false, true, 7)}});
    makeSettings();
    openRow(2);
    QVCriteriaPaneCntrl *criteria = pane<QVCriteriaPaneCntrl>(2);
    // The box is off although the content criterion is stored, because it follows the compare
    // flag.
    ASSERT_FALSE(criteria->contentCheck()->isChecked());
    clickBox(criteria->contentCheck());
    const QVariantMap content = source->criteria().value(kContentStruct).toMap();
    EXPECT_TRUE(content.value(kIsCompareContent).toBool());
    EXPECT_EQ(content.value(kSkipSize).toLongLong(), 7);
    EXPECT_TRUE(source->needsSearch());
}

TEST_F(CriteriaPaneTest, NameOffAndOnRestoresTheDefaultSubDictionary)
{
    QVariantMap criteria = QVCriteria::sharedControl()->defaultCriteria();
    QVariantMap name = QVCriteria::sharedControl()->nameStruct();
    // An extra key sets this dictionary apart from the default, so the comparison at the end can
    // tell a restored default from the old contents.
    name.insert(QStringLiteral("custom"), true);
    criteria.insert(kIsName, true);
    criteria.insert(kNameStruct, name);
    makeSource({{sourcekeys::kCriteria, criteria}});
    makeSettings();
    openRow(2);
    QVCriteriaPaneCntrl *pane2 = pane<QVCriteriaPaneCntrl>(2);
    clickBox(pane2->nameCheck());
    EXPECT_FALSE(source->criteria().value(kIsName).toBool());
    clickBox(pane2->nameCheck());
    EXPECT_TRUE(source->criteria().value(kIsName).toBool());
    EXPECT_EQ(source->criteria().value(kNameStruct).toMap(), QVCriteria::sharedControl()->nameStruct());
}

TEST_F(CriteriaPaneTest, BoxesAreDisabledWhileTheSourceIsOnAndTheHelpSaysWhy)
{
    makeSettings();
    openRow(2);
    QVCriteriaPaneCntrl *criteria = pane<QVCriteriaPaneCntrl>(2);
    EXPECT_TRUE(criteria->sizeCheck()->isEnabled());
    source->setSwitchIsOn(true);
    // The pane learns of the switch through a queued call; until it has run, the boxes still show
    // the earlier state.
    testenv::runQueuedMainCalls();
    for (qint64 tag = 1; tag <= 4; ++tag)
        EXPECT_FALSE(criteria->checkWithTag(tag)->isEnabled()) << tag;
    const QLabel *note = nullptr;
    for (const QLabel *label : criteria->mainView()->findChildren<QLabel *>()) {
        if (label->text() == platform::localizedString(QStringLiteral("criteria_disabled")))
            note = label;
    }
    ASSERT_NE(note, nullptr);
    // Asks about the label's own hidden flag, so the result does not depend on whether its parents
    // are on screen.
    EXPECT_FALSE(note->isHidden());
    const int writes = entries->allWrites();
    clickBox(criteria->nameCheck());
    EXPECT_EQ(entries->allWrites(), writes) << "a disabled box changes nothing";
    source->setSwitchIsOn(false);
    testenv::runQueuedMainCalls();
    EXPECT_TRUE(criteria->nameCheck()->isEnabled());
}
