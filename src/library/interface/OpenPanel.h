#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

// What an open panel is asked to let the user choose.
struct OpenPanelOptions
{
    bool chooseDirs = true;
    bool chooseFiles = false;
    bool multiple = false;
    bool createDirs = false;
    // Extensions (without the dot) of the files and library folders that may
    // be chosen, compared ignoring case; empty: any file.
    QStringList allowedTypes;
    QString typesName; // the allowed types in words ("Photo libraries"); empty: the patterns alone
    QString message;   // shown above the list; empty: none
    QUrl startDir;     // empty: the panel's own choice
    // Library folders (a folder whose extension is allowed, or a platform
    // package) are items chosen as a whole unless this is set.
    bool packagesAsDirs = false;
    // The caller's filtering: whether an item may be chosen. Empty: all may.
    std::function<bool(const QUrl &url)> filter;
};

// The response codes of a panel, with the platform's values.
inline constexpr int kOpenPanelOKResponse = 1;
inline constexpr int kOpenPanelCancelResponse = 0;

// The panel through which the user chooses folders and files. Main thread.
// The real one is FileDialogOpenPanel; tests use ScriptedOpenPanel.
class OpenPanel
{
public:
    using Completion = std::function<void(int response)>;

    virtual ~OpenPanel();

    virtual void setOptions(const OpenPanelOptions &options) = 0;
    // Application-modal: returns the response once the user has answered.
    virtual int runModal() = 0;
    // A sheet of window (window-modal): returns at once; completion runs on
    // the main thread when the user has answered.
    virtual void beginSheet(QWidget *window, Completion completion) = 0;
    // Takes the panel off the screen.
    virtual void orderOut() = 0;
    // What the user chose, in order; empty after a cancel.
    virtual QList<QUrl> urls() const = 0;
};

using OpenPanelFactory = std::function<std::shared_ptr<OpenPanel>()>;
