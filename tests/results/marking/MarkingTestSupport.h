/*
 * Builds the controller on real widgets but sends alerts and removal requests to recorders, so a
 * test can read what the user would have been shown. The base set-up makes only the widgets; a
 * test or derived fixture must call makeMarkingController before it chooses a rule, because that
 * is where the controller, the files and the list come into being. From then on a test sets marks
 * by pattern or by rule, waits with settle(), and reads the marks back as a string with one place
 * per listed copy. The date maps are read at each call, so they may also be filled after the
 * controller exists.
 */
#pragma once

// Fixture of the marking and hand-off tests: the result controller of the
// search fixture's source with a window holding the table, the mark menu
// (tags 0 to 10 as item data), its spinner and text, and the summary field; two groups of copies
// listed in order; fixed dates for the rules.
#include "../ResultTestSupport.h"
#include "RecordingRemovalStarter.h"

#include "platform/alerts/AlertPresenter.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/StringTables.h"
#include "platform/undo/UndoManager.h"
#include "results/QVRemovalStarter.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace resulttest {

class MarkingTest : public ResultTest
{
protected:
    void SetUp() override
    {
        ResultTest::SetUp();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        platform::setCurrentAlertPresenter(alerts);
        QVRemovalStarter::setShared(starter);
        // The notice about the music library comes once per run of the program. Without this reset
        // a test would depend on whether an earlier one in the same process had already used it
        // up.
        QVResultCntrl::resetMusicLibraryAlertForTesting();

        // The window is the parent of all the widgets below and deletes them; the raw pointers in
        // the fixture are only for access.
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        table = new QWidget(window.get());
        table->setAccessibleName(QStringLiteral("Duplicates"));
        markMenu = new QComboBox(window.get());
        markMenu->setAccessibleName(QStringLiteral("Mark"));
        for (qint64 tag = 0; tag <= 10; ++tag)
            markMenu->addItem(QStringLiteral("Rule %1").arg(tag), tag);
        summary = new QLabel(window.get());
        spinner = new QProgressBar(window.get());
        // A child of an unshown window counts as visible to that window until it is hidden
        // explicitly. Without this, isVisibleTo() would report a turning spinner before any rule
        // ran.
        spinner->hide();
        headInfo = new QLabel(window.get());
        layout->addWidget(markMenu);
        layout->addWidget(spinner);
        layout->addWidget(headInfo);
        layout->addWidget(table);
        layout->addWidget(summary);
    }

    void TearDown() override
    {
        // Queued work may still use the controller and the widgets, so it finishes before they go.
        // The controller goes before the window because it was given the widgets' addresses.
        settle();
        QVRemovalStarter::setShared(nullptr);
        cntrl.reset();
        window.reset();
        ResultTest::TearDown();
    }

    // The chains of work settle: main thread -> result queue -> main thread
    // (folder panel, rule, summary line).
    void settle()
    {
        for (int round = 0; round < 3; ++round)
            ResultTest::settle();
    }

    // The controller over the files (partial paths by group), all listed.
    void makeMarkingController(const std::vector<std::pair<quint64, QStringList>> &groups = kGroups)
    {
        // The leading slash is dropped for the file's name: "/a1" becomes the file a1 with the
        // text "content of /a1". The texts differ within a group, as the groups come from the
        // argument and not from comparing files.
        for (const auto &[group, paths] : groups)
            for (const QString &partial : paths)
                addFile(partial.mid(1), QByteArray("content of ") + partial.toUtf8());
        cntrl = QVResultCntrl::initWithDictionary(
            {{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(source)},
             {QString(QVResultCntrl::kContentCntrl),
              platform::variantFromPointer(std::static_pointer_cast<QVResultContentPane>(pane))},
             {QString(QVResultCntrl::kTableView), QVariant::fromValue<QObject *>(table)},
             {QString(QVResultCntrl::kMarkMenu), QVariant::fromValue<QObject *>(markMenu)},
             {QString(QVResultCntrl::kPieInfoTextFld), QVariant::fromValue<QObject *>(summary)},
             {QString(QVResultCntrl::kSpinner), QVariant::fromValue<QObject *>(spinner)},
             {QString(QVResultCntrl::kHeadInfoTextFld), QVariant::fromValue<QObject *>(headInfo)}});
        cntrl->setGoneFilesReceiver(gone);
        cntrl->setBadgeImagePresenter(badge);
        settle();
        // Delivery comes before listing, since listAll() takes its items from those the controller
        // holds.
        deliver(foundList(groups));
        listAll();
        cntrl->setMarkDates({[this](const QVFoundItem &item) { return modified.value(nameOf(item), 0.0); },
                             [this](const QVFoundItem &item) { return added.value(nameOf(item), 0.0); }});
    }

    // Lists every held item, in group order.
    void listAll(const std::vector<QVFoundItemPtr> &selected = {})
    {
        std::vector<QVFoundItemPtr> items = cntrl->allItems();
        // Sorted by group, then by path, which fixes the place of each copy in the mark patterns:
        // the default groups give a1, a2, a3, b1, b2.
        std::stable_sort(items.begin(), items.end(), [](const QVFoundItemPtr &a, const QVFoundItemPtr &b) {
            return a->groupID() != b->groupID() ? a->groupID() < b->groupID() : a->keyPath() < b->keyPath();
        });
        list->setListed(items, selected);
    }

    static QString nameOf(const QVFoundItem &item) { return item.keyPath().section(QLatin1Char('/'), -1); }

    // 'x' for each marked listed copy, '-' otherwise, in list order.
    std::string marks() const
    {
        std::string text;
        for (const QVFoundItemPtr &item : list->foundItems())
            text += item->isMarked() ? 'x' : '-';
        return text;
    }

    // Sets the flags only and posts no notification, so the controller is not told. A pattern
    // shorter than the list leaves the remaining copies as they were.
    void setMarks(const std::string &pattern)
    {
        const std::vector<QVFoundItemPtr> items = list->foundItems();
        for (size_t i = 0; i < items.size() && i < pattern.size(); ++i)
            items[i]->setIsMarked(pattern[i] == 'x');
    }

    QVFoundItemPtr listed(const QString &name) const
    {
        for (const QVFoundItemPtr &item : list->foundItems())
            if (nameOf(*item) == name)
                return item;
        return nullptr;
    }

    // Chooses a rule in the mark menu, as the user does.
    void choose(qint64 tag)
    {
        // Changing the index from code does not emit the combo box's activated signal, so the
        // action is called explicitly. The marks may change only later; call settle() before
        // reading them.
        markMenu->setCurrentIndex(markMenu->findData(tag));
        cntrl->markAction(tag);
    }

    platform::UndoManager *undo() const { return platform::UndoManager::forWindow(table); }

    // Adds up the sizes by pattern and not by the current marks, so the expected total does not
    // rest on the flags under test.
    quint64 sizeOf(const std::string &pattern) const
    {
        quint64 total = 0;
        const std::vector<QVFoundItemPtr> items = list->foundItems();
        for (size_t i = 0; i < items.size() && i < pattern.size(); ++i)
            if (pattern[i] == 'x')
                total += items[i]->size();
        return total;
    }

    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::AlertRequest &request : alerts->requests())
            titles << request.title;
        return titles;
    }

    static inline const std::vector<std::pair<quint64, QStringList>> kGroups = {{1, {"/a1", "/a2", "/a3"}},
                                                                                {2, {"/b1", "/b2"}}};

    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<RecordingRemovalStarter> starter = std::make_shared<RecordingRemovalStarter>();
    std::unique_ptr<QWidget> window;
    QWidget *table = nullptr;
    QComboBox *markMenu = nullptr;
    QLabel *summary = nullptr;
    QProgressBar *spinner = nullptr; // the mark menu's
    QLabel *headInfo = nullptr;
    // Keyed by file name without folder, so names must be unique across groups. A larger number is
    // a later date, and a name without an entry reads as 0.0.
    QHash<QString, double> modified;
    QHash<QString, double> added;
};

} // namespace resulttest
