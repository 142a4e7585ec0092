// The GUI thread while 50 preview cards decode at once: 50 views (40
// pictures of 3,000 x 2,000 as JPEG and PNG, 10 PDFs of 20 pages) are given
// their files in one go; a timer on the GUI thread ticks every millisecond
// and the longest gap between two ticks until the last card shows is the
// stall.
//
//   ./build/bench_preview_stall
//
// Goal: the longest stall under 20 ms. Exit status 1 when it is not.
#include "../tests/platform/quicklook/PreviewFixtures.h"
#include "BenchSupport.h"

#include "platform/quicklook/PreviewView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QLinearGradient>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QImage picture(3000, 2000, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 3000, 2000);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(picture.rect(), gradient);
    }
    const QByteArray jpeg = previewtest::encoded(picture, "JPEG");
    const QByteArray png = previewtest::encoded(picture, "PNG");
    const QByteArray pdf = previewtest::pdfWithPages(20);
    std::vector<QString> paths;
    for (int i = 0; i < 50; ++i) {
        const char *ext = i % 5 == 4 ? "pdf" : (i % 2 ? "png" : "jpg");
        const QString path = folder.filePath(QStringLiteral("card%1.%2").arg(i).arg(QLatin1String(ext)));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(i % 5 == 4 ? pdf : (i % 2 ? png : jpeg));
        paths.push_back(path);
    }

    QWidget window;
    auto *grid = new QGridLayout(&window);
    std::vector<platform::PreviewView *> views;
    for (int i = 0; i < 50; ++i) {
        auto *view = new platform::PreviewView(&window);
        view->setFixedSize(160, 160);
        grid->addWidget(view, i / 10, i % 10);
        views.push_back(view);
    }
    window.show();
    app.processEvents();

    QElapsedTimer clock;
    QEventLoop loop;
    int shown = 0;
    for (auto *view : views)
        QObject::connect(view, &platform::PreviewView::contentDidChange, [&, view] {
            if (view->state() == platform::PreviewView::State::Shown && ++shown == int(views.size()))
                loop.quit();
        });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // The hand-over of all 50 counts as GUI-thread time too.
    benchsupport::Heartbeat heartbeat;
    clock.start();
    heartbeat.arm();
    for (int i = 0; i < 50; ++i)
        views[size_t(i)]->setPreviewItem(QUrl::fromLocalFile(paths[size_t(i)]));
    loop.exec();
    const double longest = heartbeat.longestMs();
    const double total = double(clock.nsecsElapsed()) / 1e6;
    int pictures = 0;
    for (auto *view : views)
        pictures += view->content().kind == platform::PreviewContent::Kind::Image;
    std::printf("cards=50 shown=%d pictures=%d all_shown_ms=%.0f longest_stall_ms=%.2f\n", shown, pictures, total,
                longest);
    return shown == 50 && longest < 20 ? 0 : 1;
}
