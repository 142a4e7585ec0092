#pragma once

#include "platform/quicklook/PreviewRenderer.h"

#include <QImage>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;
class QTimer;

namespace platform {

class OperationQueue;

// The stand-in for the platform's quick preview view: shows one file by its
// type (a picture, the start of a text, else the file's icon with its name,
// kind and size). Reading and decoding run on the preview queue; the view
// takes the result on the GUI thread and drops a result for a file it no
// longer shows. A file that does not answer within the timeout (a stalled
// network mount) shows its icon. Sound and video are shown by their icon and
// facts (no media backend here); autostart is kept for the callers' sake.
//
// GUI thread only.
class PreviewView : public QWidget
{
    Q_OBJECT

public:
    enum class State { Empty, Loading, Shown };
    using Renderer = std::function<PreviewContent(const QString &path, const QSize &bounds)>;

    explicit PreviewView(QWidget *parent = nullptr);
    ~PreviewView() override;

    // The file to show (a local file URL); an empty URL: nothing.
    void setPreviewItem(const QUrl &url);
    QUrl previewItem() const { return m_url; }
    void setAutostarts(bool autostarts) { m_autostarts = autostarts; }
    bool autostarts() const { return m_autostarts; }
    // Drops the file and any work for it.
    void close();

    State state() const { return m_state; }
    // What is shown (valid in the Shown state).
    const PreviewContent &content() const { return m_content; }

    // The queue of every preview's reading and decoding (two at a time).
    static OperationQueue &previewQueue();
    // Tests: the renderer (empty: PreviewRenderer::renderFile) and the timeout in ms.
    static void setRendererForTesting(Renderer renderer);
    static void setTimeoutForTesting(int milliseconds);
    // The icon of a MIME type at 64 x 64, shared per type: the icon theme's,
    // else the fallback's (an upper layer draws one per kind of file), else
    // the style's plain file.
    static QPixmap iconForMimeType(const QString &mimeType);
    using IconProvider = std::function<QImage(const QString &mimeType, const QSize &size)>;
    static void setFallbackIconProvider(IconProvider provider);

    // How the facts write a size. The program installs its own formatter at
    // start-up, so that the preview writes sizes as every other place does;
    // without one, decimal units (1 MB = 1000 KB). Main thread.
    using SizeFormatter = std::function<QString(quint64 bytes)>;
    static void setSizeFormatter(SizeFormatter formatter);
    static QString sizeText(quint64 bytes);
    // The lines under the icon: name, kind and size (the Shown state).
    QStringList facts() const;

signals:
    // The state or the shown content changed.
    void contentDidChange();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showContent(PreviewContent content);

    QUrl m_url;
    bool m_autostarts = false;
    State m_state = State::Empty;
    PreviewContent m_content;
    quint64 m_generation = 0;
    QPlainTextEdit *m_textView = nullptr;
    QTimer *m_timeout = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace platform
