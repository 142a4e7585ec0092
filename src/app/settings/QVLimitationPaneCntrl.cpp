/*
 * Lets the user limit what a source takes in: sub-folders to leave out, file extensions to leave
 * out, and a minimum size. The folder list is read on a worker queue and handed back to the main
 * thread with a generation number, so an outdated scan is dropped. Extension lines live in m_lines
 * with one cell per line; an edit is normalised, checked against the other lines and then saved to
 * the source. Controls are locked while the source is switched on. The view must be built before
 * the set-up methods run, as they write straight into its controls.
 */
#include "app/settings/QVLimitationPaneCntrl.h"

#include "app/settings/QVExcludeTableCellView.h"
#include "app/settings/QVExcludeTableView.h"
#include "app/settings/QVExtensionsTableCellView.h"
#include "app/settings/QVSettingsKeys.h"
#include "library/QVCriteriaKeys.h"
#include "library/QVDictionaryValues.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberFormatter.h"
#include "library/QVSearchCriteria.h"
#include "platform/Utf8.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/workspace/Workspace.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace criteriakeys;

namespace {

// Five minutes by default. It is returned by reference so that the test setter can replace it; a
// timer already running keeps the interval it was started with.
std::chrono::milliseconds &releaseInterval()
{
    static std::chrono::milliseconds interval{300 * 1000};
    return interval;
}

// Gives paths one spelling, so that they can be compared as text: "/data//old/" becomes
// "/data/old". The length check keeps the root "/" from being cut down to nothing.
QString plainPath(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

QStringList stringsOf(const QVariantList &list)
{
    QStringList strings;
    for (const QVariant &value : list)
        strings << value.toString();
    return strings;
}

QVariantList variantsOf(const QStringList &list)
{
    QVariantList values;
    for (const QString &value : list)
        values << value;
    return values;
}

} // namespace

platform::OperationQueue &limitationsOperationQueue()
{
    // Allocated once and never deleted, so no destructor runs at exit while a scan may still be at
    // work on it.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("limitations"));
    return queue;
}

void QVLimitationPaneCntrl::setReleaseIntervalForTesting(std::chrono::milliseconds interval)
{
    releaseInterval() = interval;
}

// ---- The scan ---------------------------------------------------------------------

QVLimitationPaneCntrl::ScanResult QVLimitationPaneCntrl::scanFolder(const QString &folder,
                                                                    const std::atomic<bool> *cancelled)
{
    ScanResult result;
    QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    // Without a folder nothing was looked at. The result is marked incomplete, which keeps
    // updateExcluded() from taking the empty list as proof that excluded folders are gone.
    if (folder.isEmpty()) {
        result.complete = false;
        return result;
    }
    // A package counts as a folder without sub-folders. The result stays complete, unlike the
    // failures below, so the pane says there are none and does not call the list incomplete.
    if (files->isPackageWithURL(QUrl::fromLocalFile(folder)))
        return result;
    const QByteArray encoded = platform::bytesOfPath(folder);
    const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        qWarning("QVLimitationPaneCntrl - directoryEnumerator error: %s", std::strerror(errno));
        result.complete = false;
        return result;
    }
    // On success the stream owns dirFd and closedir() closes it; until then the descriptor stays
    // usable for the fstatat() and openat() calls in the loop. On failure it is still ours to
    // close.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        result.complete = false;
        return result;
    }
    // A root folder already ends in "/", so its children become "/usr" and not "//usr".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (;;) {
        // Looked at once per entry, so a cancelled scan stops at the next name. What was found so
        // far is returned, but as incomplete.
        if (cancelled && cancelled->load()) {
            result.complete = false;
            break;
        }
        // readdir() returns null both at the end and on an error; only errno tells them apart, and
        // it is left alone at the end. Without the reset, an older error would pass for a failed
        // read.
        errno = 0;
        const dirent *child = ::readdir(dir);
        if (!child) {
            if (errno != 0) {
                qWarning("QVLimitationPaneCntrl - directoryEnumerator error: %s", std::strerror(errno));
                result.complete = false;
            }
            break;
        }
        const std::string_view name(child->d_name);
        // This drops "." and ".." along with the folders whose names begin with a dot.
        if (name.empty() || name.front() == '.')
            continue;
        // The index neither walks nor admits such names; neither do we list them.
        if (!platform::isValidUtf8(name))
            continue;
        // Some file systems report no type and give DT_UNKNOWN; those entries go on to the
        // fstatat() check below, which decides.
        if (child->d_type != DT_DIR && child->d_type != DT_UNKNOWN)
            continue; // files, and links (never followed)
        // With AT_SYMLINK_NOFOLLOW a link is described as a link, so it fails the S_ISDIR test
        // even if it leads to a folder. An entry removed since readdir() gives ENOENT and does not
        // make the list incomplete.
        struct stat status = {};
        if (::fstatat(dirFd, child->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                qWarning("QVLimitationPaneCntrl - directoryEnumerator error: %s", std::strerror(errno));
                result.complete = false;
            }
            continue; // vanished meanwhile
        }
        if (!S_ISDIR(status.st_mode))
            continue;
        // A folder the index cannot open is not searched: it is not listed as
        // such, and the list says it is incomplete (so no exclusion of it is
        // dropped either).
        const int childFd = ::openat(dirFd, child->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // O_NOFOLLOW also covers a folder replaced by a link after the check above: the open then
        // fails and the list counts as incomplete.
        if (childFd < 0) {
            if (errno != ENOENT) {
                qWarning("QVLimitationPaneCntrl - directoryEnumerator error: %s", std::strerror(errno));
                result.complete = false;
            }
            continue;
        }
        ::close(childFd);
        QVExcludeFolderModel::Entry entry;
        entry.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
        entry.path = prefix + entry.name;
        const QUrl url = QUrl::fromLocalFile(entry.path);
        if (files->isPackageWithURL(url))
            continue;
        entry.hidden = files->isHiddenWithURL(url);
        result.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return result;
}

// ---- Pane -------------------------------------------------------------------------

std::unique_ptr<QVSettingsPaneCntrl> QVLimitationPaneCntrl::paneWithDictionary(const QVariantMap &dict)
{
    return std::unique_ptr<QVSettingsPaneCntrl>(new QVLimitationPaneCntrl(dict));
}

QVLimitationPaneCntrl::QVLimitationPaneCntrl(const QVariantMap &dict) : QVSettingsPaneCntrl(3)
{
    // The items are set before the pane has a view; the controls are made later, in
    // initializeViewWithDictionary(). The timer fires once for each time the pane leaves view.
    setItemsWithDict(dict);
    m_excludedTimer.setSingleShot(true);
    connect(&m_excludedTimer, &QTimer::timeout, this, &QVLimitationPaneCntrl::freeExcludedMemory);
}

QVLimitationPaneCntrl::~QVLimitationPaneCntrl()
{
    // The flag is shared with the worker, so a scan can go on reading it after the pane is gone.
    // Its result then finds a null QPointer on the main thread and is dropped.
    if (m_cancelScan)
        m_cancelScan->store(true);
    platform::NotificationCenter::defaultCenter().removeObserver(m_updateExcludedToken);
}

void QVLimitationPaneCntrl::initializeViewWithDictionary(const QVariantMap &dict)
{
    // A second call must do nothing, or the view would be built and the observers registered
    // twice.
    if (paneIsInstalled())
        return;
    initializeTableViewWithRow(dict.value(settingskeys::kRow).toLongLong());
    buildView();
    addSearchesView(m_mainView);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (source) {
        observeSourceKey(QStringLiteral("switchIsOn"), [this] { updateEnabled(); });
        const QPointer<QVLimitationPaneCntrl> self(this);
        // Only announcements for this source's object are asked for. The handler moves to the main
        // thread before it tests self, since the pane and its widgets belong there and the pane
        // may be gone by the time the call runs.
        m_updateExcludedToken = platform::NotificationCenter::defaultCenter().observe<sourcekeys::UpdateExcluded>(
            platform::NotificationObject(source.get()),
            [self](const sourcekeys::UpdateExcluded &) {
                platform::runOnMain([self] {
                    if (self)
                        self->reloadAction();
                });
            },
            this);
    }
    setupExtensionsUI();
    setupSkipUI();
    updateEnabled();
    // viewVisibilityChanged() ignores calls made before installation, so a pane that is already in
    // view needs this one to start its first scan.
    if (isInView())
        viewVisibilityChanged(true);
}

void QVLimitationPaneCntrl::buildView()
{
    m_mainView = new QWidget;
    m_mainView->setAccessibleName(name());
    auto *layout = new QVBoxLayout(m_mainView);
    layout->setContentsMargins(24, 12, 24, 12);

    m_disabledNote = new QLabel(platform::localizedString(settingskeys::kCriteriaDisabled), m_mainView);
    m_disabledNote->setTextFormat(Qt::PlainText);
    m_disabledNote->setWordWrap(true);
    layout->addWidget(m_disabledNote);

    auto *foldersTitle = new QLabel(platform::localizedString(QStringLiteral("excluded_folders_title")), m_mainView);
    foldersTitle->setTextFormat(Qt::PlainText);
    layout->addWidget(foldersTitle);
    m_excludeTableView = new QVExcludeTableView(m_mainView);
    m_excludeTableView->setAccessibleName(platform::localizedString(QStringLiteral("excluded_folders_title")));
    m_model = new QVExcludeFolderModel(m_excludeTableView);
    m_delegate = new QVExcludeTableCellView(m_excludeTableView);
    const QPointer<QVLimitationPaneCntrl> self(this);
    // The delegate asks for the source's state when it needs it and holds no copy, so
    // updateEnabled() only has to refresh the rows. Both answers are false once the pane or its
    // source is gone.
    m_delegate->setStateSource(
        [self] {
            const std::shared_ptr<QVSourceItem> source = self ? self->sourceItem() : nullptr;
            return source && source->switchIsOn();
        },
        [self] {
            const std::shared_ptr<QVSourceItem> source = self ? self->sourceItem() : nullptr;
            return source && source->isParentFolderOfAppSupported();
        });
    m_delegate->setToggle([self](int row) {
        if (self)
            self->excludeAction(row);
    });
    m_excludeTableView->setToggle([self](int row) {
        if (self)
            self->excludeAction(row);
    });
    m_excludeTableView->setReveal([self](int row) {
        if (self)
            self->revealAction(row);
    });
    m_excludeTableView->setModel(m_model);
    m_excludeTableView->setItemDelegate(m_delegate);
    m_excludeTableView->setFixedHeight(QVExcludeTableCellView::kRowHeight * 5 + 4);
    layout->addWidget(m_excludeTableView);
    m_loadingView = new QLabel(platform::localizedString(QStringLiteral("loading_folders")), m_mainView);
    m_noFoldersView = new QLabel(platform::localizedString(QStringLiteral("no_sub_folders")), m_mainView);
    m_incompleteView = new QLabel(platform::localizedString(QStringLiteral("folders_list_incomplete")), m_mainView);
    for (QLabel *label : {m_loadingView.data(), m_noFoldersView.data(), m_incompleteView.data()}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->hide();
        layout->addWidget(label);
    }

    auto *extensionsRow = new QHBoxLayout;
    m_excludeExtensionCheck =
        new QCheckBox(platform::localizedString(QStringLiteral("exclude_extensions_check")), m_mainView);
    m_excludeExtensionCheck->setAccessibleName(m_excludeExtensionCheck->text());
    // clicked comes from the user only, not from setChecked(). That is why the set-up code can
    // show the stored state without saving it again.
    connect(m_excludeExtensionCheck, &QCheckBox::clicked, this, [this](bool on) {
        const std::shared_ptr<QVSourceItem> source = sourceItem();
        if (!source)
            return;
        // The tick is taken back when the source has no valid extension; clearing it saves
        // nothing.
        if (on && !source->extensionIsValid()) {
            m_excludeExtensionCheck->setChecked(false); // nothing to exclude
            return;
        }
        source->saveExtensionCriterion(on);
    });
    extensionsRow->addWidget(m_excludeExtensionCheck, 1);
    m_addLineButton = new QPushButton(QStringLiteral("+"), m_mainView);
    m_addLineButton->setAccessibleName(platform::localizedString(QStringLiteral("add_extensions_line")));
    m_addLineButton->setToolTip(m_addLineButton->accessibleName());
    connect(m_addLineButton, &QPushButton::clicked, this, &QVLimitationPaneCntrl::addLineAction);
    extensionsRow->addWidget(m_addLineButton);
    layout->addLayout(extensionsRow);
    m_extensionTableView = new QWidget(m_mainView);
    m_extensionTableView->setAccessibleName(platform::localizedString(QStringLiteral("extensions_table")));
    m_extensionLayout = new QVBoxLayout(m_extensionTableView);
    m_extensionLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_extensionTableView);

    auto *skipRow = new QHBoxLayout;
    m_skipCheck = new QCheckBox(platform::localizedString(QStringLiteral("skip_size_check")), m_mainView);
    m_skipCheck->setAccessibleName(m_skipCheck->text());
    m_skipFld = new QLineEdit(m_mainView);
    m_skipFld->setAccessibleName(platform::localizedString(QStringLiteral("skip_size_field")));
    m_skipFld->setValidator(new QVNumberFormatter(m_skipFld));
    m_skipFld->setMaximumWidth(120);
    m_skipPopup = new QComboBox(m_mainView);
    m_skipPopup->setAccessibleName(platform::localizedString(QStringLiteral("skip_size_unit")));
    const char *const units[] = {"unit_bytes", "unit_kb", "unit_mb", "unit_gb"};
    // The tag, 0 for bytes up to 3 for gigabytes, is kept as item data. skipSizeAction() reads it
    // back as the scale and setupSkipUI() finds the item by it, so the order of the names must
    // match the scale numbers.
    for (qint64 tag = 0; tag < 4; ++tag)
        m_skipPopup->addItem(platform::localizedString(QString::fromLatin1(units[tag])), tag);
    connect(m_skipCheck, &QCheckBox::clicked, this, &QVLimitationPaneCntrl::skipSizeAction);
    // textEdited is sent for typing but not for setText(), so filling the field from the record
    // leaves the tick alone. Typing only moves the tick; saving waits until editing ends.
    connect(m_skipFld, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_skipCheck->setChecked(!text.isEmpty()); });
    // editingFinished also comes when the field merely loses focus, so only a changed text is
    // saved. The mark is cleared first: if skipSizeAction() shows an alert and the signal comes
    // again, nothing is done twice.
    connect(m_skipFld, &QLineEdit::editingFinished, this, [this] {
        if (m_skipFld->isModified()) {
            m_skipFld->setModified(false);
            skipSizeAction();
        }
    });
    connect(m_skipPopup, &QComboBox::activated, this, [this](int) { skipSizeAction(); });
    skipRow->addWidget(m_skipCheck);
    skipRow->addWidget(m_skipFld);
    skipRow->addWidget(m_skipPopup);
    skipRow->addStretch(1);
    layout->addLayout(skipRow);
}

// A missing source counts as locked, so a caller that finds the controls unlocked had a source at
// that moment.
bool QVLimitationPaneCntrl::controlsLocked() const
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    return !source || source->switchIsOn();
}

void QVLimitationPaneCntrl::updateEnabled()
{
    if (!m_mainView)
        return;
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    const bool locked = controlsLocked();
    // A library source's own type filter lives under the same criterion: its
    // extension lines are not offered, so showing or editing them never
    // replaces that filter.
    const bool extensionsOffered = !locked && source && !source->isAppSupport();
    m_disabledNote->setVisible(locked);
    m_excludeExtensionCheck->setEnabled(extensionsOffered);
    m_addLineButton->setEnabled(extensionsOffered);
    m_extensionTableView->setEnabled(extensionsOffered);
    m_skipCheck->setEnabled(!locked);
    m_skipFld->setEnabled(!locked);
    m_skipPopup->setEnabled(!locked);
    // The rows have no enabled state of their own here; the delegate works it out from the source,
    // so they must be refreshed when the switch changes.
    m_model->refreshAll();
}

void QVLimitationPaneCntrl::viewVisibilityChanged(bool inView)
{
    if (!paneIsInstalled())
        return;
    // Stopped in both directions: coming into view must keep the list from being freed, and
    // leaving it starts the wait afresh. With the default interval, a pane hidden for one minute
    // still has its rows, while one hidden for six has dropped them and scans again.
    invalidateTimer();
    if (inView) {
        // A scan that went on while the pane was hidden is left to finish; a second one would only
        // cancel it and start over.
        if (!m_hasFolderContent && !m_folderScanIsWorking)
            startFolderScan();
    } else {
        m_excludedTimer.start(int(releaseInterval().count()));
    }
}

void QVLimitationPaneCntrl::invalidateTimer()
{
    m_excludedTimer.stop();
}

void QVLimitationPaneCntrl::reloadAction()
{
    invalidateTimer();
    startFolderScan();
}

void QVLimitationPaneCntrl::freeExcludedMemory()
{
    invalidateTimer();
    // Raising the number is needed besides the cancel flag, because a finished scan may already
    // have its result waiting for the main thread, where the flag is not read.
    ++m_scanGeneration; // a running scan's list now counts for nothing
    if (m_cancelScan)
        m_cancelScan->store(true);
    m_folderScanIsWorking = false;
    // Cleared so that the next showing sees no content and starts a new scan.
    m_hasFolderContent = false;
    m_incomplete = false;
    if (m_model)
        m_model->setEntries({});
    showFolderState();
}

void QVLimitationPaneCntrl::startFolderScan()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || !m_mainView)
        return;
    // The previous scan is told to stop, but its flag is then left as it is and the new scan gets
    // its own. Setting one shared flag back to false could let the old scan run on.
    if (m_cancelScan)
        m_cancelScan->store(true);
    // If scan 4 is still on its way when scan 5 starts, its result arrives with 4 while the
    // counter says 5, and folderScanDidEnd() drops it.
    const quint64 generation = ++m_scanGeneration;
    ++m_scansStarted;
    m_cancelScan = std::make_shared<std::atomic<bool>>(false);
    m_folderScanIsWorking = true;
    showFolderState();
    const QString folder = source->path();
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelScan;
    const QPointer<QVLimitationPaneCntrl> self(this);
    // The worker gets copies of the folder and the flag and does not touch the pane; self is only
    // tested and used on the main thread. The old rows stay in the table until the new list
    // arrives.
    limitationsOperationQueue().addOperation([folder, cancelled, self, generation] {
        ScanResult result = scanFolder(folder, cancelled.get());
        platform::runOnMain([self, generation, result = std::move(result)]() mutable {
            if (self)
                self->folderScanDidEnd(generation, std::move(result));
        });
    });
}

void QVLimitationPaneCntrl::folderScanDidEnd(quint64 generation, ScanResult result)
{
    if (generation != m_scanGeneration)
        return; // a newer scan or a release came since
    m_folderScanIsWorking = false;
    // Must be set before updateExcluded(), which reads it to decide whether exclusions may be
    // dropped. The entries must be in place by then too, as the marks are set row by row.
    m_incomplete = !result.complete;
    m_hasFolderContent = true;
    m_model->setEntries(std::move(result.entries));
    updateExcluded();
    showFolderState();
}

void QVLimitationPaneCntrl::showFolderState()
{
    if (!m_mainView)
        return;
    const bool empty = m_model->rowCount() == 0;
    m_loadingView->setVisible(m_folderScanIsWorking);
    // m_hasFolderContent means that a scan has ended, not that it found anything. A failed scan
    // without rows therefore shows this label and the incomplete one together.
    m_noFoldersView->setVisible(!m_folderScanIsWorking && m_hasFolderContent && empty);
    m_incompleteView->setVisible(!m_folderScanIsWorking && m_incomplete);
}

void QVLimitationPaneCntrl::updateExcluded()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    const QString folder = plainPath(source->path());
    // Two lists are kept in step: location, from which the rows get their marks, and the user's
    // own choices.
    QStringList location = source->excludedByLocation();
    QStringList users = stringsOf(source->excludedByUsers());

    // Only a clean scan may call a user's exclusion of a sub-folder stale.
    if (!m_incomplete) {
        QSet<QString> listed;
        for (const QVExcludeFolderModel::Entry &entry : m_model->entries())
            listed.insert(entry.path);
        QSet<QString> stale;
        for (const QString &path : users) {
            const QString plain = plainPath(path);
            // Only direct children can be judged, as the scan goes one level deep. With source
            // "/data" and a scan that lists just "/data/new", the exclusion "/data/old" is stale,
            // while "/data/a/b" stays because its parent is "/data/a".
            if (!folder.isEmpty() && QFileInfo(plain).path() == folder && !listed.contains(plain))
                stale.insert(plain);
        }
        // Nothing is written to the source unless something was stale, so an ordinary scan saves
        // nothing. The stored paths are compared in their plain form, which removes each spelling
        // of a stale folder from both lists.
        if (!stale.isEmpty()) {
            const auto isStale = [&stale](const QString &path) { return stale.contains(plainPath(path)); };
            location.removeIf(isStale);
            users.removeIf(isStale);
            source->setExcludedByLocation(location);
            source->saveExcludedByItems();
            source->saveExcludedByUser(variantsOf(users));
        }
    }
    // Marks follow location, so a folder excluded there is shown as excluded even when the user's
    // list does not hold it.
    QSet<QString> excluded;
    for (const QString &path : location)
        excluded.insert(plainPath(path));
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setExcluded(row, excluded.contains(m_model->entryAt(row)->path));
}

void QVLimitationPaneCntrl::excludeAction(int row)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    const QVExcludeFolderModel::Entry *entry = m_model ? m_model->entryAt(row) : nullptr;
    // The delegate and the table view both lead here, so the lock is tested again and does not
    // depend on how a row was drawn.
    if (!source || !entry || controlsLocked() || source->isParentFolderOfAppSupported())
        return;
    // The new state and the path are copied now; entry points into the model and is not used once
    // the saving starts.
    const bool excluded = !entry->isExcluded;
    const QString path = entry->path;
    QStringList location = source->excludedByLocation();
    QStringList users = stringsOf(source->excludedByUsers());
    const auto same = [&path](const QString &stored) { return plainPath(stored) == path; };
    // Each stored spelling is removed first and the path added at most once, so repeated toggling
    // leaves no duplicates.
    location.removeIf(same);
    users.removeIf(same);
    if (excluded) {
        location << path;
        users << path;
    }
    // The location list has to be set before saveExcludedByItems(), which is given no list of its
    // own. The row changes last, after both lists are saved.
    source->setExcludedByLocation(location);
    source->saveExcludedByItems();
    source->saveExcludedByUser(variantsOf(users));
    m_model->setExcluded(row, excluded);
}

void QVLimitationPaneCntrl::revealAction(int row)
{
    const QVExcludeFolderModel::Entry *entry = m_model ? m_model->entryAt(row) : nullptr;
    if (!entry)
        return;
    if (const std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace())
        workspace->activateFileViewerSelectingURLs({QUrl::fromLocalFile(entry->path)});
}

// ---- Extensions ---------------------------------------------------------------

QStringList QVLimitationPaneCntrl::normalizedTokens(const QString &text, QStringList *refused)
{
    // Splits a line at commas into lower-case extensions without repeats. "*.JPG, .png,,jpg" gives
    // "jpg" and "png": the prefixes go, the empty piece is skipped and the second "jpg" is already
    // there. Pieces that cannot be used go to refused as they were typed, if the caller passed a
    // list.
    QStringList tokens;
    for (const QString &raw : text.split(QLatin1Char(','))) {
        QString token = raw.trimmed();
        // Just one prefix is removed, the longer form tested first. "..a" becomes ".a", and the
        // dot that is left makes it invalid below.
        if (token.startsWith(QLatin1String("*.")))
            token = token.mid(2);
        else if (token.startsWith(QLatin1Char('.')))
            token = token.mid(1);
        if (token.isEmpty()) {
            if (raw.trimmed().isEmpty())
                continue; // "jpg,,png", a trailing comma
            if (refused)
                *refused << raw.trimmed(); // "." or "*." alone
            continue;
        }
        // The search compares a file's last extension: no inner dot, blank or "/".
        bool valid = true;
        for (const QChar c : token) {
            if (c == QLatin1Char('.') || c == QLatin1Char('/') || c.isSpace() || c.category() == QChar::Other_Control)
                valid = false;
        }
        if (!valid) {
            if (refused)
                *refused << raw.trimmed();
            continue;
        }
        // Folded before the lookup, so "JPG" and "jpg" in one line count as the same.
        token = token.toLower();
        if (!tokens.contains(token))
            tokens << token;
    }
    return tokens;
}

void QVLimitationPaneCntrl::setupExtensionsUI()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    m_lines = source->rawExtensionsToExclude();
    // There is at least one line even when nothing is stored, so that the user has a row to type
    // in.
    if (m_lines.isEmpty())
        m_lines << QString();
    rebuildExtensionRows();
    // Shown as stored; nothing is saved by showing the pane.
    const QVariantMap criteria = source->criteria();
    // A library source is shown unticked whatever its criterion says, since that criterion holds
    // its own type filter.
    m_excludeExtensionCheck->setChecked(!source->isAppSupport() && qvdict::boolValue(criteria, kIsExtension)
                                        && source->extensionIsValid());
}

void QVLimitationPaneCntrl::rebuildExtensionRows()
{
    for (const QPointer<QVExtensionsTableCellView> &cell : m_cells)
        delete cell.data();
    m_cells.clear();
    // Keeps cell i showing line i; the row numbers passed around below index both lists, so a
    // change in the number of lines needs a rebuild.
    for (const QString &line : m_lines) {
        auto *cell = new QVExtensionsTableCellView(m_extensionTableView);
        cell->textField()->setText(line);
        connect(cell, &QVExtensionsTableCellView::tokensEdited, this,
                [this](QVExtensionsTableCellView *edited, const QString &text) {
                    // The row is looked up when the signal arrives and not fixed when the cell is
                    // made; a cell that is no longer in the list is ignored.
                    for (size_t row = 0; row < m_cells.size(); ++row) {
                        if (m_cells[row] == edited) {
                            updateExtensionsWithTokens(text, int(row));
                            return;
                        }
                    }
                });
        connect(cell, &QVExtensionsTableCellView::removeRequested, this, [this](QVExtensionsTableCellView *removed) {
            for (size_t row = 0; row < m_cells.size(); ++row) {
                if (m_cells[row] == removed) {
                    removeRowAction(int(row));
                    return;
                }
            }
        });
        m_extensionLayout->addWidget(cell);
        m_cells.push_back(cell);
    }
}

QVExtensionsTableCellView *QVLimitationPaneCntrl::extensionCell(int row) const
{
    // Callers rely on null for a row out of range; addLineAction() and the edit methods pass their
    // row without checking it first.
    if (row < 0 || row >= int(m_cells.size()))
        return nullptr;
    return m_cells[size_t(row)];
}

void QVLimitationPaneCntrl::addLineAction()
{
    // The new line exists in m_lines alone and is not saved: saveExtensions() leaves out empty
    // lines until something is typed.
    m_lines << QString();
    rebuildExtensionRows();
    if (QVExtensionsTableCellView *cell = extensionCell(int(m_cells.size()) - 1))
        cell->textField()->setFocus();
}

void QVLimitationPaneCntrl::removeRowAction(int row)
{
    QVExtensionsTableCellView *cell = extensionCell(row);
    if (!cell)
        return;
    // Either typed or stored text sends the removal through the edit path with an empty text,
    // which drops a stored line and saves. If the text was only typed and never stored, that path
    // just clears the field.
    if (!cell->textField()->text().isEmpty() || !m_lines.value(row).isEmpty())
        updateExtensionsWithTokens(QString(), row);
    else if (m_lines.size() > 1) {
        m_lines.removeAt(row); // an added line never edited
        rebuildExtensionRows();
    }
}

void QVLimitationPaneCntrl::updateExtensionsWithTokens(const QString &text, int row)
{
    QVExtensionsTableCellView *cell = extensionCell(row);
    if (!cell || row >= m_lines.size())
        return;
    // The text the row goes back to when the edit is refused.
    const QString stored = m_lines.at(row);
    QStringList refused;
    const QStringList tokens = normalizedTokens(text, &refused);
    // One bad piece refuses the whole edit: "jpg,tar.gz" stores nothing, not even "jpg", because
    // "tar.gz" has an inner dot.
    if (!refused.isEmpty()) {
        cell->textField()->setText(stored);
        QVErrorDelegate::sharedControl()->showError(settingskeys::kExtensionNotValid, QString(),
                                                    {refused.join(QStringLiteral(", "))});
        return;
    }
    // Nothing was refused, so the text was blank or just commas. For a stored line this means
    // removal; a line that was empty before stays as it is.
    if (tokens.isEmpty()) {
        if (stored.isEmpty()) {
            cell->textField()->setText(stored);
            return;
        }
        m_lines.removeAt(row);
        if (m_lines.isEmpty())
            m_lines << QString();
        rebuildExtensionRows();
        saveExtensions();
        return;
    }
    // An extension belongs to one line only; stored lines may hold older,
    // unfolded text.
    QSet<QString> elsewhere;
    // The row being edited is left out, so its own extensions do not count against it. The other
    // lines go through the same folding, which lets a stored "JPG" clash with a typed "jpg".
    for (int other = 0; other < m_lines.size(); ++other) {
        if (other == row)
            continue;
        for (const QString &token : normalizedTokens(m_lines.at(other), nullptr))
            elsewhere.insert(token);
    }
    QStringList duplicates;
    for (const QString &token : tokens) {
        if (elsewhere.contains(token))
            duplicates << token;
    }
    if (!duplicates.isEmpty()) {
        cell->textField()->setText(stored);
        // One alert names them all: a pasted line never brings a storm of alerts.
        QVErrorDelegate::sharedControl()->showError(settingskeys::kExtensionAlreadyInList, QString(),
                                                    {duplicates.join(QStringLiteral(", "))});
        return;
    }
    // The cleaned form is stored and shown: "*.JPG, png" turns into "jpg,png".
    m_lines[row] = tokens.join(QLatin1Char(','));
    cell->textField()->setText(m_lines.at(row));
    saveExtensions();
}

void QVLimitationPaneCntrl::saveExtensions()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    // Empty lines are not stored: the first stored line then decides validity.
    QStringList stored;
    for (const QString &line : m_lines) {
        if (!line.isEmpty())
            stored << line;
    }
    // The source must have the new list before enableExtensionCheck() asks it about validity, and
    // the tick must be settled before it is saved in the last step. With no text left, a list of
    // one empty line is handed over in place of an empty list.
    source->setRawExtensionsToExclude(stored.isEmpty() ? QStringList{QString()} : stored);
    enableExtensionCheck();
    source->saveRawExtensions(m_excludeExtensionCheck->isChecked());
}

void QVLimitationPaneCntrl::enableExtensionCheck()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // Called after each saved edit, so editing the lines ticks the box whenever the source finds
    // them valid, even if the user had cleared it before.
    m_excludeExtensionCheck->setChecked(source && source->extensionIsValid());
}

// ---- Minimum size -------------------------------------------------------------

std::optional<quint64> QVLimitationPaneCntrl::fieldValue(const QString &text)
{
    // An empty text gives 0, which skipSizeAction() saves as no limit. Digits of other scripts
    // count by their value; a sign, a blank or a separator gives no value at all.
    quint64 value = 0;
    for (const char32_t c : text.toUcs4()) {
        const int digit = QChar::digitValue(c);
        if (digit < 0)
            return std::nullopt;
        // Tests for overflow before it can happen. The largest value is 18446744073709551615:
        // after 1844674407370955161 a 5 still fits, as (max - 5) / 10 is that same number, but for
        // a 6 the quotient is one less and the text is refused.
        if (value > (std::numeric_limits<quint64>::max() - quint64(digit)) / 10)
            return std::nullopt;
        value = value * 10 + quint64(digit);
    }
    return value;
}

void QVLimitationPaneCntrl::setupSkipUI()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    const QVariantMap criteria = source->criteria();
    const QVariantMap content = qvdict::dictionaryValue(criteria, kContentStruct).value_or(QVariantMap());
    // A stored unit that the list does not have falls back to the first one, bytes.
    const auto selectTag = [this](qint64 tag) {
        const int index = m_skipPopup->findData(tag);
        m_skipPopup->setCurrentIndex(index < 0 ? 0 : index);
    };
    if (qvdict::boolValue(criteria, kIsContent) && qvdict::boolValue(content, kIsSkipSize)) {
        const quint64 value = qvdict::unsignedValue(content, kSkipSize);
        // A stored 0 is shown as "0" but unticked and in bytes, because it limits nothing.
        m_skipFld->setText(QString::number(value));
        m_skipCheck->setChecked(value != 0);
        selectTag(value == 0 ? 0 : qvdict::integerValue(content, kSkipWhichScale));
    } else if (qvdict::boolValue(criteria, kIsContent)) {
        // The content criterion is on for something other than the size, so just the tick is
        // cleared; the field and the unit keep what they show.
        m_skipCheck->setChecked(false);
    } else {
        m_skipFld->clear();
        m_skipCheck->setChecked(false);
        selectTag(0);
    }
}

void QVLimitationPaneCntrl::skipSizeAction()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || controlsLocked())
        return;
    quint64 value = 0;
    // An unticked box is saved with value 0 and scale -1, without reading the field, so unusable
    // text there cannot block switching the limit off.
    qint64 scale = -1;
    if (m_skipCheck->isChecked()) {
        scale = m_skipPopup->currentData().toLongLong();
        const std::optional<quint64> typed = fieldValue(m_skipFld->text());
        // Multiplies and divides back to see whether the size in bytes can be held. If a unit were
        // 1000 bytes, 5 would give 5000 / 1000 = 5 and pass; a product that was cut off or wrapped
        // round gives another number. Zero passes without the sum.
        const bool fits =
            typed
            && (*typed == 0
                || QVSearchCriteria::bytesForSkipSize(*typed, scale) / QVSearchCriteria::bytesForSkipSize(1, scale)
                       == *typed);
        // Text that is not a number ends here as well, since fieldValue() then gave nothing. The
        // typed value must not be read after this point without the check.
        if (!fits) {
            setupSkipUI(); // the field shows what is stored
            QVErrorDelegate::sharedControl()->showError(settingskeys::kSkipSizeTooLarge);
            return;
        }
        value = *typed;
    }
    // A ticked box with 0 is saved as off, though with the chosen unit.
    source->saveSkipSizeCriterionWithState(m_skipCheck->isChecked() && value != 0, value, scale);
}
