#pragma once

#include <QObject>
#include <QVariantMap>

#include <memory>

class QVSourceItem;

// The settings tab of a source's content pane: the accordion of the source's
// settings panes (info, criteria, limitation). Main thread only.
class QVSettingsCntrl : public QObject
{
    Q_OBJECT
public:
    // Keys: "sourceItem" (std::shared_ptr<QVSourceItem>), "contentCntrl" and
    // "tabView" (passed by the pane, unused), "tableView" (QWidget *: the
    // settings tab's area, which the accordion fills).
    static std::shared_ptr<QVSettingsCntrl> initWithDictionary(const QVariantMap &dictionary);
    ~QVSettingsCntrl() override;

protected:
    QVSettingsCntrl() = default;
};
