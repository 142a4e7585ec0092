/*
 * Turns clicks on the boxes into stored criteria of a source and shows the stored state back. A
 * click reaches checkAction, which has QVCriteria alter a copy of the criteria, writes the
 * differing entries to the source and calls setCriteria, so the boxes end up showing what the
 * source holds and not merely what was clicked. The kBoxes table ties a tag to its title and its
 * two dictionary keys, and drives building, enabling and storing. buildView has to come before
 * setCriteria and updateEnabled, which use the widgets it makes.
 */
#include "app/settings/QVCriteriaPaneCntrl.h"

#include "app/settings/QVSettingsKeys.h"
#include "library/QVCriteriaKeys.h"
#include "library/QVDictionaryValues.h"
#include "library/QVErrorDelegate.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

using namespace criteriakeys;

namespace {

struct Box
{
    qint64 tag;
    const char *titleKey;
    QLatin1String flag;
    QLatin1String structKey;
};

// The tags must agree with the cases in checkWithTag and checkAction and with the chain in
// buildView, where a tag other than 1 to 3 lands in m_modifedCheck.
const Box kBoxes[] = {
    {1, "criteria_size", kIsSize, kSizeStruct},
    {2, "criteria_content", kIsContent, kContentStruct},
    {3, "criteria_name", kIsName, kNameStruct},
    {4, "criteria_modified", kIsModified, kModifiedStruct},
};

} // namespace

std::unique_ptr<QVSettingsPaneCntrl> QVCriteriaPaneCntrl::paneWithDictionary(const QVariantMap &dict)
{
    return std::unique_ptr<QVSettingsPaneCntrl>(new QVCriteriaPaneCntrl(dict));
}

QVCriteriaPaneCntrl::QVCriteriaPaneCntrl(const QVariantMap &dict) : QVSettingsPaneCntrl(2)
{
    setItemsWithDict(dict);
}

QVCriteriaPaneCntrl::~QVCriteriaPaneCntrl() = default;

QCheckBox *QVCriteriaPaneCntrl::checkWithTag(qint64 tag) const
{
    switch (tag) {
    case 1:
        return m_sizeCheck;
    case 2:
        return m_contentCheck;
    case 3:
        return m_nameCheck;
    case 4:
        return m_modifedCheck;
    default:
        return nullptr;
    }
}

void QVCriteriaPaneCntrl::initializeViewWithDictionary(const QVariantMap &dict)
{
    // An installed pane is left as it is, so its widgets and its observer are not made twice.
    if (paneIsInstalled())
        return;
    initializeTableViewWithRow(dict.value(settingskeys::kRow).toLongLong());
    buildView();
    addSearchesView(m_mainView);
    setCriteria();
    observeSourceKey(QStringLiteral("switchIsOn"), [this] { updateEnabled(); });
    // The observer handles later changes of the switch; this call sets the state the pane opens
    // with.
    updateEnabled();
}

void QVCriteriaPaneCntrl::buildView()
{
    m_mainView = new QWidget;
    m_mainView->setAccessibleName(name());
    auto *grid = new QGridLayout(m_mainView);
    grid->setContentsMargins(24, 12, 24, 12);
    int row = 0;
    for (const Box &box : kBoxes) {
        auto *check = new QCheckBox(platform::localizedString(QString::fromLatin1(box.titleKey)), m_mainView);
        check->setProperty("tag", box.tag);
        check->setAccessibleName(check->text());
        const qint64 tag = box.tag;
        // clicked: the user's changes only; the corrections are setChecked.
        connect(check, &QCheckBox::clicked, this, [this, tag](bool on) { checkAction(tag, on); });
        grid->addWidget(check, row++, 0);
        (box.tag == 1   ? m_sizeCheck
         : box.tag == 2 ? m_contentCheck
         : box.tag == 3 ? m_nameCheck
                        : m_modifedCheck) = check;
    }
    m_disabledNote = new QLabel(platform::localizedString(settingskeys::kCriteriaDisabled), m_mainView);
    m_disabledNote->setTextFormat(Qt::PlainText);
    m_disabledNote->setWordWrap(true);
    grid->addWidget(m_disabledNote, row, 0, 1, 2);
    grid->addWidget(makeHelpButton(m_mainView, 2), 0, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
}

void QVCriteriaPaneCntrl::updateEnabled()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    const bool on = source && source->switchIsOn();
    for (const Box &box : kBoxes)
        checkWithTag(box.tag)->setEnabled(!on);
    m_disabledNote->setVisible(on);
}

void QVCriteriaPaneCntrl::setCriteria()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || !m_mainView)
        return;
    const QVariantMap criteria = source->criteria();
    const QVariantMap content = qvdict::dictionaryValue(criteria, kContentStruct).value_or(QVariantMap());
    m_sizeCheck->setChecked(qvdict::boolValue(criteria, kIsSize));
    // Content shows as ticked only when both its own flag and kIsCompareContent inside its struct
    // are true. A missing struct is read as an empty map.
    m_contentCheck->setChecked(qvdict::boolValue(criteria, kIsContent) && qvdict::boolValue(content, kIsCompareContent));
    m_nameCheck->setChecked(qvdict::boolValue(criteria, kIsName));
    m_modifedCheck->setChecked(qvdict::boolValue(criteria, kIsModified));
}

void QVCriteriaPaneCntrl::checkAction(qint64 tag, bool on)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || tag < 1 || tag > 4)
        return;
    // The rules edit only the copy; this one stays as it was, for the comparison in the loop
    // below.
    const QVariantMap before = source->criteria();
    QVariantMap after = before;
    const QVCriteria *rules = QVCriteria::sharedControl();
    switch (tag) {
    case 1:
        // Size is the one switch that can be refused. The box is then ticked again and nothing is
        // stored, so the source keeps its criteria.
        if (!rules->switchSizeCriterion(after, on)) {
            m_sizeCheck->setChecked(true);
            QVErrorDelegate::sharedControl()->showError(settingskeys::kSizeCheckBoxError);
            return;
        }
        break;
    case 2:
        rules->switchContentCriterion(after, on);
        break;
    case 3:
        rules->switchNameCriterion(after, on);
        break;
    case 4:
        rules->switchModifiedCriterion(after, on);
        break;
    }
    // Store each criterion the rules changed (content on also turns size on).
    for (const Box &box : kBoxes) {
        // Example: content is clicked on while size is off. The size flag now differs and is
        // stored, content is stored as the clicked tag, and name and modified are skipped if flag
        // and struct are equal in both maps.
        const bool flagChanged = qvdict::boolValue(before, box.flag) != qvdict::boolValue(after, box.flag);
        const bool structChanged = before.value(box.structKey) != after.value(box.structKey);
        // The clicked criterion is stored even when the rules left it equal; another one needs a
        // difference in its flag or its struct.
        if (!flagChanged && !structChanged && box.tag != tag)
            continue;
        // For a criterion that is off, the struct key is passed on only if the rules dropped the
        // struct from the copy; a struct still present there sends an empty string instead.
        if (qvdict::boolValue(after, box.flag))
            source->addCriterion(box.flag, box.structKey, after.value(box.structKey).toMap());
        else
            source->removeCriterion(box.flag, after.contains(box.structKey) ? QString() : QString(box.structKey));
    }
    // Reading the source again also moves the boxes that the rules changed along with the clicked
    // one.
    setCriteria();
}
