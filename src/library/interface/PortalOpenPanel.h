#pragma once

#include "library/interface/OpenPanel.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class FileDialogOpenPanel;

// The desktop's own folder chooser, reached through the desktop portal
// (org.freedesktop.portal.FileChooser), which GNOME, KDE and the other
// desktops with a portal back end answer with their native dialog. Folders
// only: library packages are folders too. When the portal answers the call
// with an error (no back end with a file chooser), the Qt dialog runs
// instead, so the caller always gets an answer.
class PortalOpenPanel : public QObject, public OpenPanel
{
    Q_OBJECT
public:
    explicit PortalOpenPanel(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalOpenPanel() override;

    // Whether the session has a portal to ask: its service is running or can
    // be started. Never on a headless platform (offscreen, minimal: tests).
    static bool isAvailable(const QDBusConnection &bus = QDBusConnection::sessionBus());
    // The panel for these options: the portal's when there is one and
    // folders are chosen, else Qt's dialog.
    static std::shared_ptr<OpenPanel> forOptions(const OpenPanelOptions &options);

    // The URLs a portal's answer gives under the options: local folders and
    // files only, those the caller's filter refuses left out, the first
    // alone without multiple selection. Empty unless the response is 0 (success).
    static QList<QUrl> urlsFromResponse(uint response, const QVariantMap &results, const OpenPanelOptions &options);

    void setOptions(const OpenPanelOptions &options) override { m_options = options; }
    int runModal() override;
    void beginSheet(QWidget *window, Completion completion) override;
    void orderOut() override;
    QList<QUrl> urls() const override;

private Q_SLOTS:
    void responseArrived(uint response, const QVariantMap &results);

private:
    void ask(QWidget *window);
    void finish(int response);
    void fallBack(QWidget *window);

    QDBusConnection m_bus;
    OpenPanelOptions m_options;
    QString m_requestPath;
    QList<QUrl> m_urls;
    Completion m_completion;
    std::shared_ptr<FileDialogOpenPanel> m_fallback;
    bool m_pending = false;
};
