// The watches of a source's tree alone: the walk the event stream makes at its
// start to put an inotify watch on every folder (hidden folders, packages and
// other file systems left out), without events, history or index.
//
//   bench_watch_tree [DIR [runs]]     (default 5 runs)
//
// Without DIR, a smaller deep tree is written to a temporary folder first.
// Prints the folders watched and the fastest and median wall and processor
// times. Each run uses a new inotify instance; the watch limit
// (fs.inotify.max_user_watches) must allow one watch per folder.
#include "BenchSupport.h"
#include "platform/events/DirectoryTreeWalk.h"
#include "platform/events/InotifyWatchTree.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

class Watching : public platform::DirectoryTreeWalk::Visitor
{
public:
    explicit Watching(platform::InotifyWatchTree &tree) : m_tree(tree) {}
    bool enterFolder(const std::string &path) override { return add(path, -1); }
    bool enterOpenFolder(const std::string &path, int fd) override { return add(path, fd); }
    void item(const std::string &, std::string_view, unsigned char, const struct stat *) override {}
    long watched = 0;

private:
    bool add(const std::string &path, int fd)
    {
        const auto result = m_tree.addTreeWatch(path, watched == 0, fd);
        if (result == platform::InotifyWatchTree::AddResult::Added)
            ++watched;
        return result != platform::InotifyWatchTree::AddResult::AlreadyWatched;
    }
    platform::InotifyWatchTree &m_tree;
};

double cpuSeconds()
{
    struct timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir temporary;
    const std::string root =
        platform::bytesOfPath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                       : benchsupport::makeDeepTree(temporary.path() + QStringLiteral("/tree")))
            .toStdString();
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    struct stat st = {};
    if (::stat(root.c_str(), &st) != 0) {
        std::fprintf(stderr, "cannot examine %s\n", root.c_str());
        return 1;
    }
    std::vector<double> walls, cpus;
    long watched = 0;
    for (int run = 0; run < runs; ++run) {
        platform::InotifyWatchTree tree;
        if (!tree.open()) {
            std::fprintf(stderr, "no inotify instance\n");
            return 1;
        }
        Watching visitor(tree);
        const double cpu = cpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        platform::DirectoryTreeWalk::walk(root, st.st_dev, visitor, true);
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpus.push_back(cpuSeconds() - cpu);
        watched = visitor.watched;
        tree.close(); // dropping the watches is not timed
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("watches of %s: %ld folders, wall fastest %.3f s, median %.3f s; cpu median %.3f s of %d runs\n",
                root.c_str(), watched, walls.front(), walls[walls.size() / 2], cpus[cpus.size() / 2], runs);
    return 0;
}
