// The duplicate grouping of one search pass over a large index: items made from
// rows, the grouping of every row, the final sweep, and the consumer freeing
// the found-node list. Each scenario runs in a child process of its own, so
// that its peak memory (getrusage ru_maxrss) is its own.
//
//   ./build/bench_grouping                 (1,000,000 rows, every scenario)
//   ./build/bench_grouping 200000          (another row count)
//   ./build/bench_grouping 1000000 2       (only the third scenario)
//
// Rows imitate an index: about 15 files a folder, 30 % of the files copies of
// an earlier file (same name, size and hash, another folder; half of them keep
// the date), sizes log-uniform from 1 KiB to 1 MiB. "name-sorted" feeds the
// rows in ascending order of the file name, "date-sorted" in ascending date:
// the orders that turn an unbalanced tree into a chain.
//
// The goal is that of a whole search pass, of which the grouping is a part:
// at most 3 s and 600 MB for 1,000,000 rows.
#include "BenchSupport.h"
#include "library/QVSearchCriteria.h"
#include "sources/search/QVGroupingTree.h"

#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

struct Index
{
    std::vector<quint32> original; // the file each row is a copy of (itself for an original)
    std::vector<double> date;
};

Index makeIndex(quint32 rows)
{
    Index index;
    index.original.resize(rows);
    index.date.resize(rows);
    std::mt19937_64 rng(6);
    for (quint32 k = 0; k < rows; ++k) {
        const bool copy = k > 0 && rng() % 10 < 3;
        index.original[k] = copy ? index.original[rng() % k] : k;
        const bool keepsDate = copy && rng() % 2 == 0;
        index.date[k] = keepsDate ? index.date[index.original[k]] : 6e8 + double(rng() % 300000000) + 0.25;
    }
    return index;
}

quint64 sizeOf(quint32 original)
{
    const double u = double(mix(original) >> 11) / double(1ull << 53);
    return quint64(std::exp(std::log(1024.0) + u * (std::log(1048576.0) - std::log(1024.0))));
}

// The hash column as the search reads it: UTF-8 text.
QString hashOf(quint32 original)
{
    char text[40];
    const int n =
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(mix(original * 2ull)),
                      static_cast<unsigned long long>(mix(original * 2ull + 1)));
    return QString::fromUtf8(text, n);
}

enum class Order { Random, NameSorted, DateSorted };

struct Scenario
{
    const char *title;
    bool name, modified, size, content;
    Order order;
};

const Scenario kScenarios[] = {
    {"size+content, random order", false, false, true, true, Order::Random},
    {"size+content, name-sorted", false, false, true, true, Order::NameSorted},
    {"name, random order", true, false, false, false, Order::Random},
    {"name, name-sorted", true, false, false, false, Order::NameSorted},
    {"name+size+content, name-sorted", true, false, true, true, Order::NameSorted},
    {"date+size, date-sorted", false, true, true, false, Order::DateSorted},
};

void runScenario(const Scenario &scenario, quint32 rows)
{
    const Index index = makeIndex(rows);
    std::vector<quint32> order(rows);
    std::iota(order.begin(), order.end(), 0u);
    switch (scenario.order) {
    case Order::Random:
        std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
        break;
    case Order::NameSorted: // names follow the original's number, zero-padded
        std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            return index.original[a] != index.original[b] ? index.original[a] < index.original[b] : a < b;
        });
        break;
    case Order::DateSorted:
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return index.date[a] < index.date[b]; });
        break;
    }

    QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(QVariantMap());
    criteria.setIsSameName(scenario.name);
    criteria.setIsSameModified(scenario.modified);
    criteria.setIsSameSize(scenario.size);
    criteria.setIsCompareContent(scenario.content);
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteria);

    // The items as the search makes them from its rows, before the grouping:
    // the source's path plus the row's partial path.
    const QString source = QStringLiteral("/home/user/Pictures");
    Clock::time_point start = Clock::now();
    std::vector<TreeToCheck *> nodes;
    nodes.reserve(rows);
    for (quint32 k : order) {
        const quint32 o = index.original[k];
        char partial[64];
        const int n = std::snprintf(partial, sizeof partial, "/folder%05u/IMG_%07u.JPG", k / 15, o);
        QVSearchItem item;
        item.setFileID(k + 1);
        item.setPath(source + QString::fromUtf8(partial, n));
        item.setSize(sizeOf(o));
        item.setDateModified(index.date[k]);
        item.setHashValue(hashOf(o));
        nodes.push_back(QVGroupingTree::newTreeToCheck(std::move(item)));
    }
    const double itemsSeconds = secondsSince(start);
    const double itemsPeak = benchsupport::peakMB();

    start = Clock::now();
    tree.reserve(rows); // the search knows how many rows it read
    for (TreeToCheck *node : nodes)
        tree.addNode(node);
    const double groupSeconds = secondsSince(start);
    std::vector<TreeToCheck *>().swap(nodes);

    start = Clock::now();
    FoundNodeList list = tree.freeUnusedTreeNodes();
    const double sweepSeconds = secondsSince(start);
    const double groupingPeak = benchsupport::peakMB();

    start = Clock::now();
    quint64 listed = 0;
    while (std::unique_ptr<TreeToCheck> node = list.takeFirst())
        ++listed;
    const double freeSeconds = secondsSince(start);

    std::printf("%-32s rows=%u groups=%llu found=%llu | items %.3f s, grouping %.3f s, sweep %.3f s, "
                "free list %.3f s | peak RSS %.0f MB after items, %.0f MB with grouping (+%.0f MB)\n",
                scenario.title, rows, static_cast<unsigned long long>(tree.currGroupID()),
                static_cast<unsigned long long>(listed), itemsSeconds, groupSeconds, sweepSeconds, freeSeconds,
                itemsPeak, groupingPeak, groupingPeak - itemsPeak);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const quint32 rows = argc > 1 ? quint32(std::strtoul(argv[1], nullptr, 10)) : 1000000u;
    std::printf("grouping of %u rows; each scenario in its own process\n", rows);
    std::fflush(stdout);
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    int number = 0;
    for (const Scenario &scenario : kScenarios) {
        if (only >= 0 && number++ != only)
            continue;
        const pid_t child = fork();
        if (child == 0) {
            runScenario(scenario, rows);
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "scenario \"%s\" failed\n", scenario.title);
            return 1;
        }
    }
    return 0;
}
