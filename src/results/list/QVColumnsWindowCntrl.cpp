/*
 * Builds one dialog of check boxes, keyed by column identifier in m_columnsTags, and reuses it for
 * every request. setupWindow copies the table's current column state into the boxes and records it
 * in m_showedCheckBoxes; showWindow calls it first and then opens the dialog. doneAction compares
 * the boxes with that record and posts the differences, so it relies on the latest setupWindow.
 * Leaving the dialog without the Done button posts nothing.
 */
#include "results/list/QVColumnsWindowCntrl.h"

#include "library/interface/QVGradientBackView.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "results/QVFoundItem.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVTableHeaderCntrl.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

QVColumnsWindowCntrl *QVColumnsWindowCntrl::sharedControl()
{
    // Created at the first call and not deleted here, so the dialog is not torn down during static
    // destruction.
    static QVColumnsWindowCntrl *shared = new QVColumnsWindowCntrl;
    return shared;
}

QVColumnsWindowCntrl::QVColumnsWindowCntrl()
{
    m_window = new QDialog;
    m_window->setObjectName(QStringLiteral("ColumnsWindow"));
    m_window->setWindowTitle(platform::localizedString(QStringLiteral("columns_chooser_title")));
    m_window->setAccessibleName(m_window->windowTitle());
    auto *outer = new QVBoxLayout(m_window);
    outer->setContentsMargins(0, 0, 0, 0);
    m_backLayerView = new QVGradientBackView(m_window);
    outer->addWidget(m_backLayerView);
    auto *layout = new QVBoxLayout(m_backLayerView);
    layout->setContentsMargins(20, 16, 20, 16);
    // makeGroup parents its widgets to m_backLayerView and fills m_columnsTags, so the back view
    // has to exist by now.
    m_commonView =
        makeGroup(QStringLiteral("attributes_menu_item"),
                  {QVFoundItem::kGroupIdCol, QVFoundItem::kDateModifiedCol, QVFoundItem::kDateAddedCol,
                   QVFoundItem::kSizeCol, QVFoundItem::kKindCol, QVFoundItem::kExtensionCol, QVFoundItem::kPathCol});
    m_musicView = makeGroup(QStringLiteral("mp3_menu_item"), {QVFoundItem::kSongNameCol, QVFoundItem::kArtistCol,
                                                              QVFoundItem::kAlbumCol, QVFoundItem::kDurationCol});
    m_imagesView = makeGroup(QStringLiteral("images_menu_item"), {QVFoundItem::kDateTakenCol});
    layout->addWidget(m_commonView);
    layout->addWidget(m_musicView);
    layout->addWidget(m_imagesView);
    m_doneBtn = new QPushButton(platform::localizedString(QStringLiteral("columns_chooser_done")), m_backLayerView);
    m_doneBtn->setAccessibleName(m_doneBtn->text());
    m_doneBtn->setDefault(true);
    layout->addWidget(m_doneBtn, 0, Qt::AlignRight);
    QObject::connect(m_doneBtn, &QPushButton::clicked, m_window, [this] { doneAction(); });
}

QWidget *QVColumnsWindowCntrl::makeGroup(const QString &heading, const QStringList &identifiers)
{
    auto *group = new QWidget(m_backLayerView);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *title = new QLabel(platform::localizedString(heading), group);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    for (const QString &identifier : identifiers) {
        auto *box = new QCheckBox(platform::localizedString(identifier), group);
        box->setAccessibleName(box->text());
        layout->addWidget(box);
        // The identifier is both the key of the label's text and the key by which setupWindow and
        // doneAction find the box.
        m_columnsTags[identifier] = box;
    }
    return group;
}

QCheckBox *QVColumnsWindowCntrl::checkBox(const QString &identifier) const
{
    const auto found = m_columnsTags.find(identifier);
    return found == m_columnsTags.end() ? nullptr : found->second;
}

bool QVColumnsWindowCntrl::musicViewShown() const
{
    // isHidden() tells of an explicit hide(); isVisible() would also be false while the dialog is
    // closed, as after a bare setupWindow().
    return !m_musicView->isHidden();
}

bool QVColumnsWindowCntrl::imagesViewShown() const
{
    return !m_imagesView->isHidden();
}

void QVColumnsWindowCntrl::setupWindow(const Request &request)
{
    // Kept because a sheet returns to the caller before Done is pressed, and doneAction needs the
    // table then.
    m_userInfo = request;
    m_musicView->hide();
    m_imagesView->hide();
    m_showedCheckBoxes.clear();
    // Without a header controller the list is empty, so each box takes the continue below and
    // request.columns is not dereferenced.
    const std::vector<QString> columns = request.columns ? request.columns->tableColumns() : std::vector<QString>();
    for (const auto &[identifier, box] : m_columnsTags) {
        if (std::find(columns.begin(), columns.end(), identifier) == columns.end()) {
            // The box keeps its old check mark but gets no entry in m_showedCheckBoxes, so
            // doneAction passes over it.
            box->setEnabled(false);
            continue;
        }
        const bool shown = request.columns->isColumnShown(identifier);
        box->setChecked(shown);
        box->setEnabled(true);
        m_showedCheckBoxes[identifier] = shown;
        // One column stands for its whole group: the song name shows the music group, the date
        // taken the images group.
        if (identifier == QVFoundItem::kSongNameCol)
            m_musicView->show();
        if (identifier == QVFoundItem::kDateTakenCol)
            m_imagesView->show();
    }
    m_window->adjustSize();
}

void QVColumnsWindowCntrl::showWindow(const Request &request)
{
    setupWindow(request);
    if (request.window) {
        // A sheet: modal to its window only. Never its child, as the chooser
        // outlives every window.
        m_window->winId();
        // windowHandle() is null until the dialog has a native window, which the winId() call
        // creates.
        if (QWindow *handle = m_window->windowHandle())
            handle->setTransientParent(request.window->window()->windowHandle());
        m_window->setWindowModality(Qt::WindowModal);
        m_window->open();
    } else {
        m_window->setWindowModality(Qt::ApplicationModal);
        m_window->exec();
    }
}

void QVColumnsWindowCntrl::doneAction()
{
    resultlistkeys::ColumnsChoiceDidChange choice;
    bool changed = false;
    for (const auto &[identifier, status] : m_showedCheckBoxes) {
        const bool on = m_columnsTags.at(identifier)->isChecked();
        resultlistkeys::ColumnsChoiceDidChange::Choice *column = choice.choiceOf(identifier);
        // Only a flipped box counts, and only if choiceOf gives a place for the column. The value
        // is 0 for shown and 1 for hidden: a box opened checked and now clear has status true and
        // on false, and stores 1.
        if (on != status && column) {
            *column = on ? 0 : 1;
            changed = true;
        }
    }
    if (changed && m_userInfo.tableView)
        platform::NotificationCenter::defaultCenter().post(
            platform::NotificationObject(static_cast<const void *>(m_userInfo.tableView)), choice);
    if (m_window->isVisible())
        m_window->done(QDialog::Accepted);
}
