// The preview's decoding off the GUI thread: a 24-megapixel JPEG and a
// 4,000 x 3,000 PNG to card size (502 x 502), the first page of a 300-page
// PDF, and the hostile fixtures (a PNG
// header claiming 20,000 x 20,000, a truncated JPEG); the time of each and
// the peak memory of a process that decodes only that file (each runs in a
// fresh copy of this program, so the fixtures' making does not count).
//
//   ./build/bench_preview_decode
//
// Goal: under 300 ms each on one core, under 150 MB above the start.
#include "BenchSupport.h"
#include "../tests/platform/quicklook/PreviewFixtures.h"

#include "platform/quicklook/PreviewRenderer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.fillRect((i * 7919) % w, (i * 104729) % h, w / 20, h / 20, QColor::fromHsv((i * 37) % 360, 200, 200));
    return image;
}

// The high-water mark of this program's own memory (VmHWM, which, unlike
// the resource usage, starts again at exec), in MiB.
double highWaterMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// In the child: decode one file and report.
int decodeOne(const char *label, const QString &path)
{
    const double before = highWaterMB();
    const auto start = Clock::now();
    const platform::PreviewContent content = platform::PreviewRenderer::renderFile(path, QSize(502, 502));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-28s %7.1f ms  %s %dx%d  peak %.0f MB (was %.0f MB)\n", label, ms,
                content.kind == platform::PreviewContent::Kind::Image ? "picture" : "icon", content.image.width(),
                content.image.height(), highWaterMB(), before);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--decode") {
        QCoreApplication app(argc, argv);
        return decodeOne(argv[2], QString::fromLocal8Bit(argv[3]));
    }
    // Writing the PDF fixture needs fonts, hence a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto run = [&](const char *label, const QString &path) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--decode", QString::fromLatin1(label), path});
        child.waitForFinished(60000);
    };
    QTemporaryDir folder;
    const auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    };
    const QString jpeg = write("24mp.jpg", encoded(picture(6000, 4000), "JPEG", 90));
    const QString png = write("4000x3000.png", encoded(picture(4000, 3000), "PNG"));
    QByteArray liar = encoded(picture(8, 8), "PNG");
    qToBigEndian(quint32(20000), liar.data() + 16);
    qToBigEndian(quint32(20000), liar.data() + 20);
    const QString huge = write("claims-20000.png", liar);
    QFile jpegFile(jpeg);
    jpegFile.open(QIODevice::ReadOnly);
    const QString cut = write("truncated.jpg", jpegFile.read(jpegFile.size() / 2));
    run("24-megapixel JPEG", jpeg);
    run("4000 x 3000 PNG", png);
    run("page 1 of a 300-page PDF", write("300-pages.pdf", previewtest::pdfWithPages(300)));
    run("PNG claiming 20000 x 20000", huge);
    run("truncated JPEG", cut);
    return 0;
}
