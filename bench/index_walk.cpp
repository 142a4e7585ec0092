// The walk of a full index alone, without the database or the hashes: the
// folders read ahead by threads and every item handed to one visitor in walk
// order, as the index walks a source. Compare with a parallel lister that
// needs no order (fdfind -H -I -u -t f . DIR), as bench/compare-finders does.
//
//   bench_index_walk [DIR [threads] [runs]]     (default 4 threads, 7 runs)
//
// Without DIR, a smaller deep tree is written to a temporary folder first.
// Prints the items seen and the fastest and median wall times; threads 0 is
// the walk on the calling thread alone.
#include "BenchSupport.h"
#include "platform/PathBytes.h"
#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/indexer/QVIndexAdmission.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir temporary;
    const QByteArray root =
        platform::bytesOfPath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                       : benchsupport::makeDeepTree(temporary.path() + QStringLiteral("/tree")));
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    const int runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 7);
    std::vector<double> seconds;
    long long items = 0, files = 0;
    for (int run = 0; run < runs; ++run) {
        items = files = 0;
        const auto visit = [&](const QVDirectoryWalker::Item &item) {
            ++items;
            if (item.isRegularFile())
                ++files;
            if (item.isDirectory() && !QVIndexAdmission::descendsIntoFolder(item.name))
                return QVDirectoryWalker::Action::SkipDescendants;
            return QVDirectoryWalker::Action::Continue;
        };
        const auto started = std::chrono::steady_clock::now();
        QVDirectoryWalker walker;
        const QVDirectoryWalker::Result result = walker.walkAhead(
            root, visit, [](QByteArrayView name) { return QVIndexAdmission::descendsIntoFolder(name); }, threads);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!result.rootOpened) {
            std::fprintf(stderr, "cannot open %s\n", root.constData());
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("index walk of %s, %d threads: %lld items (%lld files), fastest %.3f s, median %.3f s of %d runs\n",
                root.constData(), threads, items, files, seconds.front(), seconds[seconds.size() / 2], runs);
    return 0;
}
