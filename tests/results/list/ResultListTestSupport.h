/*
 * Puts a real list controller, with its model and table, behind the result controller, so that
 * tests can deliver groups and read the resulting rows back. SetUp builds the widgets and
 * registers a factory, which keeps the new list in realList and hands the same object to its
 * caller as an interface. show() delivers groups and waits in settleList() until the queues and
 * the list are idle; only then do the name helpers read a settled model. Until the factory has run
 * realList is empty, and the helpers that go through model() can't be used.
 */
#pragma once

// The duplicates list over a real result controller and source: the list's
// factory makes a QVResultListCntrl on a QVResultTableView of the fixture,
// with QAbstractItemModelTester over its model.
#include "../ResultTestSupport.h"

#include "results/list/QVDupesView.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultTableView.h"

#include <QAbstractItemModelTester>
#include <QSplitter>
#include <QTabWidget>

namespace resulttest {

class ResultListTest : public ResultTest
{
protected:
    void SetUp() override
    {
        ResultTest::SetUp();
        QVResultListModel::setAnimationsEnabled(false);
        table = std::make_unique<QVResultTableView>();
        table->resize(900, 500);
        // The views a pane hands its list: the tabs (duplicates in front), the
        // split view and the duplicates view, by which its notices come.
        tabs = std::make_unique<QTabWidget>();
        for (const char *identifier : {"0", "1"}) {
            auto *page = new QWidget;
            page->setObjectName(QLatin1String(identifier));
            tabs->addTab(page, QLatin1String(identifier));
        }
        tabs->setCurrentIndex(1);
        splitView = std::make_unique<QSplitter>();
        dupesView = std::make_unique<QVDupesView>();
        // Registered before makeController(), so the controller finds this factory when it asks
        // for a list. The entries are copied because they arrive const; insert() replaces an entry
        // already under the same key.
        QVResultCntrl::setListCntrlFactory([this](const QVariantMap &entries) {
            QVariantMap withTable = entries;
            // The variant holds a plain QObject pointer, so a reader has to ask for that type and
            // cast down. No ownership passes: the fixture keeps the widget.
            withTable.insert(QStringLiteral("tableView"), QVariant::fromValue(static_cast<QObject *>(table.get())));
            withTable.insert(QStringLiteral("tabContentView"), QVariant::fromValue(static_cast<QObject *>(tabs.get())));
            withTable.insert(QStringLiteral("resultSplitView"),
                             QVariant::fromValue(static_cast<QObject *>(splitView.get())));
            withTable.insert(QStringLiteral("mainDupesView"),
                             QVariant::fromValue(static_cast<QObject *>(dupesView.get())));
            realList = QVResultListCntrl::initWithDictionary(withTable);
            // In Warning mode a broken model rule is logged rather than reported as a test
            // failure.
            tester = std::make_unique<QAbstractItemModelTester>(realList->model(),
                                                                QAbstractItemModelTester::FailureReportingMode::Warning);
            return std::static_pointer_cast<QVResultListInterface>(realList);
        });
        addFiles();
        makeController();
        table->show();
    }

    // The files of the source, before the controller is made.
    virtual void addFiles()
    {
        // mid(1) drops the slash from the name only: "/a1" becomes file "a1" holding "content of
        // /a1", so no two files have equal bytes.
        for (const char *name : {"/a1", "/a2", "/b1", "/b2", "/b3", "/c1", "/c2"})
            addFile(QString::fromLatin1(name).mid(1), QByteArray("content of ") + name);
    }

    void TearDown() override
    {
        // Work still running could reach the list, so it is drained first. The tester goes before
        // the model it watches, and realList before the widgets it was given as raw pointers.
        settleList();
        tester.reset();
        ResultTest::TearDown();
        realList.reset();
        table.reset();
        dupesView.reset();
        splitView.reset();
        tabs.reset();
    }

    void settleList()
    {
        // Finished operations may post calls to the main thread, and those may start new work, so
        // each poll runs the calls before it looks at the counts. A failure here leaves only this
        // function; the caller carries on.
        ASSERT_TRUE(testenv::waitFor(
            [&] {
                testenv::runQueuedMainCalls();
                return listOperationQueue().operationCount() == 0 && resultOperationQueue().operationCount() == 0
                       && (!realList || realList->pendingWork() == 0);
            },
            std::chrono::seconds(20)));
        testenv::runQueuedMainCalls();
    }

    void show(const std::vector<std::pair<quint64, QStringList>> &groups)
    {
        deliver(foundList(groups));
        settleList();
        ASSERT_TRUE(model()->isConsistent());
    }

    QVResultListModel *model() const { return realList->model(); }

    // The object the list posts with, as the result controller hears it.
    const void *listObject() const { return static_cast<const QVResultListInterface *>(realList.get()); }

    // Marks of the marking rule a refresh applies taken off.
    void unmarkAll()
    {
        for (const QVFoundItemPtr &item : model()->foundItems())
            item->setIsMarked(false);
    }

    QString nameAt(int row) const
    {
        const QVFoundItemPtr item = model()->itemAtRow(row);
        return item ? QVListRowCells::nameOf(*item) : QString();
    }

    // The rows' file names.
    QStringList names() const
    {
        QStringList rows;
        for (int row = 0; row < model()->rowCount(); ++row)
            rows << nameAt(row);
        return rows;
    }

    // Adds every row of that name to the selection and keeps what was selected before. An unknown
    // name selects nothing and reports nothing.
    void selectName(const QString &name)
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (nameAt(row) == name)
                table->selectionModel()->select(model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Sorted by name, so an expected list must be in name order, not row order.
    QStringList selectedNames() const
    {
        QStringList selected;
        for (int row : table->selectedRowsInOrder())
            selected << nameAt(row);
        selected.sort();
        return selected;
    }

    // Members are destroyed in reverse, so this order repeats TearDown's: tester, list, then the
    // widgets.
    std::unique_ptr<QTabWidget> tabs;
    std::unique_ptr<QSplitter> splitView;
    std::unique_ptr<QVDupesView> dupesView;
    std::unique_ptr<QVResultTableView> table;
    std::shared_ptr<QVResultListCntrl> realList;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace resulttest
