#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

class QVPreferencesDelegate;

// The result pane of the preferences window: what a removal does with the
// last copy of a group ("security_moving_to_trash"), the largest size unit
// ("size_unit"), and whether the preview plays by itself
// ("autostarts_preview"). Each pop-up item's data is its tag, the setting's
// value. Main thread.
class QVPreferencesResult : public QObject
{
    Q_OBJECT
public:
    explicit QVPreferencesResult(QVPreferencesDelegate *delegate, QObject *parent = nullptr);
    ~QVPreferencesResult() override;

    QWidget *view() const { return m_view; }
    QComboBox *lastItemPopup() const { return m_lastItemPopup; }
    QComboBox *sizeUnitPopup() const { return m_sizeUnitPopup; }
    QCheckBox *autoPlayCheck() const { return m_autoPlayCheck; }
    QPushButton *restoreButton() const { return m_restoreBtn; }

    // Reads the controls' values from the settings.
    void refresh();
    void restoreValues();

private:
    QVPreferencesDelegate *m_delegate;
    QPointer<QWidget> m_view;
    QPointer<QComboBox> m_lastItemPopup;
    QPointer<QComboBox> m_sizeUnitPopup;
    QPointer<QCheckBox> m_autoPlayCheck;
    QPointer<QPushButton> m_restoreBtn;
};
