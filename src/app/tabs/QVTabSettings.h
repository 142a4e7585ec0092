#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The model of one tab: its title, its tag and the base colours every look
// of the tab is derived from. Made and owned by the tab bar. Main thread.
class QVTabSettings
{
public:
    // From one "tabs_settings" entry: "tab_tag" (0 when missing or not a
    // number), the colours of the current appearance, "tab_name".
    static QVTabSettings initWithInfo(const QVariantMap &info);

    // The registered default of "tabs_settings": the settings tab (tag 0)
    // and the duplicates tab (tag 1), titled in the language in use.
    static QVariantList tabsSettings();
    // Registers that default with the process-wide user defaults.
    static void registerTabDefaults();

    // The base colours for the application's appearance now: grey 0.337 when
    // dark, 0.682 when light; on alpha 0.6, off alpha 0.8.
    void setupColors();

    QString name() const { return m_name; }
    int tag() const { return m_tag; }
    double redOnColor() const { return m_redOnColor; }
    double greenOnColor() const { return m_greenOnColor; }
    double blueOnColor() const { return m_blueOnColor; }
    double onAlphaValue() const { return m_onAlphaValue; }
    double redOffColor() const { return m_redOffColor; }
    double greenOffColor() const { return m_greenOffColor; }
    double blueOffColor() const { return m_blueOffColor; }
    double offAlphaValue() const { return m_offAlphaValue; }
    // Every tab draws the line to its neighbour.
    bool showVertSeparator() const { return true; }

private:
    QString m_name;
    int m_tag = 0;
    double m_redOnColor = 0;
    double m_greenOnColor = 0;
    double m_blueOnColor = 0;
    double m_onAlphaValue = 0;
    double m_redOffColor = 0;
    double m_greenOffColor = 0;
    double m_blueOffColor = 0;
    double m_offAlphaValue = 0;
};
