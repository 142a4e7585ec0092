/*
 * Builds the result pane and ties its three controls to one stored setting each. A change by the
 * user goes straight to the settings through the handlers connected in the constructor, while
 * refresh carries values the other way. The controls do not observe the settings, so a change made
 * elsewhere shows up only after refresh, which is why restoreValues ends with it.
 */
#include "app/preferences/QVPreferencesResult.h"

#include "library/interface/QVCheckBoxPainter.h"
#include "app/preferences/QVPreferencesDelegate.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kLastItemKey = QStringLiteral("security_moving_to_trash");
const QString kSizeUnitKey = QStringLiteral("size_unit");
const QString kAutoPlayKey = QStringLiteral("autostarts_preview");

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// Goes by the item's data, not its position: in the last-copy pop-up tag 2 sits at index 0. An
// unknown tag gives index -1, which clears the selection, so refresh maps values to known tags
// first.
void selectTag(QComboBox *popup, qint64 tag)
{
    popup->setCurrentIndex(popup->findData(tag));
}

} // namespace

QVPreferencesResult::QVPreferencesResult(QVPreferencesDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
    // Made without a parent: the owner puts it into a layout, and the destructor here deletes it.
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("PreferencesResult"));
    auto *form = new QFormLayout;
    m_lastItemPopup = new QComboBox;
    m_lastItemPopup->setObjectName(QStringLiteral("lastItemPopup"));
    m_lastItemPopup->addItem(text("pref_last_copy_never"), qint64(2));
    m_lastItemPopup->addItem(text("pref_last_copy_ask"), qint64(1));
    m_lastItemPopup->addItem(text("pref_last_copy_remove"), qint64(0));
    m_lastItemPopup->setAccessibleName(text("pref_last_copy"));
    form->addRow(text("pref_last_copy"), m_lastItemPopup);
    m_sizeUnitPopup = new QComboBox;
    m_sizeUnitPopup->setObjectName(QStringLiteral("sizeUnitPopup"));
    m_sizeUnitPopup->addItem(text("pref_unit_bytes"), qint64(1));
    m_sizeUnitPopup->addItem(text("pref_unit_kb"), qint64(2));
    m_sizeUnitPopup->addItem(text("pref_unit_mb"), qint64(3));
    m_sizeUnitPopup->addItem(text("pref_unit_tb"), qint64(4));
    m_sizeUnitPopup->setAccessibleName(text("pref_size_unit"));
    form->addRow(text("pref_size_unit"), m_sizeUnitPopup);
    m_autoPlayCheck = new QCheckBox(text("pref_autoplay"));
    m_autoPlayCheck->setObjectName(QStringLiteral("autoPlayCheck"));
    m_autoPlayCheck->setAccessibleName(m_autoPlayCheck->text());
    QVCheckBoxPainter::useFor(m_autoPlayCheck);
    form->addRow(QString(), m_autoPlayCheck);

    m_restoreBtn = new QPushButton(text("pref_restore_defaults"));
    m_restoreBtn->setObjectName(QStringLiteral("restoreResultBtn"));
    m_restoreBtn->setAccessibleName(m_restoreBtn->text());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_restoreBtn);
    auto *layout = new QVBoxLayout(m_view);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    m_view->resize(480, 170);
    refresh();

    // The handlers keep a reference to the shared settings object itself, which therefore has to
    // outlive this pane.
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    // activated is emitted for a choice by the user and not for setCurrentIndex, whereas toggled
    // is emitted for setChecked too.
    connect(m_lastItemPopup, &QComboBox::activated, this,
            [this, &defaults](int) { defaults.setInteger(m_lastItemPopup->currentData().toLongLong(), kLastItemKey); });
    connect(m_sizeUnitPopup, &QComboBox::activated, this,
            [this, &defaults](int) { defaults.setInteger(m_sizeUnitPopup->currentData().toLongLong(), kSizeUnitKey); });
    connect(m_autoPlayCheck, &QCheckBox::toggled, this, [&defaults](bool on) { defaults.setBool(on, kAutoPlayKey); });
    connect(m_restoreBtn, &QPushButton::clicked, this, &QVPreferencesResult::restoreValues);
}

QVPreferencesResult::~QVPreferencesResult()
{
    // If the widget tree around the view was destroyed first, the pointer is already null and this
    // does nothing.
    delete m_view;
}

void QVPreferencesResult::refresh()
{
    const platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    // Without the blocker on the check box, setChecked would emit toggled and write the value just
    // read back into the settings.
    const QSignalBlocker b1(m_lastItemPopup), b2(m_sizeUnitPopup), b3(m_autoPlayCheck);
    // A value without an item of its own shows the item that acts as it
    // does: the removal takes the last copy for any value but 1 and 2, the
    // sizes stop at MB for any scale but 1, 2 and 4.
    const qint64 lastItem = defaults.integerForKey(kLastItemKey);
    // A stored 5 selects tag 0. Just the display is mapped: the stored value stays until the user
    // picks an item.
    selectTag(m_lastItemPopup, lastItem == 1 || lastItem == 2 ? lastItem : 0);
    const qint64 sizeUnit = defaults.integerForKey(kSizeUnitKey);
    // Tag 4 is kept as it is, while a stored 0 or 7 selects tag 3.
    selectTag(m_sizeUnitPopup, sizeUnit == 1 || sizeUnit == 2 || sizeUnit == 4 ? sizeUnit : 3);
    m_autoPlayCheck->setChecked(defaults.boolForKey(kAutoPlayKey));
}

void QVPreferencesResult::restoreValues()
{
    // Without a delegate nothing is reverted, and the controls are merely read again.
    if (m_delegate)
        m_delegate->revertToInitialValuesInDictionary(m_delegate->defaultResultPreferences());
    refresh();
}
