/*
 * Builds and fills one preview card: the quick look on top, a table of facts for images and songs,
 * and the indented folder list below. setRepresentedObject takes an item, sets which parts are
 * visible, fills facts and rows, and ends in updateObjectsGeometry, which applies the rectangles
 * that layoutFor computes from the card's size. A new frame of the card repeats that last step.
 * Row numbers tie the folder cells, their menu and its actions to m_oldStylePath.
 */
#include "results/preview/QVPreview.h"

#include "library/QVOpenGuard.h"
#include "platform/PathBytes.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/workspace/Workspace.h"
#include "results/preview/QVOldStylePathTableCellView.h"
#include "results/preview/QVPreviewCardView.h"
#include "results/preview/QVQuickLookView.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QMenu>

#include <climits>
#include <cmath>

namespace {

// The names are the keys of m_factFields. fillFacts dereferences the label it finds under each
// name of its own table, so a name missing here would give it a null pointer.
const QStringList kExifNames = {"dateTaken", "dimension", "camera", "latitude", "longitude"};
const QStringList kSongNames = {"songName", "artist", "album", "time", "bitRate"};

} // namespace

// Stacks the parts downwards, each placed from the y of the one above. A 600 x 400 image on a card
// 330 wide has S = 300 and A = 400 * 300 / 600 = 200, so its preview ends up at 15, 15 with 300 x
// 200.
QVPreview::Layout QVPreview::layoutFor(int cardWidth, int cardHeight, Kind kind, QSize pixelSize)
{
    // Worked out with the origin at the lower left, as the card's design is
    // given, and flipped once at the end.
    const double B = cardWidth;
    const double H = cardHeight;
    const double S = std::max(75, cardWidth - 30);
    struct Up
    {
        double x, y, w, h;
    };
    // In a height of 500, a part with y = 285 and h = 200 gets the top 500 - 285 - 200 = 15.
    const auto flip = [](const Up &r, double height) { return QRectF(r.x, height - r.y - r.h, r.w, r.h); };
    const double pw = pixelSize.width();
    const double ph = pixelSize.height();
    Layout layout;
    Up preview{}, below{}, ql{};
    if (kind != Kind::Other) {
        // The preview's height: the square side S for a song or an image of unknown size. A
        // picture wider than S is scaled down to it, a narrower one keeps its own height, and
        // neither goes below 16.
        double A = S;
        if (kind == Kind::Image && pw > 0 && ph > 0)
            A = std::max(16.0, pw > S ? ph * S / pw : ph);
        preview = {15, H - A - 15, S, A};
        const Up separator{15, preview.y - 15, B - 30, kSeparatorHeight};
        // On a card wider than 322 the facts are 322 wide with their middle 30 points left of the
        // card's, but start no further left than 15: B = 500 gives x = 250 - 30 - 161 = 59.
        const double L = std::max(75.0, B > 322 ? 322 : B - 30);
        const double x = B > 322 ? std::max(15.0, B / 2 - 30 - L / 2) : 15;
        const double factsHeight = kind == Kind::Image ? kExifHeight : kSongHeight;
        const Up info{x, std::floor(separator.y - 8) - factsHeight, L, factsHeight};
        const Up separator2{15, info.y - 15, B - 30, kSeparatorHeight};
        // A narrow image at least 16 high has ph equal to A and fills the preview; a lower one is
        // centred in its own size, so 10 x 8 with S = 300 sits at 145, 4. A song's view stays 165
        // square on a narrow card, and the preview widget clips what sticks out.
        if (kind == Kind::Image && pw > 0 && pw < S && ph < A)
            ql = {(S - pw) / 2, (A - ph) / 2, pw, ph};
        else if (kind == Kind::Song && S <= 164)
            ql = {std::floor(S / 2) - 82.5, std::floor(S / 2) - 82.5, 165, 165};
        else
            ql = {0, 0, S, A};
        layout.horizontalSeparator = flip(separator, H);
        layout.infoView = flip(info, H);
        layout.horizontalSeparator2 = flip(separator2, H);
        below = info;
    } else {
        preview = {std::floor(B / 2) - std::floor((S + 2) / 2), H - S - 15, S, S};
        layout.horizontalSeparator = flip(Up{15, preview.y - 15, B - 30, kSeparatorHeight}, H);
        ql = {0, 0, S, S};
        below = preview;
    }
    layout.previewView = flip(preview, H);
    // The quick look is a child of the preview widget, so it is flipped within the preview's
    // height, not the card's.
    layout.qlView = flip(ql, preview.h);
    const double pathHeight = below.y - 8 - 15;
    const double pathWidth = B - 8;
    // With too little room under the lowest part the rectangle stays empty, which tells
    // updateObjectsGeometry to hide the folder list.
    if (pathHeight > 1 && pathWidth > 1)
        layout.oldStylePathView = flip(Up{1, 10, pathWidth, pathHeight}, H);
    return layout;
}

QVPreview::QVPreview(QWidget *parent) : QObject(nullptr), m_view(new QVPreviewCardView(parent))
{
    // Done before the parts are created: Qt deletes children in list order, so the controller goes
    // first and its destructor can still close m_qlView.
    setParent(m_view); // the card's widget owns its controller
    m_previewView = new QWidget(m_view);
    m_qlView = new QVQuickLookView(m_previewView);
    m_qlView->setController(this);
    m_infoView = new QWidget(m_view);
    m_exifView =
        makeFacts(kExifNames, {tr("Date taken:"), tr("Dimensions:"), tr("Camera:"), tr("Latitude:"), tr("Longitude:")},
                  kExifHeight);
    m_songView = makeFacts(kSongNames, {tr("Title:"), tr("Artist:"), tr("Album:"), tr("Duration:"), tr("Bit rate:")},
                           kSongHeight);
    m_horizontalSeparator = new QFrame(m_view);
    m_horizontalSeparator2 = new QFrame(m_view);
    for (QFrame *line : {m_horizontalSeparator, m_horizontalSeparator2}) {
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->hide();
    }
    m_oldStylePathView = new QWidget(m_view);
    m_pathTableView = new QWidget(m_oldStylePathView);
    m_pathTableView->setAccessibleName(tr("Folders"));
    for (QWidget *part : {m_infoView, m_exifView, m_songView, m_oldStylePathView})
        part->hide();
    // No layout manager holds the parts, so a new frame of the card has to place them again.
    connect(m_view, &QVPreviewCardView::frameDidChange, this, [this] {
        if (m_item)
            updateObjectsGeometry();
    });
}

QVPreview::~QVPreview()
{
    m_qlView->close();
}

// Names and titles are matched by index and must be equally long. m_infoView must exist already,
// as it becomes the parent.
QWidget *QVPreview::makeFacts(const QStringList &names, const QStringList &titles, int height)
{
    auto *facts = new QWidget(m_infoView);
    auto *form = new QFormLayout(facts);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(2);
    form->setLabelAlignment(Qt::AlignRight);
    for (int i = 0; i < names.size(); ++i) {
        auto *title = new QLabel(titles[i], facts);
        title->setTextFormat(Qt::PlainText);
        auto *value = new QLabel(facts);
        // EXIF and tag texts are outside input: never rich text.
        value->setTextFormat(Qt::PlainText);
        value->setAccessibleName(titles[i]);
        form->addRow(title, value);
        m_factFields.insert(names[i], value);
    }
    facts->resize(322, height);
    return facts;
}

QLabel *QVPreview::factField(const QString &name) const
{
    return m_factFields.value(name);
}

void QVPreview::fillFacts()
{
    using Text = QString (QVPreviewItem::*)() const;
    const std::pair<const char *, Text> texts[] = {
        {"dateTaken", &QVPreviewItem::dateTaken}, {"dimension", &QVPreviewItem::dimension},
        {"camera", &QVPreviewItem::camera},       {"latitude", &QVPreviewItem::latitude},
        {"longitude", &QVPreviewItem::longitude}, {"songName", &QVPreviewItem::songName},
        {"artist", &QVPreviewItem::artist},       {"album", &QVPreviewItem::album},
        {"time", &QVPreviewItem::time},           {"bitRate", &QVPreviewItem::bitRate}};
    // Both tables are filled whatever the kind; setRepresentedObject shows the one that applies.
    for (const auto &[name, text] : texts)
        m_factFields.value(QLatin1String(name))->setText((m_item.get()->*text)());
}

void QVPreview::setRepresentedObject(const QVPreviewItemPtr &item)
{
    // Raised for a null item too, so that a load still waiting from an earlier item cannot fill
    // the emptied view.
    const quint64 generation = ++m_generation;
    m_item = item;
    if (!item) {
        m_qlView->setPreviewItem(QUrl());
        return;
    }
    const QUrl url = item->url();
    const QPointer<QVPreview> self(this);
    // The task may run after the card is deleted or has been given another item; the weak pointer
    // and the generation catch these two cases.
    platform::runOnMain([self, generation, url] {
        if (!self || self->m_generation != generation)
            return;
        if (url.isEmpty())
            platform::sharedWorkspace()->beep(); // the file is gone
        self->m_qlView->setPreviewItem(url);
        self->m_qlView->setAutostarts(platform::standardUserDefaults().boolForKey(QStringLiteral("autostarts_preview")));
    });
    const bool facts = item->isImage() || item->isSong();
    m_qlView->show();
    m_infoView->setVisible(facts);
    m_exifView->setVisible(item->isImage());
    m_songView->setVisible(item->isSong());
    m_previewView->show();
    m_horizontalSeparator->show();
    m_horizontalSeparator2->setVisible(facts);
    fillFacts();
    m_oldStylePath = item->oldStylePath();
    reloadPathTable();
    // Comes last because the new cells took the table's width from before this layout.
    updateObjectsGeometry();
}

void QVPreview::reloadPathTable()
{
    for (QVOldStylePathTableCellView *cell : m_pathCells)
        delete cell;
    m_pathCells.clear();
    for (int row = 0; row < m_oldStylePath.size(); ++row) {
        auto *cell = new QVOldStylePathTableCellView(m_pathTableView);
        cell->setEntry(m_oldStylePath[row].toMap(), row);
        cell->setGeometry(0, row * QVOldStylePathTableCellView::kRowHeight, m_pathTableView->width(),
                          QVOldStylePathTableCellView::kRowHeight);
        // The connection ends with the cell, so the captured pointer and row are not used after a
        // reload deletes it.
        connect(cell, &QWidget::customContextMenuRequested, this, [this, cell, row](const QPoint &at) {
            if (QMenu *menu = folderMenuForRow(row))
                menu->popup(cell->mapToGlobal(at));
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        cell->show();
        m_pathCells.push_back(cell);
    }
}

void QVPreview::updateObjectsGeometry()
{
    if (!m_item)
        return;
    const Kind kind = m_item->isImage() ? Kind::Image : m_item->isSong() ? Kind::Song : Kind::Other;
    // Sizes are 64-bit; capping them at INT_MAX keeps a huge value from turning negative in the
    // conversion.
    const QSize pixels(int(std::min<quint64>(m_item->width(), INT_MAX)),
                       int(std::min<quint64>(m_item->height(), INT_MAX)));
    const Layout layout = layoutFor(m_view->width(), m_view->height(), kind, pixels);
    m_previewView->setGeometry(layout.previewView.toRect());
    m_qlView->setGeometry(layout.qlView.toRect());
    m_horizontalSeparator->setGeometry(layout.horizontalSeparator.toRect());
    if (kind != Kind::Other) {
        m_infoView->setGeometry(layout.infoView.toRect());
        QWidget *facts = kind == Kind::Image ? m_exifView : m_songView;
        if (layout.infoView.width() > 10 && layout.infoView.height() > 0)
            facts->setGeometry(0, 0, int(layout.infoView.width()), int(layout.infoView.height()));
        m_horizontalSeparator2->setGeometry(layout.horizontalSeparator2.toRect());
    }
    m_oldStylePathView->setVisible(!layout.oldStylePathView.isEmpty());
    if (!layout.oldStylePathView.isEmpty()) {
        m_oldStylePathView->setGeometry(layout.oldStylePathView.toRect());
        m_pathTableView->setGeometry(0, 0, m_oldStylePathView->width(), m_oldStylePathView->height());
        // Only the width changes; the resize makes each cell fit its name label to it.
        for (QVOldStylePathTableCellView *cell : m_pathCells)
            cell->resize(m_pathTableView->width(), QVOldStylePathTableCellView::kRowHeight);
    }
}

// The card keeps one menu at a time, so a returned menu is valid only until the next call with a
// valid row. A row out of range gives null and leaves the current menu alone.
QMenu *QVPreview::folderMenuForRow(int row)
{
    if (row < 0 || row >= m_oldStylePath.size())
        return nullptr;
    delete m_menu;
    m_menu = new QMenu(m_view);
    const QString name = m_oldStylePath[row].toMap().value(QString(QVPreviewItem::kNameCol)).toString();
    QString shown = platform::displayedPath(name);
    shown.replace(QLatin1Char('&'), QLatin1String("&&")); // a name is no mnemonic
    const std::pair<int, QString> items[] = {{kRevealTag, tr("Show \"%1\" in File Manager").arg(shown)},
                                             {kOpenTag, tr("Open \"%1\"").arg(shown)}};
    for (const auto &[tag, title] : items) {
        QAction *action = m_menu->addAction(title);
        action->setData(tag);
        // The tag is copied by an initialiser because a structured binding cannot be captured by
        // plain name before C++20.
        connect(action, &QAction::triggered, this, [this, tag = tag, row] { oldPathContextualMenuAction(tag, row); });
    }
    return m_menu;
}

void QVPreview::oldPathContextualMenuAction(int tag, int row)
{
    // The action carries just a row number, and the list may have become shorter since the menu
    // was built.
    if (row < 0 || row >= m_oldStylePath.size())
        return;
    const QUrl url = m_oldStylePath[row].toMap().value(QString(QVPreviewItem::kUrl)).toUrl();
    // An entry without a URL stops here as well, since an empty URL is not a local file.
    if (!url.isLocalFile())
        return;
    const std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace();
    if (tag == kRevealTag)
        workspace->activateFileViewerSelectingURLs({url});
    else if (tag == kOpenTag)
        QVOpenGuard::openFiles({url.toLocalFile()}); // a program is revealed, never run
}
