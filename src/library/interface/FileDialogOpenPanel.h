#pragma once

#include "library/interface/OpenPanel.h"

#include <QPointer>

class QVOpenPanelDialog;

// The open panel of the desktop: a QVOpenPanelDialog, modal (exec) or a
// window-modal sheet of a window (open).
class FileDialogOpenPanel : public OpenPanel
{
public:
    ~FileDialogOpenPanel() override;

    void setOptions(const OpenPanelOptions &options) override;
    int runModal() override;
    void beginSheet(QWidget *window, Completion completion) override;
    void orderOut() override;
    QList<QUrl> urls() const override { return m_urls; }

private:
    OpenPanelOptions m_options;
    QPointer<QVOpenPanelDialog> m_dialog;
    QList<QUrl> m_urls;
    Completion m_completion;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
