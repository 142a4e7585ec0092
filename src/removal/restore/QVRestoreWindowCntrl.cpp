/*
 * Builds a dialog that lists the restore files found on disk, one checkable row each, and hands
 * the checked ones to a restore controller. Rows are read on a queue and come back to the main
 * thread, where setRowsAndThen puts them into the model and sets the button. restoreAction starts
 * a restore, and updateRestoredList, run by the controller's notice, loads the rows again and
 * carries the count for the success message. Two members tie this together: m_loadGeneration tells
 * the newest load from older ones, and a valid m_restoredToken means a restore is under way.
 */
#include "removal/restore/QVRestoreWindowCntrl.h"

#include "library/QVDateUtilities.h"
#include "library/QVErrorDelegate.h"
#include "library/QVNumberUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "removal/restore/QVPermanentFilesState.h"
#include "removal/restore/QVRestoreCheckDelegate.h"
#include "removal/restore/QVRestoreFile.h"
#include "removal/restore/QVTrashJournal.h"
#include "removal/restore/QVRestoreKeys.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

platform::OperationQueue &restoreListQueue()
{
    // Created with new and never deleted, so a load still running when the program exits does not
    // meet a destroyed queue.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("restoreList"), 1);
    return queue;
}

} // namespace

QVRestoreWindowCntrl::QVRestoreWindowCntrl(QObject *parent) : QObject(parent)
{
    // The model comes first, because buildWindow attaches it to the table and connects to its
    // signal. As a child of this object it is deleted after the destructor body, so it outlives
    // the window.
    m_model = new QVRestoreListModel(this);
    buildWindow();
}

// Queued loads may still hold this pointer. They test m_alive on the main thread before they touch
// a member, and their weak pointer expires with this object.
QVRestoreWindowCntrl::~QVRestoreWindowCntrl()
{
    *m_alive = false;
    if (m_restoredToken.isValid())
        platform::NotificationCenter::defaultCenter().removeObserver(m_restoredToken);
    // The dialog has no parent, so it is deleted here; the table, the buttons and the delegate go
    // with it.
    delete m_window;
}

void QVRestoreWindowCntrl::buildWindow()
{
    m_window = new QDialog(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("Restore"));
    m_window->setWindowTitle(text(kRestoreWindowTitleKey));
    m_window->setAccessibleName(text(kRestoreWindowTitleKey));
    m_window->resize(kWidth, kHeight);

    m_list = new QTableView(m_window);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setTabKeyNavigation(false); // Tab goes on to the buttons
    m_list->setAccessibleName(text(kRestoreWindowTitleKey));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setShowGrid(false);
    m_list->setItemDelegateForColumn(0, new QVRestoreCheckDelegate(m_list));
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->horizontalHeader()->setStretchLastSection(true);

    m_restoreBtn = new QPushButton(text(kRestoreButtonKey), m_window);
    m_restoreBtn->setObjectName(QStringLiteral("restoreBtn"));
    m_restoreBtn->setAccessibleName(text(kRestoreButtonKey));
    m_restoreBtn->setProperty("tag", kRestoreTag);
    m_restoreBtn->setDefault(true);
    m_closeBtn = new QPushButton(text(kCloseButtonKey), m_window);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setAccessibleName(text(kCloseButtonKey));
    m_closeBtn->setProperty("tag", kCloseTag);
    connect(m_restoreBtn, &QPushButton::clicked, this, [this] { restoreAction(kRestoreTag); });
    connect(m_closeBtn, &QPushButton::clicked, this, [this] { restoreAction(kCloseTag); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_closeBtn);
    buttons->addWidget(m_restoreBtn);
    // Tab goes as the buttons stand: Close, then Restore.
    QWidget::setTabOrder(m_list, m_closeBtn);
    QWidget::setTabOrder(m_closeBtn, m_restoreBtn);
    auto *layout = new QVBoxLayout(m_window);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // The button follows the checked rows.
    connect(m_model, &QVRestoreListModel::selectedCountChanged, this,
            [this](qint16 count) { m_restoreBtn->setEnabled(count > 0 && !m_restoredToken.isValid()); });
    fitToContent();
}

QSize QVRestoreWindowCntrl::contentSize() const
{
    m_window->ensurePolished();
    // The rows' text in full beside the box, with the list's frame and room
    // for its scroll bar; the buttons' row from the layout.
    const QAbstractItemView *view = m_list; // public there
    const int box = std::max(view->sizeHintForColumn(0), m_list->horizontalHeader()->sectionSize(0));
    const int rows = box + view->sizeHintForColumn(1);
    const int listWidth =
        rows + 2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const QMargins margins = m_window->layout()->contentsMargins();
    const QSize least = m_window->layout()->totalMinimumSize();
    int width = std::max({kWidth, least.width(), listWidth + margins.left() + margins.right()});
    // The screen limits the width, but not below kWidth: a wanted width of 900 gives 800 on a
    // screen 800 wide, and 520 on one 400 wide.
    if (const QScreen *screen = m_window->screen())
        width = std::min(width, std::max(kWidth, screen->availableGeometry().width()));
    return {width, std::max(kHeight, least.height())};
}

void QVRestoreWindowCntrl::fitToContent()
{
    // Grows to what it shows, never shrinks under the user's hand.
    m_window->resize(m_window->size().expandedTo(contentSize()));
}

bool QVRestoreWindowCntrl::areTherePermanentFiles()
{
    return QVPermanentFilesState::shared().hasFiles();
}

// A count of 0 or 1 takes the singular text, 2 and up the plural. Time and date are formatted
// apart and joined through kOfKey before they go into the row's text.
QString QVRestoreWindowCntrl::rowNameForFile(qint64 itemCount, double seconds)
{
    const QVDateUtilities *dates = QVDateUtilities::sharedControl();
    const QString time = dates->stringWithSeconds(seconds, QVDateUtilities::StyleMedium, false, true);
    const QString date = dates->stringWithSeconds(seconds, QVDateUtilities::StyleFull, true, false);
    const QString when = platform::fillPlaceholders(text(kOfKey), {time, date});
    const QString count = QVNumberUtilities::sharedControl()->numberToFormatString(double(itemCount));
    return platform::fillPlaceholders(text(itemCount < 2 ? kItemTrashedAtKey : kItemsTrashedAtKey), {count, when});
}

// Folding comes before the listing, because a fold may write a new restore file that must appear
// in the same list.
QList<QVRestoreListModel::Row> QVRestoreWindowCntrl::permanentItems()
{
    QList<QVRestoreListModel::Row> rows;
    // A journal left behind (a killed removal, a record that could not be written) is listed once folded.
    QVTrashJournal::foldAll();
    for (const QString &path : QVRestoreFile::restoreFilePaths()) {
        QVRestoreListModel::Row row;
        row.path = path;
        const QString name = QFileInfo(path).fileName();
        const std::optional<QVariantMap> content = QVRestoreFile::read(path, nullptr);
        // A file that cannot be read still gets a row, with its file name in the text, so it does
        // not vanish from the list.
        if (!content) {
            row.name = platform::fillPlaceholders(text(kUnreadableRestoreRowKey), {name});
        } else {
            const qint64 count = content->value(QString::fromLatin1(kUndoItemsKey)).toList().size();
            row.name = rowNameForFile(count, QVRestoreFile::secondsOfName(name).value_or(0));
        }
        rows.append(row);
    }
    return rows;
}

// Returns at once; the old rows stay in the table until the new ones arrive. If two calls raise
// the generation to 4 and then 5, the rows of load 4 no longer match m_loadGeneration and are
// dropped, so a slow old listing cannot replace a newer one.
void QVRestoreWindowCntrl::reloadRows()
{
    m_rowsLoaded = false;
    const quint64 generation = ++m_loadGeneration;
    const std::weak_ptr<bool> alive = m_alive;
    restoreListQueue().addOperation([this, alive, generation] {
        const QList<QVRestoreListModel::Row> rows = permanentItems();
        platform::runOnMain([this, alive, generation, rows] {
            if (alive.lock() && generation == m_loadGeneration)
                setRowsAndThen(rows, 0, false);
        });
    });
}

// The common end of both kinds of load. The button is set after setRows, so this state stands over
// whatever selectedCountChanged may have made of it. After a plain load it is on unless a restore
// is running; after a restore it starts off and waits for a row to be checked.
void QVRestoreWindowCntrl::setRowsAndThen(const QList<QVRestoreListModel::Row> &rows, quint64 restoredItems,
                                          bool afterRestore)
{
    m_model->setRows(rows);
    fitToContent();
    m_rowsLoaded = true;
    if (!afterRestore) {
        // Showing the window enables the button even with no row checked.
        m_restoreBtn->setEnabled(!m_restoredToken.isValid());
        return;
    }
    m_restoreBtn->setEnabled(false);
    QVErrorDelegate *alerts = QVErrorDelegate::sharedControl();
    // With no rows left the window closes below, so the message is then not attached to it. A
    // restored count of 0 shows no message.
    QWidget *sheetOf = rows.isEmpty() ? nullptr : m_window.data();
    if (restoredItems == 1)
        alerts->showInformationPanel(sheetOf, text(kSuccessfulRestoredSingKey));
    else if (restoredItems > 1)
        alerts->showInformationPanel(sheetOf, text(kSuccessfulRestoredPlurKey), QString(),
                                     {QVNumberUtilities::sharedControl()->numberToFormatString(double(restoredItems))});
    if (rows.isEmpty())
        m_window->close();
}

// The window appears before the load ends, with whatever rows the model holds. While a restore
// runs the button stays off, even if the window was closed and opened again.
void QVRestoreWindowCntrl::showWindowWithSourcesCntrl(const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl)
{
    m_sourcesCntrl = sourcesCntrl;
    reloadRows();
    m_restoreBtn->setEnabled(!m_restoredToken.isValid());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// m_restoredToken serves as the flag of a pending restore, set here and cleared in
// updateRestoredList; while it is valid, further clicks on Restore do nothing.
void QVRestoreWindowCntrl::restoreAction(int tag)
{
    if (tag == kCloseTag) {
        m_window->close();
        return;
    }
    if (tag != kRestoreTag || m_restoredToken.isValid())
        return;
    QStringList paths;
    QVariantList indexes;
    const QList<QVRestoreListModel::Row> &rows = m_model->rows();
    // Runs from the last row up, so the indexes come in falling order: with rows 0, 2 and 3
    // checked they are 3, 2, 0. paths is filled in the same pass and matches indexes entry by
    // entry.
    for (qsizetype index = rows.size() - 1; index >= 0; --index) {
        if (rows.at(index).isChecked) {
            paths.append(rows.at(index).path);
            indexes.append(qint64(index));
        }
    }
    if (paths.isEmpty()) {
        QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(kNothingToRestoreKey), QString(), {});
        return;
    }
    const std::shared_ptr<QVRestoreRemovedFiles> restore = m_restore ? m_restore : QVRestoreRemovedFiles::sharedControl();
    const std::weak_ptr<bool> alive = m_alive;
    // Registered before restoreItemsOfFile is called, so a notice sent during that call is not
    // missed. The object argument limits it to notices of this restore controller. Until one
    // arrives the token stays valid and no second restore can start.
    m_restoredToken = platform::NotificationCenter::defaultCenter().observe<UpdateRestoredList>(
        platform::NotificationObject(static_cast<const void *>(restore.get())),
        [this, alive](const UpdateRestoredList &notice) {
            platform::runOnMain([this, alive, notice] {
                if (alive.lock())
                    updateRestoredList(notice);
            });
        },
        this);
    m_restoreBtn->setEnabled(false);
    m_rowsLoaded = false; // until the rows come back after the restore
    QVariantMap request{{QString::fromLatin1(kRestoreItemsKey), paths},
                        {QString::fromLatin1(kRestoreWindowKey), QVariant::fromValue(QPointer<QWidget>(m_window.data()))},
                        {QString::fromLatin1(kIndexesKey), indexes}};
    // The registry is held weakly; if it is gone by now, the request goes out without this key.
    if (const std::shared_ptr<QVSourcesCntrl> sources = m_sourcesCntrl.lock())
        request.insert(QString::fromLatin1(kRestoreSourcesCntrlKey), platform::variantFromPointer(sources));
    restore->restoreItemsOfFile(request);
}

// Clearing the token marks the restore as ended, so that checking a row can enable the button
// again.
void QVRestoreWindowCntrl::updateRestoredList(const UpdateRestoredList &notice)
{
    if (m_restoredToken.isValid()) {
        platform::NotificationCenter::defaultCenter().removeObserver(m_restoredToken);
        m_restoredToken = {};
    }
    const quint64 restored = notice.restoredItems;
    // The rows come from the Trash again, so each stands for its file, not for
    // an index that a reload may have moved; partly restored files stay listed.
    m_rowsLoaded = false;
    // Raising the generation also discards a plain load still under way, whose list may date from
    // before the restore.
    const quint64 generation = ++m_loadGeneration;
    const std::weak_ptr<bool> alive = m_alive;
    restoreListQueue().addOperation([this, alive, generation, restored] {
        const QList<QVRestoreListModel::Row> rows = permanentItems();
        platform::runOnMain([this, alive, generation, rows, restored] {
            if (alive.lock() && generation == m_loadGeneration)
                setRowsAndThen(rows, restored, true);
        });
    });
}
