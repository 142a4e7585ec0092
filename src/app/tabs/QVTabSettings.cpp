/*
 * Turns a settings entry into the tag, title and base greys of one tab, and supplies the default
 * entries. Both directions use the same keys, so initWithInfo() can read back what tabsSettings()
 * writes.
 */
#include "app/tabs/QVTabSettings.h"

#include "app/tabs/QVTabKeys.h"
#include "library/SystemUtilities.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"

#include <limits>

namespace {

QVariantMap tabEntry(const QString &name, int tag)
{
    return {{tabkeys::kTabName, name},
            {tabkeys::kCustomizableTag, QString(tabkeys::kNotCustomizable)},
            {tabkeys::kDrawTabVerticalSeparator, false},
            {tabkeys::kTabTag, qint64(tag)}};
}

// "tab_tag" read as an unsigned integer; kept within the tag type.
int tagOf(const QVariant &value)
{
    bool ok = false;
    const qulonglong tag = value.toULongLong(&ok);
    if (!ok)
        return 0;
    // A larger number is cut to the greatest int instead of wrapping: 4294967296 gives 2147483647,
    // where a plain cast would give 0.
    return tag > qulonglong(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(tag);
}

} // namespace

QVTabSettings QVTabSettings::initWithInfo(const QVariantMap &info)
{
    QVTabSettings settings;
    settings.m_tag = tagOf(info.value(tabkeys::kTabTag));
    settings.setupColors();
    settings.m_name = info.value(tabkeys::kTabName).toString();
    return settings;
}

QVariantList QVTabSettings::tabsSettings()
{
    // The entries hold the translated title itself, so its language is fixed when this runs.
    return {tabEntry(platform::localizedString(tabkeys::kTabOptionsName), 0),
            tabEntry(platform::localizedString(tabkeys::kTabDupeName), 1)};
}

void QVTabSettings::registerTabDefaults()
{
    platform::standardUserDefaults().registerDefaults({{tabkeys::kTabsSettings, tabsSettings()}});
}

void QVTabSettings::setupColors()
{
    const double c = appearanceIsDark() ? 0.337 : 0.682;
    m_redOnColor = m_greenOnColor = m_blueOnColor = c;
    m_onAlphaValue = 0.6;
    // On and off share one grey here; QVTabSuperview darkens the off one when it derives the fill.
    m_redOffColor = m_redOnColor;
    m_greenOffColor = m_greenOnColor;
    m_blueOffColor = m_blueOnColor;
    m_offAlphaValue = m_onAlphaValue + 0.2;
}
