#pragma once

#include <QCheckBox>
#include <QLabel>
#include "app/settings/QVSettingsPaneCntrl.h"

#include <QPointer>

// The Criteria pane (tag 2): four boxes (size 1, content 2, name 3, date 4)
// read from the criteria once at installation. QVCriteria decides the rules
// between them; the pane stores what changed through the record. While the
// source is switched on the boxes are disabled: a change would only wait for
// the next start of watching, with the list showing the old settings.
class QVCriteriaPaneCntrl : public QVSettingsPaneCntrl
{
    Q_OBJECT
public:
    static std::unique_ptr<QVSettingsPaneCntrl> paneWithDictionary(const QVariantMap &dict);
    ~QVCriteriaPaneCntrl() override;

    void initializeViewWithDictionary(const QVariantMap &dict) override;
    // A box with tag was clicked into state on.
    void checkAction(qint64 tag, bool on);
    void setCriteria();

    QWidget *mainView() const { return m_mainView; }
    QCheckBox *sizeCheck() const { return m_sizeCheck; }
    QCheckBox *contentCheck() const { return m_contentCheck; }
    QCheckBox *nameCheck() const { return m_nameCheck; }
    QCheckBox *modifedCheck() const { return m_modifedCheck; }
    QCheckBox *checkWithTag(qint64 tag) const;

private:
    explicit QVCriteriaPaneCntrl(const QVariantMap &dict);
    void buildView();
    void updateEnabled();

    QPointer<QWidget> m_mainView;
    QPointer<QCheckBox> m_sizeCheck;
    QPointer<QCheckBox> m_contentCheck;
    QPointer<QCheckBox> m_nameCheck;
    QPointer<QCheckBox> m_modifedCheck;
    QPointer<QLabel> m_disabledNote;
};
