#pragma once

#include "app/settings/QVExcludeTableView.h"
#include "app/settings/QVExtensionsTableCellView.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "app/settings/QVExcludeFolderModel.h"
#include "app/settings/QVSettingsPaneCntrl.h"
#include "platform/notifications/ObserverToken.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;
class QVExcludeTableCellView;

namespace platform {
class OperationQueue;
}

// The process-wide queue of the Limitation panes' folder scans (made on
// first use, default concurrency).
platform::OperationQueue &limitationsOperationQueue();

// The Limitation pane (tag 3): the source's immediate sub-folders, each
// included or excluded; the lines of excluded extensions; the minimum size.
//
// The folder list is read on limitationsOperationQueue when the pane comes
// into view (its row open while the settings tab shows) and dropped
// releaseInterval (300 s) after it went out of view. Each scan works on a copy
// of nothing but the folder path; a newer scan (or a release) makes an older
// one's result count for nothing. After a scan that read every child, the
// exclusions the user made of sub-folders that are gone are dropped; the
// paths the system excluded (a library inside the folder) and deeper paths
// stay, and an incomplete scan drops nothing.
//
// While the source is switched on, every control is disabled: a change would
// only wait for the next start of watching.
class QVLimitationPaneCntrl : public QVSettingsPaneCntrl
{
    Q_OBJECT
public:
    // What one scan read.
    struct ScanResult
    {
        std::vector<QVExcludeFolderModel::Entry> entries;
        bool complete = true; // every child was read
    };
    // Immediate sub-folders of folder: no links, no names beginning with ".",
    // no names that are not valid UTF-8, no packages. Any thread.
    static ScanResult scanFolder(const QString &folder, const std::atomic<bool> *cancelled = nullptr);

    static std::unique_ptr<QVSettingsPaneCntrl> paneWithDictionary(const QVariantMap &dict);
    ~QVLimitationPaneCntrl() override;

    void initializeViewWithDictionary(const QVariantMap &dict) override;

    // ---- Folder list ------------------------------------------------------
    void reloadAction();
    void startFolderScan();
    void freeExcludedMemory();
    void invalidateTimer();
    // The user switched the row's folder between included and excluded.
    void excludeAction(int row);
    void revealAction(int row);
    bool folderScanIsWorking() const { return m_folderScanIsWorking; }
    bool hasFolderContent() const { return m_hasFolderContent; }
    bool folderListIsIncomplete() const { return m_incomplete; }
    bool releaseIsPending() const { return m_excludedTimer.isActive(); }
    quint64 scansStarted() const { return m_scansStarted; }
    QVExcludeFolderModel *folderModel() const { return m_model; }
    QVExcludeTableView *excludeTableView() const { return m_excludeTableView; }
    QLabel *noFoldersView() const { return m_noFoldersView; }
    QLabel *loadingView() const { return m_loadingView; }
    static void setReleaseIntervalForTesting(std::chrono::milliseconds interval);

    // ---- Extensions ---------------------------------------------------------
    // The line of row r was edited to text.
    void updateExtensionsWithTokens(const QString &text, int row);
    void addLineAction();
    void removeRowAction(int row);
    // The typed tokens of text as they are stored: trimmed, without a leading
    // "." or "*.", in lower case, repeats and empty tokens dropped. Tokens
    // that cannot be an extension go to *refused.
    static QStringList normalizedTokens(const QString &text, QStringList *refused);
    QStringList lines() const { return m_lines; }
    QCheckBox *excludeExtensionCheck() const { return m_excludeExtensionCheck; }
    QVExtensionsTableCellView *extensionCell(int row) const;
    int extensionRowCount() const { return int(m_cells.size()); }
    QPushButton *addLineButton() const { return m_addLineButton; }

    // ---- Minimum size -----------------------------------------------------
    void skipSizeAction();
    // The field's value as a number of units; none when it overflows.
    static std::optional<quint64> fieldValue(const QString &text);
    QCheckBox *skipCheck() const { return m_skipCheck; }
    QLineEdit *skipFld() const { return m_skipFld; }
    QComboBox *skipPopup() const { return m_skipPopup; }
    QLabel *disabledNote() const { return m_disabledNote; }
    QWidget *mainView() const { return m_mainView; }

protected:
    void viewVisibilityChanged(bool inView) override;

private:
    explicit QVLimitationPaneCntrl(const QVariantMap &dict);
    void buildView();
    void folderScanDidEnd(quint64 generation, ScanResult result);
    void updateExcluded();
    void showFolderState();
    void setupExtensionsUI();
    void rebuildExtensionRows();
    void saveExtensions();
    void enableExtensionCheck();
    void setupSkipUI();
    void updateEnabled();
    bool controlsLocked() const;

    QPointer<QWidget> m_mainView;
    QPointer<QVExcludeTableView> m_excludeTableView;
    QVExcludeFolderModel *m_model = nullptr;
    QVExcludeTableCellView *m_delegate = nullptr;
    QPointer<QLabel> m_loadingView;
    QPointer<QLabel> m_noFoldersView;
    QPointer<QLabel> m_incompleteView;
    QPointer<QLabel> m_disabledNote;
    QPointer<QCheckBox> m_excludeExtensionCheck;
    QPointer<QWidget> m_extensionTableView;
    QVBoxLayout *m_extensionLayout = nullptr;
    std::vector<QPointer<QVExtensionsTableCellView>> m_cells;
    QPointer<QPushButton> m_addLineButton;
    QPointer<QCheckBox> m_skipCheck;
    QPointer<QLineEdit> m_skipFld;
    QPointer<QComboBox> m_skipPopup;

    QStringList m_lines; // shown lines; an added line stays empty until edited
    QTimer m_excludedTimer;
    bool m_folderScanIsWorking = false;
    bool m_hasFolderContent = false;
    bool m_incomplete = false;
    quint64 m_scanGeneration = 0;
    quint64 m_scansStarted = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelScan;
    platform::ObserverToken m_updateExcludedToken;
};
