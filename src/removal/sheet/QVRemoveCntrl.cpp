/*
 * Runs the removal dialog through its choice, progress and final views. startAction checks the
 * destination, fixes the user's choices in m_choices, starts a repeating frame callback and then
 * the engine. The two sides share the progress() state: updateProgressStatus polls it at each
 * frame and, once isWorking is false, posts the removed items and calls finishRemove.
 * closeSesssion ends the sheet and posts the closing notices a single time. The setters at the end
 * of the file pass their widget work to the main thread with weak references, so a late call finds
 * either a living sheet or nothing.
 */
#include "removal/sheet/QVRemoveCntrl.h"

#include "library/interface/QVCheckBoxPainter.h"
#include "library/QVCriteriaKeys.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVGradientBackView.h"
#include "library/interface/QVInfoPopover.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVLinearProgressIndicatorView.h"
#include "platform/alerts/AlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/DisplayLink.h"
#include "platform/threads/MainThread.h"
#include "platform/undo/UndoManager.h"
#include "platform/volumes/Volumes.h"
#include "removal/QVRemove.h"
#include "removal/QVRemoveStarter.h"
#include "removal/sheet/UserNotifier.h"
#include "sources/model/QVSourceItem.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds between two progress frames. startAction hands the value to the link, so a change
// counts for the next removal and not for one already running.
int g_frameIntervalMs = 100;
// No line break here (Unicode's WORD JOINER).
constexpr QChar kWordJoiner(0x2060);
// Empty unless set; startAction then calls it with the new engine, just before startMoving.
QVRemoveCntrl::EnginePreparation g_enginePreparation;

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// The summary's title in the number each count takes.
const char *summaryTitleKey(quint64 removed, quint64 notRemoved)
{
    // Zero takes the plural form. One removed and none left gives
    // remove_summary_title_one_removed, none removed and one left gives
    // remove_summary_title_one_not, and 3 against 2 gives remove_summary_title.
    if (removed == 1)
        return notRemoved == 1 ? "remove_summary_title_one_each" : "remove_summary_title_one_removed";
    return notRemoved == 1 ? "remove_summary_title_one_not" : "remove_summary_title";
}

QString number(quint64 value)
{
    return QVNumberUtilities::sharedControl()->numberToFormatString(double(value));
}

QLabel *plainLabel(QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // names and folders are outside input
    label->setWordWrap(wrap);
    return label;
}

// The tag has two uses: it picks the help text, and as a property it lets showInfoAction find this
// button again to anchor the popover to it.
QPushButton *helpButton(QWidget *parent, QVRemoveCntrl *sheet, int tag)
{
    auto *button = new QPushButton(QStringLiteral("?"), parent);
    // Square, and never smaller than its mark at a large font.
    const int side = std::max(24, button->fontMetrics().height() + 8);
    button->setFixedSize(side, side);
    button->setAccessibleName(QObject::tr("Help"));
    QObject::connect(button, &QPushButton::clicked, button, [sheet, tag] { sheet->showInfoAction(tag); });
    button->setProperty("tag", tag);
    return button;
}

// The view's first control that Tab reaches: the views themselves are no
// stops of Tab, and the focus starts where Tab goes on from.
void focusFirstControl(QWidget *view)
{
    // The focus chain is a ring that runs through the whole window, so the walk stops when it is
    // back at the view, and widgets outside the view are passed over. Hidden widgets are skipped
    // too: the view must be on screen before this is called, or nothing gets the focus.
    for (QWidget *w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain()) {
        if (view->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Compares text only, so links must be resolved in both paths beforehand. The folder counts as
// inside itself, and an empty folder holds nothing.
bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(folder);
    // The added slash keeps a neighbour out: /data/pics2 starts with /data/pics but not with
    // /data/pics/. The root already ends in a slash, and a second one would match no path.
    return path == clean || path.startsWith(clean == QLatin1String("/") ? clean : clean + QLatin1Char('/'));
}

// The folder's path with its links resolved, from its bytes (QFileInfo would
// miss a folder whose name is not UTF-8); empty when it is no folder.
QString realFolderPath(const QString &path)
{
    const QByteArray bytes = platform::bytesOfPath(path);
    struct stat st = {};
    // stat follows links, so a link to a folder passes as a folder, while a dangling one fails
    // here.
    if (path.isEmpty() || ::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QString();
    // With a null buffer realpath allocates the result itself; it belongs to this function and is
    // freed once it has been converted.
    char *real = ::realpath(bytes.constData(), nullptr);
    if (!real)
        return QString();
    const QString resolved = platform::pathFromBytes(real);
    std::free(real);
    return resolved;
}

// Calls back when the watched widget changes size.
class ResizeFollower : public QObject
{
public:
    // The watched widget is the parent and deletes the follower with itself, so a caller can
    // create one and drop the pointer.
    ResizeFollower(QWidget *watched, std::function<void()> resized) : QObject(watched), m_resized(std::move(resized))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        // Returning false lets the widget handle its own resize as usual.
        return false;
    }

private:
    std::function<void()> m_resized;
};

// Escape and the window's close (its title bar's button, Alt+F4) cancel in
// the choice view and close the final view; during the work the sheet
// stays until its Stop button; Enter presses the default button.
class SheetKeys : public QObject
{
public:
    // Installed on the dialog itself: an Escape press gets here when the focused child leaves it
    // unhandled and it climbs to the window. The sheet's number for the shown view then decides
    // what happens.
    explicit SheetKeys(QVRemoveCntrl *sheet, QObject *parent) : QObject(parent), m_sheet(sheet) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        // Once the sheet is closed, a Close event passes through to the dialog untouched.
        const bool close = event->type() == QEvent::Close && !m_sheet->isClosed();
        if (!escape && !close)
            return false;
        // The event is both ignored and swallowed, so QDialog does not dismiss itself behind the
        // sheet's back. The window goes away through closeSesssion, which also posts the notices;
        // in view 1 nothing happens at all.
        event->ignore();
        if (m_sheet->shownView() == 0)
            m_sheet->cancelAction();
        else if (m_sheet->shownView() == 2)
            m_sheet->closeAction();
        return true;
    }

private:
    QVRemoveCntrl *m_sheet;
};

} // namespace

void registerRemoveSheet()
{
    // As a shared_ptr<void> the sheet still keeps its own deleter, so the starter can hold and
    // release it without knowing its type.
    QVRemoveStarter::registerRemovalStarter([](const QVRemovalRequest &request) -> std::shared_ptr<void> {
        return QVRemoveCntrl::initWithDictionary(request);
    });
}

void QVRemoveCntrl::setFrameIntervalForTesting(int milliseconds)
{
    g_frameIntervalMs = milliseconds;
}

void QVRemoveCntrl::setEnginePreparationForTesting(EnginePreparation preparation)
{
    g_enginePreparation = std::move(preparation);
}

// open() returns at once and the dialog does not own the sheet, so the caller has to hold the
// returned pointer. The focus is set after open() because focusFirstControl passes over widgets
// that are not visible yet.
std::shared_ptr<QVRemoveCntrl> QVRemoveCntrl::initWithDictionary(const QVRemovalRequest &request)
{
    auto sheet = std::make_shared<QVRemoveCntrl>(request);
    sheet->m_window->open();
    if (sheet->m_trashView)
        focusFirstControl(sheet->m_trashView);
    return sheet;
}

QVRemoveCntrl::QVRemoveCntrl(const QVRemovalRequest &request) : QVRemoveSession(request, QVRemoveChoices{})
{
    // Only the addresses are kept, as identities for the notifications. They stay usable as such
    // after the objects have gone, but must not be dereferenced.
    m_sourceIdentity = request.sourceItem.lock().get();
    m_resultIdentity = request.resultCntrl.lock().get();
    // A hard link shows the kept copy's content at the old place: offered only
    // for groups matched by their content, and only with a kept copy.
    bool byContent = false;
    if (const auto source = request.sourceItem.lock()) {
        const QVariantMap criteria = source->criteria();
        // A missing kIsContent counts as false and a missing kIsCompareContent as true: criteria
        // with kIsContent alone qualify, and those that turn the comparison off do not. A source
        // that no longer exists leaves byContent false.
        byContent = criteria.value(QString(criteriakeys::kIsContent)).toBool()
                    && criteria.value(QString(criteriakeys::kIsCompareContent), true).toBool();
    }
    // Has to be set before buildWindow and updateSummary, which both read it: the first for the
    // visibility of the check boxes, the second for the extra line in the summaries.
    m_hardLinksOffered = !request.isOnlyPhotos && !request.mastersAlias.empty() && byContent;
    buildWindow();
    updateSummary();
    enableStartBtn();
}

QVRemoveCntrl::~QVRemoveCntrl()
{
    // The last hold may be the engine's, on the removal queue: the widgets
    // and the link are let go on the GUI thread, never from inside their own
    // signals (deleteLater).
    const QPointer<QDialog> window = m_window;
    const QPointer<platform::DisplayLink> link = m_link;
    // Captures guarded copies and not the sheet, which may be gone when a queued call runs. A
    // dialog that its parent window has deleted in the meantime reads as null and is skipped.
    const auto release = [window, link] {
        if (link) {
            link->stop();
            link->deleteLater();
        }
        if (window) {
            window->hide();
            window->deleteLater();
        }
    };
    if (platform::isMainThread())
        release();
    else
        platform::runOnMain(release);
}

// Needs a shared_ptr that already owns the sheet. In the constructor or the destructor
// shared_from_this would throw.
std::shared_ptr<QVRemoveCntrl> QVRemoveCntrl::self()
{
    return std::static_pointer_cast<QVRemoveCntrl>(shared_from_this());
}

QString QVRemoveCntrl::sizeString(quint64 bytes) const
{
    return QVNumberUtilities::sharedControl()->sizeToFormatString(bytes, 4, true);
}

// ---- The window ------------------------------------------------------------------------------

void QVRemoveCntrl::buildWindow()
{
    const QVRemovalRequest &req = request();
    // A parent window, when there is one, owns the dialog and can delete it before the sheet goes.
    // That is why the destructor and closeSesssion test the pointer first.
    m_window = new QDialog(req.parentWindow);
    m_window->setWindowModality(Qt::WindowModal);
    m_window->setWindowTitle(QObject::tr("Remove Duplicates"));
    m_window->setAccessibleName(m_window->windowTitle());
    m_window->installEventFilter(new SheetKeys(this, m_window));
    auto *outer = new QVBoxLayout(m_window);
    m_stack = new QStackedWidget(m_window);
    outer->addWidget(m_stack);

    // Choice view: the trash view and the move view slide in a clipped area.
    m_firstView = new QWidget(m_stack);
    auto *firstLayout = new QVBoxLayout(m_firstView);
    // This area has no layout, since its two children overlap and slide. It therefore reports no
    // size of its own: fitToContent gives it a minimum, and placeSlideViews sets the children's
    // geometry.
    m_slideArea = new QWidget(m_firstView);
    firstLayout->addWidget(m_slideArea, 1);

    m_trashView = new QWidget(m_slideArea);
    auto *trash = new QVBoxLayout(m_trashView);
    m_moveTrashViewTitleFld = plainLabel(m_trashView);
    m_moveTrashViewTitleFld->setText(req.isOnlyPhotos ? text("mark_images_trash") : text("remove_trash_title"));
    QFont bold = m_moveTrashViewTitleFld->font();
    bold.setBold(true);
    m_moveTrashViewTitleFld->setFont(bold);
    trash->addWidget(m_moveTrashViewTitleFld);
    m_trashSummaryFld = plainLabel(m_trashView);
    trash->addWidget(m_trashSummaryFld);
    auto *trashLinks = new QHBoxLayout();
    m_hardLinksCheck = new QCheckBox(text("remove_hard_links_check"), m_trashView);
    trashLinks->addWidget(m_hardLinksCheck);
    // The tag is also the key of the help text in the RemovingInfo table; the move view's button
    // uses 2.
    trashLinks->addWidget(helpButton(m_trashView, this, 1));
    trashLinks->addStretch(1);
    trash->addLayout(trashLinks);
    trash->addStretch(1);
    auto *toMove = new QPushButton(text("remove_switch_to_move"), m_trashView);
    QObject::connect(toMove, &QPushButton::clicked, toMove, [this] { replaceViewAction(1); });
    trash->addWidget(toMove, 0, Qt::AlignLeft);

    m_moveView = new QWidget(m_slideArea);
    auto *move = new QVBoxLayout(m_moveView);
    m_moveViewTitleFld = plainLabel(m_moveView);
    m_moveViewTitleFld->setText(req.isOnlyPhotos ? text("mark_images") : text("remove_move_title"));
    m_moveViewTitleFld->setFont(bold);
    move->addWidget(m_moveViewTitleFld);
    m_moveSummaryFld = plainLabel(m_moveView);
    move->addWidget(m_moveSummaryFld);
    auto *folderRow = new QHBoxLayout();
    m_pathFld = plainLabel(m_moveView, false);
    m_pathFld->setText(text("remove_no_folder"));
    m_pathFld->setAccessibleName(QObject::tr("Destination folder"));
    folderRow->addWidget(m_pathFld, 1);
    auto *choose = new QPushButton(text("remove_choose_folder"), m_moveView);
    QObject::connect(choose, &QPushButton::clicked, choose, [this] { chooseAction(); });
    folderRow->addWidget(choose);
    move->addLayout(folderRow);
    m_renameCheck = new QCheckBox(text("remove_rename_check"), m_moveView);
    m_createFolderCheck = new QCheckBox(text("remove_create_folders_check"), m_moveView);
    auto *moveLinks = new QHBoxLayout();
    m_hardLinksCheck2 = new QCheckBox(text("remove_hard_links_check"), m_moveView);
    moveLinks->addWidget(m_hardLinksCheck2);
    moveLinks->addWidget(helpButton(m_moveView, this, 2));
    moveLinks->addStretch(1);
    move->addWidget(m_renameCheck);
    move->addWidget(m_createFolderCheck);
    move->addLayout(moveLinks);
    // A request for photos alone needs no destination, and canStart lets it pass without one, so
    // the folder controls are hidden. The hidden boxes can't be ticked by the user, though
    // startAction still reads them into the choices.
    if (req.isOnlyPhotos) {
        for (QWidget *hidden : std::initializer_list<QWidget *>{m_pathFld, choose, m_renameCheck, m_createFolderCheck})
            hidden->hide();
        auto *photosNote = plainLabel(m_moveView);
        photosNote->setText(
            platform::fillPlaceholders(platform::localizedString(QStringLiteral("3"), QStringLiteral("RemovingInfo")),
                                       {text("delete_photos_keyword"), text("move_photos_keyword")}));
        move->addWidget(photosNote);
    }
    move->addStretch(1);
    auto *toTrash = new QPushButton(text("remove_switch_to_trash"), m_moveView);
    QObject::connect(toTrash, &QPushButton::clicked, toTrash, [this] { replaceViewAction(0); });
    move->addWidget(toTrash, 0, Qt::AlignLeft);
    // The style's boxes all but vanish on a dark palette.
    for (QCheckBox *box : {m_hardLinksCheck, m_hardLinksCheck2, m_renameCheck, m_createFolderCheck})
        QVCheckBoxPainter::useFor(box);
    // Each view has its own box, and the two are not kept in step. A tick changes only the summary
    // of its own view, and startAction reads the box of the view in use.
    for (QCheckBox *links : {m_hardLinksCheck, m_hardLinksCheck2}) {
        links->setVisible(m_hardLinksOffered);
        QObject::connect(links, &QCheckBox::toggled, links, [this] { updateSummary(); });
    }

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancelBtn = new QPushButton(text("cancel_button"), m_firstView);
    m_startBtn = new QPushButton(text("remove_start_button"), m_firstView);
    m_startBtn->setDefault(true);
    m_startBtn->setAutoDefault(true);
    QObject::connect(m_cancelBtn, &QPushButton::clicked, m_cancelBtn, [this] { cancelAction(); });
    QObject::connect(m_startBtn, &QPushButton::clicked, m_startBtn, [this] { startAction(); });
    buttons->addWidget(m_cancelBtn);
    buttons->addWidget(m_startBtn);
    firstLayout->addLayout(buttons);
    m_stack->addWidget(m_firstView);

    // Progress view.
    m_progressView = new QVGradientBackView(m_stack);
    auto *progress = new QVBoxLayout(m_progressView);
    progress->setContentsMargins(24, 48, 24, 16);
    m_progressInfoFld = plainLabel(m_progressView);
    m_spinning = new QVLinearProgressIndicatorView(m_progressView);
    m_spinning->setMinimumHeight(12);
    m_spinning->setAccessibleName(QObject::tr("Progress"));
    m_countFld = plainLabel(m_progressView, false);
    m_sizeFld = plainLabel(m_progressView, false);
    m_stopBtn = new QPushButton(text("stop_btn"), m_progressView);
    QObject::connect(m_stopBtn, &QPushButton::clicked, m_stopBtn, [this] { stopAction(); });
    progress->addWidget(m_progressInfoFld);
    progress->addWidget(m_spinning);
    auto *counts = new QHBoxLayout();
    counts->addWidget(m_countFld);
    counts->addStretch(1);
    counts->addWidget(m_sizeFld);
    progress->addLayout(counts);
    progress->addStretch(1);
    progress->addWidget(m_stopBtn, 0, Qt::AlignRight);
    m_stack->addWidget(m_progressView);

    // Final view.
    m_finalView = new QVGradientBackView(m_stack);
    auto *final = new QVBoxLayout(m_finalView);
    final->setContentsMargins(24, 48, 24, 16);
    m_finalFld = plainLabel(m_finalView);
    m_finalPhotosInfoView = plainLabel(m_finalView);
    m_finalPhotosInfoView->setText(text("remove_final_photos_note"));
    // finishRemove shows this note again when the request is for photos only.
    m_finalPhotosInfoView->setVisible(false);
    m_closeBtn = new QPushButton(text("close_button"), m_finalView);
    QObject::connect(m_closeBtn, &QPushButton::clicked, m_closeBtn, [this] { closeAction(); });
    final->addWidget(m_finalFld);
    final->addWidget(m_finalPhotosInfoView);
    final->addStretch(1);
    final->addWidget(m_closeBtn, 0, Qt::AlignRight);
    m_stack->addWidget(m_finalView);

    // The width is what matters here. The height follows from fitToContent, which first runs when
    // the constructor calls updateSummary.
    m_window->resize(kWindowWidth, 0);
    // Applies the style before the window is first shown, because fitToContent measures the
    // widgets earlier than that.
    m_window->ensurePolished();
    m_stack->setCurrentWidget(m_firstView);
    m_moveView->hide();
    // The two views are placed by hand (they slide): they fill the area
    // whatever size the window takes.
    new ResizeFollower(m_slideArea, [this] { placeSlideViews(); });
}

void QVRemoveCntrl::fitToContent()
{
    // One width for both views, where neither clips a line, so a slide keeps it.
    int width = kSlideAreaMinimumWidth;
    for (QWidget *view : {m_trashView, m_moveView})
        width = std::max(width, view->layout()->totalMinimumSize().width());
    // Wrapped labels grow taller as they get narrower, so the height is asked for at the width
    // both views share. The plain minimum height serves only a layout that does not depend on its
    // width.
    const auto heightOf = [width](QWidget *view) {
        QLayout *layout = view->layout();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalMinimumSize().height();
    };
    // The height is the shown view's own: a fixed one, made for the taller
    // move view, left a band of nothing under the trash view's few lines.
    // While they slide, the area holds both.
    QWidget *shown = m_startTag == kMoveTag ? m_moveView : m_trashView;
    QWidget *other = shown == m_moveView ? m_trashView : m_moveView;
    // With 120 pixels needed by the shown view and 200 by the other, the area is 200 high during a
    // slide and 120 again after it.
    const int height = m_sliding ? std::max(heightOf(shown), heightOf(other)) : heightOf(shown);
    m_slideArea->setMinimumSize(width, height);
    // The least sizes climb to the window now, not at the next turn of the loop.
    for (QWidget *level : {m_firstView, static_cast<QWidget *>(m_stack), static_cast<QWidget *>(m_window.data())})
        level->layout()->activate();
    const QSize least = m_window->layout()->totalMinimumSize();
    // The width only grows: a window the user has widened keeps its width. The height is set to
    // the least that fits, so it can shrink again after the taller view has been left.
    m_window->resize(std::max({kWindowWidth, least.width(), m_window->width()}), least.height());
    // Called directly as well, because a widget whose size stays the same gets no resize event
    // although the shown view may have changed.
    placeSlideViews();
}

void QVRemoveCntrl::placeSlideViews()
{
    const QSize size = m_slideArea->size();
    if (m_sliding) {
        // The animations move them; only their size follows the area.
        m_trashView->resize(size);
        m_moveView->resize(size);
        return;
    }
    QWidget *shown = m_startTag == kMoveTag ? m_moveView : m_trashView;
    QWidget *parked = shown == m_moveView ? m_trashView : m_moveView;
    shown->setGeometry(0, 0, size.width(), size.height());
    // The trash view has its place on the left and the move view on the right. In an area 400
    // wide, the trash view is parked at x = -400 and the move view at x = 400. replaceViewAction
    // slides between the same positions, so the two must change together.
    parked->setGeometry(shown == m_moveView ? -size.width() : size.width(), 0, size.width(), size.height());
}

// 0 is the choice view, 1 the progress view and 2 the final view; SheetKeys acts on these numbers.
// A missing stack also gives 0.
int QVRemoveCntrl::shownView() const
{
    if (!m_stack)
        return 0;
    if (m_stack->currentWidget() == m_progressView)
        return 1;
    return m_stack->currentWidget() == m_finalView ? 2 : 0;
}

QString QVRemoveCntrl::summaryText() const
{
    // As read: without the joiners that keep a path whole.
    return (m_startTag == kTrashTag ? m_trashSummaryFld : m_moveSummaryFld)->text().remove(kWordJoiner);
}

QString QVRemoveCntrl::titleText() const
{
    return (m_startTag == kTrashTag ? m_moveTrashViewTitleFld : m_moveViewTitleFld)->text();
}

QString QVRemoveCntrl::progressInfoText() const
{
    return m_progressInfoFld->text();
}
QString QVRemoveCntrl::countText() const
{
    return m_countFld->text();
}
QString QVRemoveCntrl::sizeText() const
{
    return m_sizeFld->text();
}
QString QVRemoveCntrl::finalText() const
{
    return m_finalFld->text();
}

void QVRemoveCntrl::updateSummary()
{
    const QVRemovalRequest &req = request();
    const quint64 count = req.itemsToRemove.size();
    const QString plural = count == 1 ? QStringLiteral("_sing") : QStringLiteral("_plur");
    const QString countText = number(count);
    const QString size = sizeString(req.size);
    // No items have a text of their own, so the plural keys below are used for two items and more.
    // Both labels are written on every path, which keeps the hidden view's summary right for the
    // moment it slides in.
    if (count == 0) {
        m_trashSummaryFld->setText(text("remove_summary_nothing"));
        m_moveSummaryFld->setText(text("remove_summary_nothing"));
        fitToContent();
        return;
    }
    // The line break puts the sentence about hard links on a line of its own under the counts.
    const QString links = QStringLiteral("\n") + text("remove_summary_hard_links");
    QString trash = platform::fillPlaceholders(
        platform::localizedString(QStringLiteral("remove_summary_trash") + plural), {countText, size});
    if (m_hardLinksOffered && m_hardLinksCheck->isChecked())
        trash += links;
    m_trashSummaryFld->setText(trash);
    // A wrapped line breaks a path at its slashes, never at a hyphen of a
    // folder's name ("my-" at a line's end read as a folder of its own).
    const QString folder = m_urlToMove.isEmpty()
                               ? text("remove_no_folder")
                               : platform::displayedPath(m_urlToMove.toLocalFile())
                                     .replace(QLatin1Char('-'), QString(QLatin1Char('-')) + kWordJoiner);
    QString move = platform::fillPlaceholders(platform::localizedString(QStringLiteral("remove_summary_move") + plural),
                                              {countText, size, folder});
    if (m_hardLinksOffered && m_hardLinksCheck2->isChecked())
        move += links;
    m_moveSummaryFld->setText(move);
    // A longer path or the extra line can change the number of wrapped lines, so the sizes are
    // worked out anew after each change of text.
    fitToContent();
}

// Allows one removal for each sheet: startAction sets m_started, and nothing in this file clears
// it.
bool QVRemoveCntrl::canStart() const
{
    if (request().itemsToRemove.empty() || m_started)
        return false;
    // Only a move of something other than photos needs a folder; the trash and photo requests can
    // start without one.
    return m_startTag == kTrashTag || !m_urlToMove.isEmpty() || request().isOnlyPhotos;
}

void QVRemoveCntrl::enableStartBtn()
{
    m_startBtn->setEnabled(canStart());
}

void QVRemoveCntrl::replaceViewAction(int tag)
{
    const bool toMove = tag == 1;
    // Changed before the slide begins, so that fitToContent, canStart and the summary getters
    // already work for the incoming view.
    m_startTag = toMove ? kMoveTag : kTrashTag;
    QWidget *in = toMove ? m_moveView : m_trashView;
    QWidget *out = toMove ? m_trashView : m_moveView;
    const int width = m_slideArea->width();
    const QPoint outEnd(toMove ? -width : width, 0);
    // The incoming view waits just outside the area, on the side it belongs to. Going to the move
    // view at width 400, it starts at x = 400 while the trash view leaves towards x = -400.
    in->setGeometry(toMove ? width : -width, 0, width, m_slideArea->height());
    in->show();
    const int duration = QVAnimationFactor::scaled(750);
    // Shared by both ways to switch, with and without animation. m_sliding has to fall before
    // fitToContent, or the area would keep the height of the taller view and the positions would
    // not be settled.
    const auto finished = [this, in, out] {
        m_sliding = false;
        out->hide();
        fitToContent(); // the window takes the height of the view now shown
        enableStartBtn();
        focusFirstControl(in);
    };
    // When the scaled duration is zero the views change places at once, without passing through
    // the sliding state.
    if (duration <= 0) {
        finished();
        return;
    }
    // Set before fitToContent, so that the area gets room for both views and placeSlideViews
    // leaves their positions to the animations.
    m_sliding = true;
    fitToContent(); // room for both while they slide
    // No start value is given, so each animation sets out from where its widget stands now. Only
    // the incoming view's animation reports its end, so the closing steps run once for a slide.
    for (auto [widget, end] : {std::pair{in, QPoint(0, 0)}, std::pair{out, outEnd}}) {
        auto *animation = new QPropertyAnimation(widget, "pos", widget);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(end);
        if (widget == in)
            QObject::connect(animation, &QPropertyAnimation::finished, in, finished);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void QVRemoveCntrl::setUrlToMove(const QUrl &url)
{
    m_urlToMove = url;
    const QString path = platform::displayedPath(url.toLocalFile());
    // Shortened in the middle for the label's present width, or for 120 pixels if the label is
    // narrower, as it can be before it is laid out. The tooltip keeps the whole path.
    m_pathFld->setText(m_pathFld->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(120, m_pathFld->width())));
    m_pathFld->setToolTip(path);
    updateSummary();
    enableStartBtn();
}

void QVRemoveCntrl::chooseAction()
{
    // The panel's answer can come after the sheet has gone, so the callback holds it weakly and
    // then does nothing.
    const std::weak_ptr<QVRemoveSession> weak = weak_from_this();
    QVInterfaceUtilities::PanelDelegate delegate;
    delegate.answer = [weak](const QVariant &code, const QVariant &returned) {
        const auto locked = std::static_pointer_cast<QVRemoveCntrl>(weak.lock());
        // Only code 1 with at least one folder changes the destination; after another answer the
        // earlier choice stays.
        if (!locked || code.toInt() != 1)
            return;
        const QVariantList urls = returned.toList();
        if (!urls.isEmpty())
            locked->setUrlToMove(urls.first().toUrl());
    };
    QVInterfaceUtilities::sharedControl()->askForDirectories(
        delegate,
        {{QString::fromLatin1(QVInterfaceUtilities::kPanelWindowKey), QVariant::fromValue<QObject *>(m_window.data())},
         {QString::fromLatin1(QVInterfaceUtilities::kPanelPromptKey), QStringLiteral("ask_move_location")},
         {QString::fromLatin1(QVInterfaceUtilities::kPanelAllowsMultipleSelectionKey), false},
         {QString::fromLatin1(QVInterfaceUtilities::kPanelIncludeSmartFolderKey), false},
         {QString::fromLatin1(QVInterfaceUtilities::kPanelCanCreateDirectoriesKey), false}});
}

void QVRemoveCntrl::showInfoAction(int tag)
{
    QString message = platform::localizedString(QString::number(tag), QStringLiteral("RemovingInfo"));
    if (tag == 3)
        message = platform::fillPlaceholders(message, {text("delete_photos_keyword"), text("move_photos_keyword")});
    QWidget *anchor = m_window;
    // A button without the property reads as tag 0 and so does not match the help tags. Both views
    // can have help buttons, but only a visible one may serve as anchor; without a match the
    // popover hangs on the window.
    for (QPushButton *button : m_window->findChildren<QPushButton *>())
        if (button->property("tag").toInt() == tag && button->isVisible())
            anchor = button;
    QVInfoPopover::sharedControl()->showPopoverWithView(anchor, anchor->rect(), message, QVInfoPopover::Edge::MinX);
}

// Returns the key of the first objection that applies, or an empty string when the folder can be
// used. Existence comes first, because the later checks work on the resolved path.
QString QVRemoveCntrl::refusalOfDestination(const QUrl &folder) const
{
    const QString real = realFolderPath(QDir::cleanPath(folder.toLocalFile()));
    if (real.isEmpty())
        return QStringLiteral("move_destination_gone");
    const auto space = platform::Volumes::shared()->space(real);
    // Making an entry in a folder takes both write and search permission. If nothing is known
    // about the volume's space, that alone is no refusal.
    if (::access(platform::bytesOfPath(real).constData(), W_OK | X_OK) != 0 || (space && space->readOnly))
        return QStringLiteral("move_destination_read_only");
    if (QVFilesUtilities::sharedControl()->isInsideATrash(real))
        return QStringLiteral("move_destination_in_trash");
    if (const auto source = request().sourceItem.lock()) {
        // Both sides are compared with their links resolved, so a link that leads into the source
        // is recognized. A source root that can't be resolved comes back empty, and isInside then
        // answers no.
        const QString root = realFolderPath(source->url().toLocalFile());
        if (isInside(real, root))
            return QStringLiteral("move_destination_in_source");
    }
    // Items on another file system are copied there: the copies need the room.
    struct stat destination = {};
    if (::stat(platform::bytesOfPath(real).constData(), &destination) == 0 && space) {
        quint64 needed = 0;
        for (const QVFoundItemPtr &item : request().itemsToRemove) {
            struct stat st = {};
            const QString from = item->url().toLocalFile();
            // A different st_dev marks an item that has to be copied. With 3 GB on another file
            // system and 2 GB on the destination's own, 3 GB are needed. An item that stat can't
            // reach adds nothing to the sum.
            if (::stat(platform::bytesOfPath(from).constData(), &st) == 0 && st.st_dev != destination.st_dev)
                needed += item->size();
        }
        // An exact fit passes. Where the volume's space is unknown, this whole check is skipped.
        if (needed > space->availableBytes)
            return QStringLiteral("move_destination_no_space");
    }
    return QString();
}

// ---- The session -----------------------------------------------------------------------------

QVRemoveChoices QVRemoveCntrl::choices() const
{
    // Holds the default values until startAction fills them in, shortly before it makes the
    // engine.
    return m_choices;
}

void QVRemoveCntrl::startAction()
{
    if (!canStart())
        return;
    const bool trash = m_startTag == kTrashTag;
    if (!trash && !request().isOnlyPhotos) {
        // Checked at the start and not when the folder is picked, since a folder can vanish or
        // fill up in between. A refusal returns before any state has changed, so the user can pick
        // another folder and start again.
        const QString refusal = refusalOfDestination(m_urlToMove);
        if (!refusal.isEmpty()) {
            QVErrorDelegate::sharedControl()->showError(refusal, QString(),
                                                        {platform::displayedPath(m_urlToMove.toLocalFile())});
            return;
        }
    }
    // From here on canStart answers false, so a second press of Start has no effect. The choices
    // are copied out of the widgets now, and the removal works with these copies.
    m_started = true;
    m_choices.isMoveToTrash = trash;
    m_choices.isCreateAlias = m_hardLinksOffered && (trash ? m_hardLinksCheck : m_hardLinksCheck2)->isChecked();
    m_choices.renameMove = m_renameCheck->isChecked();
    m_choices.createFolders = m_createFolderCheck->isChecked();
    m_choices.urlToMove = trash ? QUrl() : m_urlToMove;
    // Must be set before the link starts: updateProgressStatus takes a false isWorking for the end
    // of the work and would finish at the first frame. If succeded is false at that end,
    // finishRemove closes the sheet without a final view.
    progress().isWorking = true;
    progress().succeded = true;

    m_spinning->startIndeterminateAnimation();
    m_progressInfoFld->setText(text(trash ? "preparing_trash" : "preparing_move"));
    // The two formats are looked up once here and filled in again at every refresh.
    m_processedCountStr = text("remove_count_format");
    m_movedSizeStr = text("remove_size_format");
    m_countFld->clear();
    m_sizeFld->clear();
    m_stack->setCurrentWidget(m_progressView);
    m_progressView->backgroundLayerWithTitle(text("moving_progress"), 2);
    m_stopBtn->setFocus();

    // The link is a timer of this thread and holds the sheet weakly: the sheet
    // is let go only after a callback has returned.
    const std::weak_ptr<QVRemoveSession> weak = weak_from_this();
    m_stopFlag = false;
    m_link = new platform::DisplayLink([weak](double outputTime, bool &shouldStop) {
        const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(weak.lock());
        if (!sheet) {
            shouldStop = true;
            return;
        }
        sheet->updateProgressStatus(outputTime, shouldStop);
    });
    m_link->setInterval(g_frameIntervalMs);
    if (!m_link->start())
        qWarning("Move progress displayLink creation failed with error:%d", -1);

    // Drops the undo steps registered for the mark target. Undo managers belong to a window, so a
    // request without a parent window has none to ask.
    if (request().parentWindow && request().undoMarkTarget)
        platform::UndoManager::forWindow(request().parentWindow)->removeAllActionsWithTarget(request().undoMarkTarget);

    // Tells listeners that the work begins, before the engine does anything; closeSesssion posts
    // the matching false.
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_sourceIdentity),
                                                       RemovingProcessDidChangeStatus{true});
    m_remove = QVRemove::initWithController(self());
    // The preparation has its place between these two calls: the engine must exist, but must not
    // have started.
    if (g_enginePreparation)
        g_enginePreparation(*m_remove);
    m_remove->startMoving();
}

void QVRemoveCntrl::updateProgressStatus(double outputTime, bool &shouldStop)
{
    // A frame that still arrives after the end stops here, so the final steps are not run twice.
    if (m_stopFlag) {
        shouldStop = true;
        return;
    }
    const std::shared_ptr<QVRemoveCntrl> keep = self(); // the end may let the sheet go
    QVRemoveProgress &state = progress();
    if (state.isWorking) {
        // Frames may come more often than the labels need to change. Fresh texts are written once
        // kRefreshInterval has passed since the last ones; the end of the work is still noticed at
        // each frame.
        if (outputTime - m_updatedTime >= kRefreshInterval) {
            m_updatedTime = outputTime;
            updateProgressInfo();
        }
        return;
    }
    if (state.succeded) {
        // Refreshes without regard to the interval, so the labels show the final counts and not
        // those of the last regular refresh.
        updateProgressInfo();
        const std::shared_ptr<QVRemove> remover = m_remove;
        const std::vector<QVFoundItemPtr> removed = remover ? remover->removedArray() : std::vector<QVFoundItemPtr>();
        if (!m_itemsDidRemoveAlreadySent && !removed.empty()) {
            if (request().isiTunesSearch)
                m_progressInfoFld->setText(
                    platform::fillPlaceholders(text("sending_spple_event"), {QStringLiteral("com.apple.iTunes")}));
            // Set before the post, so a listener that leads back here can't make the same items go
            // out twice.
            m_itemsDidRemoveAlreadySent = true;
            platform::NotificationCenter::defaultCenter().post(
                platform::NotificationObject(m_resultIdentity),
                QVRemovalRequest::ItemsDidRemove{removed, m_choices.isMoveToTrash});
        }
    }
    // Both flags are set before finishRemove, so a frame that arrives while it runs turns back at
    // the top.
    m_stopFlag = true;
    shouldStop = true;
    finishRemove();
}

void QVRemoveCntrl::updateProgressInfo()
{
    QVRemoveProgress &state = progress();
    const quint64 managed = state.totToManage;
    // While totToManage is zero, the bar follows the check: 40 of 200 checked shows 20 percent.
    // When totToManage becomes 50 with 10 managed, the labels change to 10 and 50, and the bar
    // again stands at 20 percent.
    const quint64 total = managed ? managed : quint64(state.totToCheck);
    const quint64 done = managed ? quint64(state.managedCount) : quint64(state.checkedCount);
    // An indeterminate bar has no percentage to set. A total of zero gives 0 and avoids a division
    // by zero.
    if (!m_spinning->isInderminate())
        m_spinning->updateProgress(total ? double(done) / double(total) * 100 : 0);
    m_countFld->setText(platform::fillPlaceholders(m_processedCountStr, {number(done), number(total)}));
    m_sizeFld->setText(
        platform::fillPlaceholders(m_movedSizeStr, {sizeString(state.removedSize), sizeString(request().size)}));
    ++m_refreshCount;
}

void QVRemoveCntrl::showErrorSummary()
{
    // One alert with every count, not one alert per kind of failure.
    const std::shared_ptr<QVRemove> remover = m_remove;
    if (!remover)
        return;
    QStringList lines;
    for (const QVRemove::SummaryLine &line : remover->summaryLines()) {
        // Kinds of failure that did not occur are left out. If no line remains there is no alert,
        // even when fewer items were removed than asked for.
        if (line.count == 0)
            continue;
        const QString key = QString::fromLatin1(line.count == 1 ? line.singularKey : line.pluralKey);
        lines << platform::fillPlaceholders(platform::localizedString(key, QStringLiteral("Errors")),
                                            {number(line.count)});
    }
    if (lines.isEmpty())
        return;
    const quint64 removed = remover->removedArray().size();
    const quint64 asked = request().itemsToRemove.size();
    platform::AlertRequest alert = QVErrorDelegate::sharedControl()->alertPanel();
    // The counts are unsigned, so the smaller one is subtracted: 5 asked and 7 removed gives 0 and
    // not a huge number. 5 asked and 3 removed gives 2.
    const quint64 notRemoved = asked - std::min(asked, removed);
    alert.title =
        platform::fillPlaceholders(text(summaryTitleKey(removed, notRemoved)), {number(removed), number(notRemoved)});
    alert.informativeText = lines.join(QLatin1Char('\n'));
    alert.window = m_window;
    platform::presentAlert(alert);
}

void QVRemoveCntrl::finishRemove()
{
    // Comes before the early returns, so a run that failed or removed nothing still reports its
    // errors.
    showErrorSummary();
    m_spinning->stopAnimation();
    // An unsuccessful end closes the sheet with neither a desktop notification nor a final view.
    if (!progress().succeded) {
        closeSesssion();
        return;
    }
    const std::shared_ptr<QVRemove> remover = m_remove;
    const std::vector<QVFoundItemPtr> removed = remover ? remover->removedArray() : std::vector<QVFoundItemPtr>();
    // The count of what really left its place, never of what was handled.
    const QString action = text(m_choices.isMoveToTrash ? "trashing_action" : "moving_action");
    UserNotifier::shared()->deliverNotification(
        QGuiApplication::applicationDisplayName(),
        platform::fillPlaceholders(text(removed.size() == 1 ? "moving_terminated_sing" : "moving_terminated"),
                                   {number(removed.size()), action}));
    // Nothing left its place, so there is no result to show and the sheet closes itself. The weak
    // pointer covers the case that the sheet is released before the call runs.
    if (removed.empty()) {
        const std::weak_ptr<QVRemoveSession> weak = weak_from_this();
        platform::runOnMain([weak] {
            if (const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(weak.lock()))
                sheet->closeSesssion();
        });
        return;
    }
    m_finalFld->setText(
        platform::fillPlaceholders(text(m_choices.isMoveToTrash ? "final_trashing_string" : "final_moving_string"),
                                   {sizeString(progress().removedSize)}));
    m_finalPhotosInfoView->setVisible(request().isOnlyPhotos);
    m_stack->setCurrentWidget(m_finalView);
    m_finalView->backgroundLayerWithTitle(text("successful"), 2);
    // The default button was Start, in the choice view; Close takes over so that Enter closes the
    // final view.
    m_closeBtn->setDefault(true);
    m_closeBtn->setFocus();
}

// During the work this only asks for a stop and blocks a second press. The sheet stays open until
// a frame finds isWorking false and finishes. If no work is going on, it closes right away.
void QVRemoveCntrl::stopAction()
{
    stop();
    m_stopBtn->setEnabled(false);
    if (!m_started || !progress().isWorking)
        closeSesssion();
}

void QVRemoveCntrl::closeAction()
{
    closeSesssion();
}

void QVRemoveCntrl::cancelAction()
{
    if (m_started && progress().isWorking)
        return; // Stop ends a running removal
    closeSesssion();
}

void QVRemoveCntrl::closeSesssion()
{
    if (m_closed)
        return;
    // Set before the notices go out: a listener that calls back into this method returns at once,
    // and nothing is posted twice.
    m_closed = true;
    // A listener may let go of the sheet when it hears of the end; this hold keeps the members
    // valid until the method returns.
    const std::shared_ptr<QVRemoveCntrl> keep = self();
    if (m_link)
        m_link->stop();
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // Also posted when the sheet is cancelled before a start, so a listener can receive false
    // without an earlier true.
    center.post(platform::NotificationObject(m_sourceIdentity), RemovingProcessDidChangeStatus{false});
    center.post(platform::NotificationObject(m_resultIdentity), QVRemovalRequest::RemoveDidEnd{});
    // The window is only hidden here; the destructor arranges its deletion.
    if (m_window)
        m_window->hide();
}

// ---- The engine's controls --------------------------------------------------------------------

void QVRemoveCntrl::setProgressIndeterminate(bool indeterminate, bool waitUntilDone)
{
    // The sheet is looked up when the call runs, not when it is requested, so one that has gone by
    // then is simply skipped.
    const std::weak_ptr<QVRemoveSession> weak = weak_from_this();
    const auto apply = [weak, indeterminate] {
        const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(weak.lock());
        if (!sheet)
            return;
        if (indeterminate)
            sheet->m_spinning->startIndeterminateAnimation();
        else
            sheet->m_spinning->startDeterminateAnimation();
    };
    // With waitUntilDone the caller is held until the bar has changed. The main thread must not be
    // waiting for that caller at the same time, or neither would go on.
    if (waitUntilDone)
        platform::runOnMainAndWait(apply);
    else
        platform::runOnMain(apply);
}

void QVRemoveCntrl::setProgressInfo(const QString &info)
{
    const std::weak_ptr<QVRemoveSession> weak = weak_from_this();
    // The text is copied into the call, so the caller's string need not outlive this method.
    platform::runOnMain([weak, info] {
        if (const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(weak.lock()))
            sheet->m_progressInfoFld->setText(info);
    });
}

void QVRemoveCntrl::setStopButtonEnabled(bool enabled)
{
    const std::weak_ptr<QVRemoveSession> weak = weak_from_this();
    platform::runOnMain([weak, enabled] {
        // wasStopped is read when the call runs on the main thread. If the user presses Stop
        // between the request and that moment, the button stays disabled.
        if (const auto sheet = std::static_pointer_cast<QVRemoveCntrl>(weak.lock()))
            sheet->m_stopBtn->setEnabled(enabled && !sheet->wasStopped());
    });
}
