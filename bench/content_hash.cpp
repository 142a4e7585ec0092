// Single-thread throughput of the content hash on one large file, next to
// md5sum on the same file.
//
//   ./build/bench_content_hash                         (1 GiB file)
//   VELMORA_HASH_BENCH_MIB=64 ./build/bench_content_hash   (a quick run)
//
// The file is written to a temporary folder ($TMPDIR) and read from the page
// cache: md5sum runs once first, which warms the cache and gives the digest
// every run is checked against. The goal is to stay within 10% of md5sum.
#include "library/FileMD5HashCreateWithPath.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

QString g_file;
qint64 g_size = 0;
QString g_expected;

bool writeTestFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (qint64 written = 0; written < size;) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) { // xorshift: cheap, not compressible
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        const qint64 n = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return file.flush();
}

// Runs md5sum on the file; answers its digest and the seconds it took.
QString runMd5sum(double *seconds)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("md5sum"), {g_file});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return QString();
    *seconds = timer.nsecsElapsed() / 1e9;
    return QString::fromLatin1(process.readAllStandardOutput().left(32));
}

void BM_FileMD5Hash(benchmark::State &state)
{
    const quint32 chunk = quint32(state.range(0));
    for (auto _ : state) {
        const QString hash = FileMD5HashCreateWithPath(QUrl::fromLocalFile(g_file), chunk);
        if (!g_expected.isEmpty() && hash != g_expected) {
            state.SkipWithError("digest differs from md5sum's");
            break;
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * g_size);
}
BENCHMARK(BM_FileMD5Hash)
    ->ArgName("chunk")
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(262144)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qint64 mib = 1024;
    if (const char *env = std::getenv("VELMORA_HASH_BENCH_MIB"); env && std::atoll(env) > 0)
        mib = std::atoll(env);
    g_size = mib << 20;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    g_file = dir.filePath(QStringLiteral("content.bin"));
    std::printf("writing %lld MiB to %s\n", static_cast<long long>(mib), qPrintable(g_file));
    if (!writeTestFile(g_file, g_size)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }

    double warmSeconds = 0;
    g_expected = runMd5sum(&warmSeconds); // also brings the file into the page cache
    if (g_expected.isEmpty())
        std::printf("md5sum not available; compare by hand: time md5sum %s\n", qPrintable(g_file));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!g_expected.isEmpty()) {
        double best = 1e300;
        for (int i = 0; i < 3; ++i) {
            double seconds = 0;
            if (!runMd5sum(&seconds).isEmpty())
                best = qMin(best, seconds);
        }
        std::printf("md5sum (best of 3, process start included): %.0f MB/s\n", g_size / best / 1e6);
        QElapsedTimer timer;
        double ours = 1e300;
        for (int i = 0; i < 3; ++i) {
            timer.start();
            const QString hash = FileMD5HashCreateWithPath(QUrl::fromLocalFile(g_file), kFileMD5HashChunkSize);
            ours = qMin(ours, timer.nsecsElapsed() / 1e9);
            if (hash != g_expected)
                std::printf("digest differs from md5sum's!\n");
        }
        std::printf("FileMD5HashCreateWithPath, chunk %u (best of 3): %.0f MB/s (%.1f%% of md5sum)\n",
                    kFileMD5HashChunkSize, g_size / ours / 1e6, 100.0 * best / ours);
    }
    return 0;
}
