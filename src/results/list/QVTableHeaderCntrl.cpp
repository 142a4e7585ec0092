/*
 * Decides which columns of the duplicates table are shown and how wide they may be. The
 * constructor lays the columns out once from the stored choices and the source, then starts
 * listening. From then on a notification for this table view shows or hides columns and stores the
 * choice, and header resizes pass through clampSection(). That function uses the logical section
 * number as an index into m_columns, so columnIdentifiers() has to list the columns in the model's
 * order.
 */
#include "results/list/QVTableHeaderCntrl.h"

#include "library/QVCriteriaKeys.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "results/QVFoundItem.h"
#include "results/list/QVResultCellDelegate.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"
#include "sources/model/QVSourceItem.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>

#include <map>

namespace {

// The maximum comes first: {130, 70} means 70 to 130 pixels. widthLimits() returns them the other
// way round, minimum first.
struct Limits
{
    int max;
    int min;
};

const std::map<QString, Limits> &limits()
{
    static const std::map<QString, Limits> table = {
        {QVFoundItem::kGroupIdCol, {130, 70}},
        {QVFoundItem::kCheckCol, {44, 44}},
        {QVFoundItem::kDupeAcceptedDateCol, {400, 60}},
        {QVFoundItem::kNameCol, {10000, 260}},
        {QVFoundItem::kDateAddedCol, {1000, 60}},
        {QVFoundItem::kDateModifiedCol, {1000, 60}},
        {QVFoundItem::kSizeCol, {200, 60}},
        {QVFoundItem::kKindCol, {1000, 160}},
        {QVFoundItem::kExtensionCol, {100, 60}},
        {QVFoundItem::kPathCol, {2500, 60}},
        {QVFoundItem::kSongNameCol, {1000, 60}},
        {QVFoundItem::kArtistCol, {1000, 60}},
        {QVFoundItem::kAlbumCol, {1000, 60}},
        {QVFoundItem::kDurationCol, {1000, 60}},
        {QVFoundItem::kDateTakenCol, {1000, 60}},
    };
    return table;
}

// The columns whose visibility is stored per user. Apart from the accepted date, which follows the
// source, a column not listed here is shown at setup whatever the store holds.
const QStringList &storedChoiceColumns()
{
    static const QStringList columns = {
        QVFoundItem::kDateAddedCol, QVFoundItem::kDateModifiedCol, QVFoundItem::kSizeCol,      QVFoundItem::kKindCol,
        QVFoundItem::kExtensionCol, QVFoundItem::kPathCol,         QVFoundItem::kSongNameCol,  QVFoundItem::kArtistCol,
        QVFoundItem::kAlbumCol,     QVFoundItem::kDurationCol,     QVFoundItem::kDateTakenCol,
    };
    return columns;
}

bool isMusicColumn(const QString &identifier)
{
    return identifier == QVFoundItem::kSongNameCol || identifier == QVFoundItem::kArtistCol
           || identifier == QVFoundItem::kAlbumCol || identifier == QVFoundItem::kDurationCol;
}

} // namespace

QVTableHeaderCntrl::QVTableHeaderCntrl(QVResultTableView *tableView, const std::shared_ptr<QVSourceItem> &source)
    : m_tableView(tableView)
{
    setupTableColumn(source);
    m_choiceObserver = platform::NotificationCenter::defaultCenter().observe<resultlistkeys::ColumnsChoiceDidChange>(
        platform::NotificationObject(static_cast<const void *>(m_tableView)),
        [this](const resultlistkeys::ColumnsChoiceDidChange &choice) { columnsChoiceDidChange(choice); });
    // Connected after setupTableColumn(), so the widths set there do not run through
    // clampSection().
    QObject::connect(m_tableView->horizontalHeader(), &QHeaderView::sectionResized, m_tableView,
                     [this](int logical, int, int newSize) { clampSection(logical, newSize); });
}

QVTableHeaderCntrl::~QVTableHeaderCntrl()
{
    // The observer's lambda holds this object's pointer, so it must not outlive the object.
    platform::NotificationCenter::defaultCenter().removeObserver(m_choiceObserver);
}

// An identifier without an entry gives (0, 0), which clampSection() takes to mean no limit.
std::pair<int, int> QVTableHeaderCntrl::widthLimits(const QString &identifier)
{
    const auto found = limits().find(identifier);
    return found == limits().end() ? std::pair(0, 0) : std::pair(found->second.min, found->second.max);
}

int QVTableHeaderCntrl::swtchColumnWIdth() const
{
    const QFont small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    return QFontMetrics(small).horizontalAdvance(platform::localizedString(QVFoundItem::kShowCol)) + 32;
}

int QVTableHeaderCntrl::groupColumnWidth() const
{
    QHeaderView *header = m_tableView->horizontalHeader();
    const int column = QVResultListModel::columnWithIdentifier(QVFoundItem::kGroupIdCol);
    const QString title = header->model() ? header->model()->headerData(column, Qt::Horizontal).toString() : QString();
    // The title, the sort arrow and the margins; never less than four digits.
    const QFontMetrics metrics(header->font());
    // If the title is 60 wide and the four digits 28, this is max(94, 44) = 94. The caller still
    // holds the result within the column's limits.
    return std::max(metrics.horizontalAdvance(title) + 34, metrics.horizontalAdvance(QStringLiteral("9999")) + 16);
}

void QVTableHeaderCntrl::setupTableColumn(const std::shared_ptr<QVSourceItem> &source)
{
    QHeaderView *header = m_tableView->horizontalHeader();
    const QVariantMap stored = platform::standardUserDefaults().dictionaryForKey(QString(kResultListColumns));
    // Without a source the tag is -1, which fails both tag tests below, so the music columns and
    // the date taken stay hidden.
    const qint64 tag = source ? source->appTag() : -1;
    const bool comparesExtensions = source && source->criteria().value(QString(criteriakeys::kIsExtension)).toBool();
    m_columns.clear();
    for (const QString &identifier : QVResultListModel::columnIdentifiers()) {
        const int column = QVResultListModel::columnWithIdentifier(identifier);
        m_columns.push_back(identifier);
        bool shown = true;
        if (identifier == QVFoundItem::kDupeAcceptedDateCol)
            shown = source && source->showAcceptedDupes();
        else if (storedChoiceColumns().contains(identifier)) {
            // A column missing from the store reads as 0 and is hidden. The extension column is
            // the exception: it also appears when the source's criteria compare extensions. The
            // tag tests come last and override a stored 1.
            shown = stored.value(identifier).toInt() == 1;
            if (identifier == QVFoundItem::kExtensionCol && !shown)
                shown = comparesExtensions;
            if (isMusicColumn(identifier) && tag != 4)
                shown = false;
            if (identifier == QVFoundItem::kDateTakenCol && !(tag >= 0 && tag <= 3))
                shown = false;
        }
        m_tableView->setColumnHidden(column, !shown);
        if (identifier == QVFoundItem::kCheckCol) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, 44);
        } else if (identifier == QVFoundItem::kShowCol) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, swtchColumnWIdth());
        } else {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            const auto [min, max] = widthLimits(identifier);
            int preferred = std::max(min, 110);
            if (identifier == QVFoundItem::kNameCol)
                preferred = 320;
            else if (identifier == QVFoundItem::kGroupIdCol) // a few digits: as wide as its title needs
                preferred = groupColumnWidth();
            else if (QVResultListModel::isDateColumn(identifier)) // the full date without time
                preferred = std::max(200, QVResultCellDelegate::fullDateColumnWidth(m_tableView->font()));
            // The limits win over the preferred width: the extension column prefers 110 but gets
            // its maximum of 100, while the kind column gets its minimum of 160. A column that
            // reaches this line without an entry in limits() would be clamped to 0, so a new
            // column needs one.
            header->resizeSection(column, std::clamp(preferred, min, max));
        }
    }
    header->setStretchLastSection(true);
}

void QVTableHeaderCntrl::clampSection(int logical, int newSize)
{
    if (m_clamping || logical < 0 || logical >= int(m_columns.size()))
        return;
    const auto [min, max] = widthLimits(m_columns[size_t(logical)]);
    if (max == 0)
        return;
    // The stretched last section may grow past its limit to fill the table.
    if (logical == m_tableView->horizontalHeader()->logicalIndex(m_tableView->horizontalHeader()->count() - 1))
        return;
    const int clamped = std::clamp(newSize, min, max);
    if (clamped != newSize) {
        // resizeSection() emits sectionResized again and so calls back into this function; the
        // flag makes that inner call return at once. An extension column dragged to 150 is set
        // back to 100 this way.
        m_clamping = true;
        m_tableView->horizontalHeader()->resizeSection(logical, clamped);
        m_clamping = false;
    }
}

void QVTableHeaderCntrl::columnsChoiceDidChange(const resultlistkeys::ColumnsChoiceDidChange &choice)
{
    // The whole dictionary is read, changed and written back once, so the stored choices of
    // columns not named here survive.
    QVariantMap stored = platform::standardUserDefaults().dictionaryForKey(QString(kResultListColumns));
    auto *model = qobject_cast<QVResultListModel *>(m_tableView->model());
    choice.forEachChoice([&](const QString &identifier, int value) {
        const int column = QVResultListModel::columnWithIdentifier(identifier);
        // An unknown identifier is skipped and not stored either.
        if (column < 0)
            return;
        // The incoming value and the stored one have opposite senses: 1 here means hide, while the
        // store keeps 1 for shown, which is what setupTableColumn() tests for.
        const bool hide = value == 1;
        m_tableView->setColumnHidden(column, hide);
        stored.insert(identifier, hide ? 0 : 1);
        if (!hide && model)
            model->reloadColumn(column);
    });
    platform::standardUserDefaults().setDictionary(stored, QString(kResultListColumns));
}

int QVTableHeaderCntrl::columnIndexWithIdentifier(const QString &identifier) const
{
    // An unknown identifier gives column 0, not -1, so the result cannot tell whether the column
    // exists; isColumnShown() does treat an unknown one as not shown.
    const int column = QVResultListModel::columnWithIdentifier(identifier);
    return column < 0 ? 0 : column;
}

bool QVTableHeaderCntrl::isColumnShown(const QString &identifier) const
{
    const int column = QVResultListModel::columnWithIdentifier(identifier);
    return column >= 0 && !m_tableView->isColumnHidden(column);
}

std::vector<QString> QVTableHeaderCntrl::tableColumns() const
{
    return m_columns;
}
