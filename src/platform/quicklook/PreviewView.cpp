/*
 * Shows a file in two steps: setPreviewItem() clears the view and queues the rendering, and
 * showContent() takes the result back on the main thread. m_generation ties them together: a new
 * item or a timeout raises it, and an answer carrying an older number is dropped. Text goes to the
 * child editor, while pictures and icons are drawn in paintEvent(). The renderer and timeout
 * overrides sit behind one mutex; the size formatter and icon cache have none and belong to the
 * main thread.
 */
#include "platform/quicklook/PreviewView.h"

#include "platform/PathBytes.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace platform {

namespace {

QMutex g_testingMutex;
PreviewView::Renderer g_renderer;
int g_timeoutMs = 10000;
PreviewView::SizeFormatter g_sizeFormatter;

PreviewView::Renderer renderer()
{
    QMutexLocker lock(&g_testingMutex);
    // Returns a copy, so the lock is not held while a file is rendered.
    return g_renderer ? g_renderer : PreviewView::Renderer(&PreviewRenderer::renderFile);
}

} // namespace

OperationQueue &PreviewView::previewQueue()
{
    // Never deleted, so operations still running at exit don't lose their queue to static
    // destruction.
    static OperationQueue *queue = [] {
        auto *made = new OperationQueue(QStringLiteral("preview"));
        made->setMaxConcurrentOperationCount(2);
        return made;
    }();
    return *queue;
}

void PreviewView::setRendererForTesting(Renderer renderer)
{
    QMutexLocker lock(&g_testingMutex);
    g_renderer = std::move(renderer);
}

void PreviewView::setTimeoutForTesting(int milliseconds)
{
    QMutexLocker lock(&g_testingMutex);
    // Zero or less restores the default. The value is read when an item is set, so a running timer
    // keeps its own.
    g_timeoutMs = milliseconds > 0 ? milliseconds : 10000;
}

void PreviewView::setSizeFormatter(SizeFormatter formatter)
{
    g_sizeFormatter = std::move(formatter);
}

QString PreviewView::sizeText(quint64 bytes)
{
    if (g_sizeFormatter)
        return g_sizeFormatter(bytes);
    return QLocale().formattedDataSize(qint64(bytes), 2, QLocale::DataSizeSIFormat);
}

QStringList PreviewView::facts() const
{
    // An empty size still fills its place, since paintEvent() reserves three lines.
    return {displayedPath(m_content.name), m_content.kindText,
            m_content.mimeType.isEmpty() ? QString() : sizeText(m_content.size)};
}

namespace {

PreviewView::IconProvider &fallbackIconProvider()
{
    static PreviewView::IconProvider provider;
    return provider;
}

} // namespace

void PreviewView::setFallbackIconProvider(IconProvider provider)
{
    fallbackIconProvider() = std::move(provider);
}

QPixmap PreviewView::iconForMimeType(const QString &mimeType)
{
    static QHash<QString, QPixmap> icons;
    // A pixmap is kept for the life of the process, whichever source it came from, so a fallback
    // provider has to be installed before a type's first icon is asked for.
    const auto found = icons.constFind(mimeType);
    if (found != icons.constEnd())
        return *found;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    const QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    QPixmap pixmap;
    if (!icon.isNull())
        pixmap = icon.pixmap(64, 64);
    if (pixmap.isNull() && fallbackIconProvider())
        pixmap = QPixmap::fromImage(fallbackIconProvider()(mimeType, QSize(64, 64)));
    if (pixmap.isNull())
        pixmap = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(64, 64);
    icons.insert(mimeType, pixmap);
    return pixmap;
}

PreviewView::PreviewView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textView = new QPlainTextEdit(this);
    m_textView->setReadOnly(true);
    m_textView->setAccessibleName(tr("Text preview"));
    m_textView->hide();
    layout->addWidget(m_textView);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_state != State::Loading)
            return;
        ++m_generation; // a late answer is dropped
        PreviewContent content;
        content.kind = PreviewContent::Kind::Icon;
        content.name = m_url.fileName();
        // Matched by name alone, so a stalled mount is not touched on the GUI thread.
        content.mimeType = QMimeDatabase().mimeTypeForFile(m_url.toLocalFile(), QMimeDatabase::MatchExtension).name();
        content.failure = QStringLiteral("timed out");
        showContent(std::move(content));
    });
}

PreviewView::~PreviewView() = default;

void PreviewView::close()
{
    setPreviewItem(QUrl());
}

void PreviewView::setPreviewItem(const QUrl &url)
{
    // If A gets number 1 and B number 2, A's late answer finds 2 in m_generation and is dropped.
    // An empty URL raises it too, which is how close() abandons pending work.
    const quint64 generation = ++m_generation;
    m_url = url;
    m_content = PreviewContent();
    m_textView->hide();
    m_textView->clear();
    if (url.isEmpty() || !url.isLocalFile()) {
        m_timeout->stop();
        m_state = State::Empty;
        update();
        emit contentDidChange();
        return;
    }
    m_state = State::Loading;
    update();
    emit contentDidChange();
    int timeout;
    {
        QMutexLocker lock(&g_testingMutex);
        timeout = g_timeoutMs;
    }
    m_timeout->start(timeout);
    const QString path = url.toLocalFile();
    // In device pixels: a 300 x 200 view at ratio 2 asks for 600 x 400. A view with a side under
    // 64 asks for 512 x 512 instead.
    QSize bounds = size() * devicePixelRatioF();
    if (bounds.width() < 64 || bounds.height() < 64)
        bounds = QSize(512, 512);
    const std::weak_ptr<int> alive = m_alive;
    PreviewView *self = this;
    const Renderer render = renderer();
    previewQueue().addOperation([render, path, bounds, alive, self, generation] {
        PreviewContent content = render(path, bounds);
        runOnMain([alive, self, generation, content = std::move(content)]() mutable {
            // alive is tested first because self dangles once the view is gone. Destruction and
            // this test both happen on the main thread, so the view can't vanish between test and
            // use.
            if (alive.expired() || self->m_generation != generation)
                return;
            self->showContent(std::move(content));
        });
    });
}

void PreviewView::showContent(PreviewContent content)
{
    m_timeout->stop();
    m_content = std::move(content);
    m_state = State::Shown;
    if (m_content.kind == PreviewContent::Kind::Text) {
        m_textView->setPlainText(m_content.text);
        m_textView->show();
    }
    update();
    emit contentDidChange();
}

void PreviewView::paintEvent(QPaintEvent *)
{
    if (m_state != State::Shown || m_content.kind == PreviewContent::Kind::Text)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_content.kind == PreviewContent::Kind::Image) {
        // The picture is shrunk to fit but not enlarged. A 600 x 400 result for a 300 x 200 view
        // at ratio 2 is larger than the view in logical units, so it is drawn at 300 x 200 and
        // fills the device pixels one to one.
        QSizeF shown = QSizeF(m_content.image.size()) / m_content.image.devicePixelRatio();
        if (shown.width() > width() || shown.height() > height())
            shown.scale(size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.drawImage(target, m_content.image);
        return;
    }
    // The icon with the file's facts below it.
    const QPixmap icon = iconForMimeType(m_content.mimeType);
    const QFontMetrics metrics(font());
    const int lines = 3;
    const int blockHeight = 64 + 8 + lines * metrics.height();
    // With a line height of 16 the block is 120 high: in a view of 300 it starts at 90 and the
    // text at 162. In a view too low for it, the top margin stays at 4.
    int y = std::max(4, (height() - blockHeight) / 2);
    painter.drawPixmap(QRect((width() - 64) / 2, y, 64, 64), icon);
    y += 72;
    painter.setPen(palette().color(QPalette::WindowText));
    for (const QString &line : facts()) {
        painter.drawText(QRect(4, y, width() - 8, metrics.height()), Qt::AlignHCenter | Qt::TextSingleLine,
                         metrics.elidedText(line, Qt::ElideMiddle, width() - 8));
        y += metrics.height();
    }
}

} // namespace platform
