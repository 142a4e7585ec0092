#include "app/settings/QVInfoPaneCntrl.h"

#include "app/settings/QVInfoPaneIndexTarget.h"
#include "app/settings/QVSettingsKeys.h"
#include "library/QVErrorDelegate.h"
#include "library/QVNumberUtilities.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVSearchKeys.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>

namespace {

// The observed keys: the switch and the index state (the button follows the
// whole index state, not one notice). The eight figures change on the
// indexer's threads up to millions of times a run: an observation of them
// would cost the indexer's every setter call, so the pane reads them while it
// can be seen, at most every kRefreshMilliseconds, and shows them only when
// they changed.
const char *const kObservedKeys[] = {"switchIsOn", "indexWasStopped", "isWholeIndexing", "isUpdatingWatchedFolder",
                                     "isIndexing", "indexFailure",    "leftOutCount"};

// The figure is the label's accessible name, as its text; the caption
// describes it, so that a screen reader reads both.
QLabel *valueLabel(QWidget *parent, const QString &caption)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

std::unique_ptr<QVSettingsPaneCntrl> QVInfoPaneCntrl::paneWithDictionary(const QVariantMap &dict)
{
    return std::unique_ptr<QVSettingsPaneCntrl>(new QVInfoPaneCntrl(dict));
}

QVInfoPaneCntrl::QVInfoPaneCntrl(const QVariantMap &dict) : QVSettingsPaneCntrl(1)
{
    setItemsWithDict(dict);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMilliseconds);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_shared->dirty.exchange(false))
            setInfo();
    });
    m_figuresTimer.setInterval(kRefreshMilliseconds);
    connect(&m_figuresTimer, &QTimer::timeout, this, [this] {
        if (figuresChanged())
            setInfo();
    });
}

QVInfoPaneCntrl::~QVInfoPaneCntrl() = default;

void QVInfoPaneCntrl::initializeViewWithDictionary(const QVariantMap &dict)
{
    if (paneIsInstalled())
        return;
    observe();
    initializeTableViewWithRow(dict.value(settingskeys::kRow).toLongLong());
    buildView();
    addSearchesView(m_mainView);
    setInfo();
    if (isInView())
        m_figuresTimer.start();
}

void QVInfoPaneCntrl::buildView()
{
    m_mainView = new QWidget;
    m_mainView->setAccessibleName(name());
    auto *grid = new QGridLayout(m_mainView);
    grid->setContentsMargins(24, 12, 24, 12);
    grid->setHorizontalSpacing(16);
    auto title = [&](const char *key, int row, int column) {
        auto *label = new QLabel(platform::localizedString(QString::fromLatin1(key)), m_mainView);
        label->setTextFormat(Qt::PlainText);
        grid->addWidget(label, row, column, Qt::AlignRight);
    };
    const QString count = platform::localizedString(QStringLiteral("info_count"));
    const QString size = platform::localizedString(QStringLiteral("info_size"));
    title("info_files", 0, 0);
    m_itemsCountFld =
        valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_files")) + QLatin1Char(' ') + count);
    m_itemsSizeFld =
        valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_files")) + QLatin1Char(' ') + size);
    title("info_duplicates", 1, 0);
    m_duplicatesCountFld =
        valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_duplicates")) + QLatin1Char(' ') + count);
    m_duplicatesSizeFld =
        valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_duplicates")) + QLatin1Char(' ') + size);
    title("info_hidden", 2, 0);
    m_hiddenDupesCountFld =
        valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_hidden")) + QLatin1Char(' ') + count);
    m_hiddenDupesSizeFld =
        valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_hidden")) + QLatin1Char(' ') + size);
    title("info_index_size", 3, 0);
    m_fileIndexSize = valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_index_size")));
    title("info_index_date", 4, 0);
    m_fileIndexDateModifiedFld = valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_index_date")));
    m_indexDateFld = valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_index_status")));
    grid->addWidget(m_itemsCountFld, 0, 1);
    grid->addWidget(m_itemsSizeFld, 0, 2);
    grid->addWidget(m_duplicatesCountFld, 1, 1);
    grid->addWidget(m_duplicatesSizeFld, 1, 2);
    grid->addWidget(m_hiddenDupesCountFld, 2, 1);
    grid->addWidget(m_hiddenDupesSizeFld, 2, 2);
    // The longer texts run on under the help buttons' column, empty in their rows.
    grid->addWidget(m_fileIndexSize, 3, 1, 1, 3);
    grid->addWidget(m_fileIndexDateModifiedFld, 4, 1, 1, 3);
    grid->addWidget(m_indexDateFld, 5, 1, 1, 3);
    // Said here, where a user started from a menu looks, not only on standard error.
    m_leftOutTitle = new QLabel(platform::localizedString(QStringLiteral("info_left_out")), m_mainView);
    m_leftOutTitle->setTextFormat(Qt::PlainText);
    grid->addWidget(m_leftOutTitle, 6, 0, Qt::AlignRight | Qt::AlignTop);
    m_leftOutFld = valueLabel(m_mainView, platform::localizedString(QStringLiteral("info_left_out")));
    m_leftOutFld->setWordWrap(true);
    // Its first line on the caption's: centred in its cell it stood lower.
    m_leftOutFld->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(m_leftOutFld, 6, 1, 1, 3);

    grid->addWidget(makeHelpButton(m_mainView, 1), 0, 3);
    grid->addWidget(makeHelpButton(m_mainView, 3), 2, 3);

    m_indexBtn = new QPushButton(m_mainView);
    connect(m_indexBtn, &QPushButton::clicked, this, [this] { reindexAction(); });
    grid->addWidget(m_indexBtn, 7, 1, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
}

void QVInfoPaneCntrl::observe()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    // Announcements come on any thread and may still run while the pane goes
    // away: the callback touches only the shared flag, and the hop to the
    // main thread checks that the pane still exists. Only the first
    // announcement of a burst hops.
    const std::shared_ptr<Shared> shared = m_shared;
    const QPointer<QVInfoPaneCntrl> self(this);
    const auto announced = [shared, self](const platform::KeyValueObserving::Change &) {
        if (shared->dirty.exchange(true))
            return;
        platform::runOnMain([shared, self] {
            if (self && !self->m_refreshTimer.isActive())
                self->m_refreshTimer.start();
        });
    };
    for (const char *key : kObservedKeys)
        source->addObserver(QString::fromLatin1(key), announced, this);
}

QVInfoPaneCntrl::Figures QVInfoPaneCntrl::currentFigures() const
{
    Figures figures{};
    if (const std::shared_ptr<QVSourceItem> source = sourceItem()) {
        figures = {source->size(),
                   source->dupeSize(),
                   source->itemsCount(),
                   source->dupesCount(),
                   source->indexFileSize(),
                   source->hiddenDupeSize(),
                   source->hiddenDupesCount(),
                   source->indexLastUpdatedDate()};
    }
    return figures;
}

bool QVInfoPaneCntrl::figuresChanged() const
{
    return !(currentFigures() == m_shownFigures);
}

void QVInfoPaneCntrl::viewVisibilityChanged(bool inView)
{
    if (!inView) {
        m_figuresTimer.stop();
        return;
    }
    if (figuresChanged())
        setInfo();
    m_figuresTimer.start();
}

void QVInfoPaneCntrl::setInfo()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source || !m_mainView)
        return;
    ++m_refreshCount;
    m_shownFigures = currentFigures();
    m_itemsCountFld->setText(source->itemsCountStr());
    m_itemsSizeFld->setText(source->itemsSizeStr());
    m_duplicatesCountFld->setText(source->dupesCountStr());
    m_duplicatesSizeFld->setText(source->dupesSizeStr());
    m_hiddenDupesCountFld->setText(source->hiddenDupesCountStr());
    m_hiddenDupesSizeFld->setText(source->hiddeDupesSizeStr());
    m_fileIndexSize->setText(source->indexFileSizeStr());
    m_fileIndexDateModifiedFld->setText(source->indexFileDateStr());
    updateIndexState();
    updateLeftOut();
}

void QVInfoPaneCntrl::updateLeftOut()
{
    const QVLeftOutCounts leftOut = sourceItem()->leftOut();
    // One line per kind, each with its count and its first item; a kind with
    // none is not shown. The names are shown readably, whatever their bytes.
    const auto line = [](const QVLeftOutCounts::Kind &kind, const QString &singular, const QString &plural) {
        const QString first = platform::displayedPath(kind.firstPath);
        if (kind.count == 1)
            return platform::fillPlaceholders(singular, {first});
        const QString number = QVNumberUtilities::sharedControl()->numberToFormatString(double(kind.count));
        return platform::fillPlaceholders(plural, {number, first});
    };
    QStringList lines;
    const auto add = [&](const QVLeftOutCounts::Kind &kind, const QString &singular, const QString &plural) {
        if (kind.count > 0)
            lines.append(line(kind, singular, plural));
    };
    if (leftOut.kindsApart) {
        add(leftOut.unreadableFiles, platform::localizedString(QStringLiteral("left_out_files_sing")),
            platform::localizedString(QStringLiteral("left_out_files_plur")));
        add(leftOut.unreadableFolders, platform::localizedString(QStringLiteral("left_out_folders_sing")),
            platform::localizedString(QStringLiteral("left_out_folders_plur")));
        add(leftOut.invalidName, platform::localizedString(QStringLiteral("left_out_names_sing")),
            platform::localizedString(QStringLiteral("left_out_names_plur")));
        add(leftOut.tooDeep, platform::localizedString(QStringLiteral("left_out_deep_sing")),
            platform::localizedString(QStringLiteral("left_out_deep_plur")));
    } else {
        // An index of an earlier form kept one count, and one first item, for all.
        add({leftOut.shownCount(), leftOut.firstPath()}, platform::localizedString(QStringLiteral("left_out_sing")),
            platform::localizedString(QStringLiteral("left_out_plur")));
    }
    add(leftOut.pseudoFileSystem, platform::localizedString(QStringLiteral("left_out_pseudo_sing")),
        platform::localizedString(QStringLiteral("left_out_pseudo_plur")));
    m_leftOutTitle->setVisible(!lines.isEmpty());
    m_leftOutFld->setVisible(!lines.isEmpty());
    if (lines.isEmpty())
        m_leftOutFld->clear();
    else
        m_leftOutFld->setText(lines.join(QLatin1Char('\n')));
}

void QVInfoPaneCntrl::updateIndexState()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // The stop state lasts from a full index's start to its end; an update
    // of the watched folder right after it keeps it.
    const bool wasStop = m_alredyUpdated;
    const bool stop = source->isWholeIndexing() || (wasStop && source->isUpdatingWatchedFolder());
    m_alredyUpdated = stop;
    if (stop) {
        m_indexBtn->setText(platform::localizedString(settingskeys::kStopIndexing));
        m_indexBtn->setEnabled(true);
        m_indexDateFld->setText(platform::localizedString(settingskeys::kIndexing));
    } else {
        m_indexBtn->setText(platform::localizedString(settingskeys::kReindex));
        m_indexBtn->setEnabled(!source->switchIsOn());
        const QString failure = source->indexFailure();
        const bool saysStopped = m_statusSaysStopped;
        m_statusSaysStopped = !failure.isEmpty() || source->indexWasStopped();
        if (!failure.isEmpty())
            m_indexDateFld->setText(
                platform::fillPlaceholders(platform::localizedString(QStringLiteral("not_indexed")), {failure}));
        else if (source->indexWasStopped())
            m_indexDateFld->setText(platform::localizedString(settingskeys::kStoppedByUser));
        else if (wasStop || saysStopped)
            m_indexDateFld->clear(); // the index ended (or was mended): the date field says when
    }
    if (stop)
        m_statusSaysStopped = false;
    // Without a status its row takes no room: an empty row stood above the button.
    m_indexDateFld->setVisible(!m_indexDateFld->text().isEmpty());
    m_indexBtn->setAccessibleName(m_indexBtn->text());
}

void QVInfoPaneCntrl::reindexAction()
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    QVInfoPaneIndexTarget &target = QVInfoPaneIndexTarget::current();
    // The button does what it reads: "stop" stops, without a question.
    if (m_alredyUpdated || source->isIndexing()) {
        target.updateSourceCellView(source);
        return;
    }
    const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUserWithView(
        settingskeys::kAskReindex, QString(), QStringList(), settingskeys::kReindexButton,
        settingskeys::kDontReindexButton, QString(), settingskeys::kHideReindexFolder, false);
    if (answer != 1000)
        return;
    const QString folder = source->path();
    // By its bytes: a folder whose name is not UTF-8 is a folder too.
    struct stat st = {};
    const bool isFolder =
        !folder.isEmpty() && ::stat(platform::bytesOfPath(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const QStringList named{platform::displayedPath(source->name())};
    if (source->databasePath().isEmpty() || !isFolder) {
        QVErrorDelegate::sharedControl()->showError(settingskeys::kReindexNotPossible, QString(), named);
        return;
    }
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(source.get()),
                                                       searchkeys::FreeDupesMemory{});
    if (!target.reindexDatabaseSourceItem(source))
        QVErrorDelegate::sharedControl()->showError(settingskeys::kReindexNotPossible, QString(), named);
}
