/*
 * Hands a test everything it needs to drive both source lists without a real drag or a visible
 * alert. Bytes made by uriList go through dragAndDrop, which sends Qt's drag events straight to a
 * widget and reports what it took. The fixture installs its host and alert presenter before it
 * builds a list; launchLists then starts the registry on fresh folders and puts the window and
 * popover lists over that one registry and one shared model. TearDown drops the lists first, then
 * the host, the base fixture and the presenter.
 */
#pragma once

// The source list's widgets over a real registry: a recording host, synthetic
// drags of text/uri-list bytes, and the window and popover lists.
#include "../../sources/SourcesWatchingSupport.h"

#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/undo/UndoManager.h"
#include "platform/workspace/FileUrls.h"
#include "sources/list/QVSourceListHost.h"
#include "sources/list/QVSourceTableModel.h"
#include "sources/list/QVSourceViewCntrl.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

namespace sourcelisttest {

using namespace sourcetest;

class RecordingHost : public QVSourceListHost
{
public:
    bool isRemoving() const override { return removing; }
    void dropContentPaneOfSource(const std::shared_ptr<QVSourceItem> &record) override
    {
        // Keeps the name and not the record, so the log does not prolong the item's life.
        droppedPanes << record->name();
    }
    bool removing = false;
    QStringList droppedPanes;
};

inline std::unique_ptr<QMimeData> uriList(const QStringList &paths)
{
    // Lines starting with # are comments in text/uri-list, so a reader has to skip this one. With
    // no paths the data still has the format but names no file.
    QByteArray bytes("# dragged\r\n");
    for (const QString &path : paths)
        bytes += platform::outgoingFileUrl(path).toEncoded() + "\r\n"; // as a file manager writes it
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), bytes);
    return data;
}

// Enter, move and drop as the window system sends them; answers whether the
// enter (as a copy), the move and the drop were accepted.
struct DragAnswers
{
    bool entered = false;
    bool moved = false;
    bool dropped = false;
};
inline DragAnswers dragAndDrop(QWidget *target, const QMimeData *data, bool drop = true)
{
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    DragAnswers answers;
    // The drag offers both copy and move, so acceptance alone is not enough: an enter accepted as
    // a move counts as refused, and all three answers stay false.
    answers.entered = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    if (!answers.entered)
        return answers;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    answers.moved = move.isAccepted();
    if (!drop) {
        // Without a drop the drag still has to end, or the target would be left as if it were
        // hovering.
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return answers;
    }
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    answers.dropped = dropEvent.isAccepted();
    return answers;
}

class SourceListWidgetFixture : public SourcesWatchingFixture
{
protected:
    void SetUp() override
    {
        SourcesWatchingFixture::SetUp();
        QVAnimationFactor::setFactor(0);
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        setSourceListHost(host);
    }
    void TearDown() override
    {
        // The lists were built on the registry and the host is still set, so they go before either
        // is taken away.
        window.reset();
        popover.reset();
        setSourceListHost(nullptr);
        SourcesWatchingFixture::TearDown();
        platform::setCurrentAlertPresenter(previousAlerts);
    }
    // Launches with folders of these names (true: switched on) and shows them
    // in both lists.
    void launchLists(const QList<QPair<QString, bool>> &folders)
    {
        QVariantList entries;
        for (const auto &[name, on] : folders)
            entries << newEntry(tree.createDir(name), on);
        launch(entries);
        settle();
        window = std::make_unique<QVSourceViewCntrl>(QVSourceViewCntrl::Kind::Window, registry, nullptr, &model);
        popover = std::make_unique<QVSourceViewCntrl>(QVSourceViewCntrl::Kind::Popover, registry, nullptr, &model);
        window->resize(400, 500);
        popover->resize(300, 400);
        registry->showItemsForTableView(0);
        QCoreApplication::processEvents();
    }
    std::shared_ptr<QVSourceItem> at(qint64 row) const { return registry->sourceItems().value().at(row); }
    // Before launchLists there is no window list, and -1 stands for its selected row.
    bool consistent() const { return model.isConsistent(registry.get(), window ? window->lastSelectedRow() : -1); }

    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<platform::RecordingAlertPresenter> alerts = std::make_shared<platform::RecordingAlertPresenter>();
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    // Declared before the lists, which get its address: members are destroyed in reverse order, so
    // the model outlives them.
    QVSourceTableModel model;
    std::unique_ptr<QVSourceViewCntrl> window;
    std::unique_ptr<QVSourceViewCntrl> popover;
};

} // namespace sourcelisttest
