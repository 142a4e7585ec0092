#include "app/interface/QVMainViews.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// A plain list of the source names until the source list brings its own
// tables: it follows "showItems" (and the rows inserted and removed) of its
// table, and a selection posts "showView" and keeps the selected name.
class StandInSourceList : public QListWidget
{
public:
    StandInSourceList(const QString &tableName, QWidget *parent)
        : QListWidget(parent)
        , m_tableName(tableName)
    {
        setObjectName(tableName);
        setAccessibleName(platform::localizedString(QStringLiteral("source_list_name")));
        setSelectionMode(QAbstractItemView::SingleSelection);
        observe(sourcekeys::kShowItems, m_tableName, &StandInSourceList::showItems);
        observe(sourcekeys::kSourceItemsInserted, QString(sourcekeys::kSourceItemsInserted),
                &StandInSourceList::insertItems);
        observe(sourcekeys::kSourceItemsRemoved, QString(sourcekeys::kSourceItemsRemoved),
                &StandInSourceList::removeItems);
        connect(this, &QListWidget::currentRowChanged, this, [this](int row) { rowDidChange(row); });
    }

    ~StandInSourceList() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

private:
    // The notice's payload reaches the handler on the GUI thread.
    void observe(const QString &name, const QString &object, void (StandInSourceList::*handler)(const QVariantMap &))
    {
        QPointer<StandInSourceList> guard(this);
        platform::NotificationCenter::defaultCenter().addObserver(
            name, object,
            [guard, handler](const platform::Notification &notification) {
                const QVariantMap info = notification.userInfo();
                QMetaObject::invokeMethod(qApp, [guard, handler, info] {
                    if (guard)
                        (guard.data()->*handler)(info);
                });
            },
            this);
    }

    void showItems(const QVariantMap &info)
    {
        QSignalBlocker blocker(this);
        clear();
        m_records.clear();
        for (const QVariant &value : info.value(sourcekeys::kSourceItems).toList())
            appendRecord(platform::sharedFromVariant<QVSourceItem>(value), count());
        int row = info.contains(sourcekeys::kSelectRow) ? info.value(sourcekeys::kSelectRow).toInt() : currentRow();
        if ((row < 0 || row >= count()) && count() > 0)
            row = 0;
        setCurrentRow(row);
        blocker.unblock();
        rowDidChange(row);
    }

    void insertItems(const QVariantMap &info)
    {
        const QVariantList indexes = info.value(sourcekeys::kIndexes).toList();
        const QVariantList records = info.value(sourcekeys::kSourceItems).toList();
        for (int i = 0; i < indexes.size() && i < records.size(); ++i)
            appendRecord(platform::sharedFromVariant<QVSourceItem>(records.at(i)),
                         qBound(0, indexes.at(i).toInt(), count()));
    }

    void removeItems(const QVariantMap &info)
    {
        QList<int> rows;
        for (const QVariant &value : info.value(sourcekeys::kIndexes).toList())
            rows.append(value.toInt());
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : rows) {
            if (row < 0 || row >= count())
                continue;
            delete takeItem(row);
            m_records.removeAt(row);
        }
    }

    void appendRecord(const std::shared_ptr<QVSourceItem> &record, int row)
    {
        if (!record)
            return;
        // A name from the disk is plain text.
        auto *item = new QListWidgetItem(record->name());
        item->setToolTip(record->url().toLocalFile());
        insertItem(row, item);
        m_records.insert(row, record);
    }

    void rowDidChange(int row)
    {
        if (row < 0 || row >= m_records.size())
            return;
        const std::shared_ptr<QVSourceItem> record = m_records.at(row);
        if (m_shown.lock() == record)
            return;
        m_shown = record;
        setCurrentSelectedSourceName(record->name());
        platform::NotificationCenter::defaultCenter().post(sourcekeys::kShowView, QString(sourcekeys::kShowView),
                                                           {{sourcekeys::kSourceItem, platform::variantFromPointer(record)}});
    }

    QString m_tableName;
    QList<std::shared_ptr<QVSourceItem>> m_records;
    std::weak_ptr<QVSourceItem> m_shown;
};

class StandInMainViews : public QVMainViews
{
public:
    QWidget *makeFirstView(QWidget *parent) override
    {
        auto *view = new QWidget(parent);
        view->setObjectName(QStringLiteral("firstView"));
        auto *layout = new QVBoxLayout(view);
        auto *label = new QLabel(platform::localizedString(QStringLiteral("adding_observer_folders")), view);
        label->setObjectName(QStringLiteral("firstViewText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        return view;
    }

    QWidget *makePopoverMainView(QWidget *parent) override
    {
        return new StandInSourceList(QString(sourcekeys::kPopoverTableView), parent);
    }

    QWidget *makeWindowMainView(QWidget *contentHost, QWidget *parent) override
    {
        auto *splitter = new QSplitter(Qt::Horizontal, parent);
        auto *list = new StandInSourceList(QString(sourcekeys::kWindowTableView), splitter);
        list->setMinimumWidth(180);
        splitter->addWidget(list);
        if (contentHost)
            splitter->addWidget(contentHost);
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({220, 530});
        return splitter;
    }
};

std::shared_ptr<QVMainViews> &installedViews()
{
    static std::shared_ptr<QVMainViews> views;
    return views;
}

} // namespace

QVMainViews &mainViews()
{
    if (!installedViews())
        installedViews() = std::make_shared<StandInMainViews>();
    return *installedViews();
}

std::shared_ptr<QVMainViews> setMainViews(std::shared_ptr<QVMainViews> views)
{
    std::swap(installedViews(), views);
    return views;
}
