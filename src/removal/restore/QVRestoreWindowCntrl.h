#pragma once

#include "platform/notifications/ObserverToken.h"
#include "removal/restore/QVRestoreKeys.h"
#include "removal/restore/QVRestoreListModel.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVariantMap>

#include <memory>

class QVRestoreRemovedFiles;
class QVSourcesCntrl;

// The Restore window: lists the removal sessions whose trashed files can be
// put back and restores the chosen ones. Main thread only; the restore files
// are read off the main thread and the rows come back to it.
class QVRestoreWindowCntrl : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRestoreTag = 1;
    static constexpr int kCloseTag = 2;
    // The least size of the window.
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 320;

    explicit QVRestoreWindowCntrl(QObject *parent = nullptr);
    ~QVRestoreWindowCntrl() override;

    // true when the home Trash (or the fallback folder) holds at least one
    // restore file (Edit menu validation): the last answer of
    // QVPermanentFilesState, never a listing on the calling thread.
    static bool areTherePermanentFiles();
    // Keeps the registry weakly, fills the rows and brings the window to the front.
    void showWindowWithSourcesCntrl(const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl);

    // The rows of the restore files now in the Trash (and the fallback folder),
    // in the file system's order. File I/O: not on the main thread.
    static QList<QVRestoreListModel::Row> permanentItems();
    // The text of a row: the count of items and the time and date of the session.
    static QString rowNameForFile(qint64 itemCount, double seconds);

    // The buttons' action by tag: 2 closes the window, 1 restores the checked rows.
    void restoreAction(int tag);

    // Reads the rows again (off the main thread) and shows them.
    void reloadRows();
    // The rows were shown since the last reloadRows (tests wait for it).
    bool rowsAreLoaded() const { return m_rowsLoaded; }

    QDialog *window() const { return m_window; }
    QTableView *list() const { return m_list; }
    QPushButton *restoreBtn() const { return m_restoreBtn; }
    QPushButton *closeBtn() const { return m_closeBtn; }
    QVRestoreListModel *model() const { return m_model; }
    // The window's size for its rows and buttons in the current fonts, never
    // below kWidth x kHeight nor wider than the screen.
    QSize contentSize() const;

    // Tests: another restore controller than the shared one.
    void setRestoreController(std::shared_ptr<QVRestoreRemovedFiles> controller) { m_restore = std::move(controller); }

private:
    void buildWindow();
    void fitToContent();
    void updateRestoredList(const UpdateRestoredList &notice);
    void setRowsAndThen(const QList<QVRestoreListModel::Row> &rows, quint64 restoredItems, bool afterRestore);

    QPointer<QDialog> m_window;
    QPointer<QTableView> m_list;
    QPointer<QPushButton> m_restoreBtn;
    QPointer<QPushButton> m_closeBtn;
    QVRestoreListModel *m_model = nullptr;
    std::weak_ptr<QVSourcesCntrl> m_sourcesCntrl;
    std::shared_ptr<QVRestoreRemovedFiles> m_restore;
    platform::ObserverToken m_restoredToken;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_loadGeneration = 0;
    bool m_rowsLoaded = false;
};
