// Includes run downward: the top folders of src/ in the order platform <
// library < sources < results < removal < app; inside src/sources, store <
// model < search < indexer < watcher < registry < list; the files at the top
// of src/platform under all of its sub-folders; and no sub-folder of a top
// folder reaching back to itself through the others. The libraries of the
// build refuse a call upward between top folders; this also catches an
// include that no call needs yet, and the folders inside one library. The
// sources are read at test time, so a file added tomorrow is checked too.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

struct Include
{
    QString file;   // "sources/model/QVSourceItem.cpp"
    QString target; // "sources/store/QVVelmoraSQLite.h"
};

const QStringList kTopFolders{"platform", "library", "sources", "results", "removal", "app"};
const QStringList kSourcesFolders{"store", "model", "search", "indexer", "watcher", "registry", "list"};

QString sourceRoot()
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/src");
}

QList<Include> includesOfTheSources(int *fileCount)
{
    static const QRegularExpression quoted(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"),
                                           QRegularExpression::MultilineOption);
    QList<Include> includes;
    *fileCount = 0;
    QDirIterator it(sourceRoot(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++*fileCount;
        const QString name = file.fileName().mid(sourceRoot().size() + 1);
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = quoted.globalMatch(text); match.hasNext();)
            includes.append({name, match.next().captured(1)});
    }
    return includes;
}

// The folder of a path inside its top folder: "files" for
// "platform/files/Trash.h", "" for a file at the top ("platform/Log.h").
QString subFolder(const QStringList &parts)
{
    return parts.size() > 2 ? parts[1] : QString();
}

QStringList upwardIncludes(const QList<Include> &includes)
{
    QStringList found;
    // Sub-folder edges of each top folder, with the first include that makes each.
    QHash<QString, QHash<QString, QHash<QString, QString>>> edges;
    for (const Include &include : includes) {
        const QStringList from = include.file.split(QLatin1Char('/'));
        const QStringList to = include.target.split(QLatin1Char('/'));
        const qsizetype fromTop = kTopFolders.indexOf(from.first());
        const qsizetype toTop = kTopFolders.indexOf(to.first());
        if (from.size() < 2 || fromTop < 0 || to.size() < 2 || toTop < 0)
            continue; // main.cpp sits above everything; not a folder of src/
        const QString where = include.file + QStringLiteral(" includes ") + include.target;
        if (toTop > fromTop) {
            found << where + QStringLiteral(": %1 is below %2").arg(from.first(), to.first());
            continue;
        }
        if (toTop < fromTop)
            continue;
        const QString fromSub = subFolder(from);
        const QString toSub = subFolder(to);
        if (fromSub == toSub)
            continue;
        if (from.first() == QLatin1String("sources")
            && kSourcesFolders.indexOf(toSub) > kSourcesFolders.indexOf(fromSub)) {
            found << where + QStringLiteral(": sources/%1 is below sources/%2").arg(fromSub, toSub);
            continue;
        }
        if (from.first() == QLatin1String("platform") && fromSub.isEmpty()) {
            found << where + QStringLiteral(": the files at the top of platform are below its sub-folders");
            continue;
        }
        if (!fromSub.isEmpty() && !toSub.isEmpty() && !edges[from.first()][fromSub].contains(toSub))
            edges[from.first()][fromSub].insert(toSub, where);
    }
    // An edge whose end reaches back to its start closes a cycle.
    for (auto top = edges.cbegin(); top != edges.cend(); ++top) {
        const auto &graph = top.value();
        const auto reaches = [&graph](const QString &start, const QString &goal) {
            QSet<QString> seen;
            QStringList pending{start};
            while (!pending.isEmpty()) {
                const QString folder = pending.takeLast();
                if (folder == goal)
                    return true;
                if (seen.contains(folder))
                    continue;
                seen.insert(folder);
                pending << graph.value(folder).keys();
            }
            return false;
        };
        for (auto from = graph.cbegin(); from != graph.cend(); ++from) {
            for (auto to = from.value().cbegin(); to != from.value().cend(); ++to) {
                if (reaches(to.key(), from.key()))
                    found << to.value()
                                 + QStringLiteral(": %1/%2 leads back to %1/%3").arg(top.key(), to.key(), from.key());
            }
        }
    }
    found.sort();
    return found;
}

} // namespace

TEST(IncludeLayersTest, NoFileOfTheSourcesIncludesAFolderAboveItsOwn)
{
    int fileCount = 0;
    const QList<Include> includes = includesOfTheSources(&fileCount);
    ASSERT_GT(fileCount, 300) << "the sources were not found at " << qPrintable(sourceRoot());
    ASSERT_GT(includes.size(), 1000);
    const QStringList found = upwardIncludes(includes);
    EXPECT_TRUE(found.isEmpty()) << "includes that reach upward:\n" << qPrintable(found.join(QLatin1Char('\n')));
}

TEST(IncludeLayersTest, TheCheckFindsEachKindOfUpwardInclude)
{
    struct Case
    {
        const char *name;
        QList<Include> includes;
        QStringList found;
    };
    const QList<Case> cases{
        {"downward and alongside",
         {{"library/A.cpp", "platform/files/B.h"},
          {"app/shell/A.cpp", "app/shell/B.h"},
          {"sources/registry/A.cpp", "sources/model/B.h"},
          {"platform/files/A.cpp", "platform/Log.h"},
          {"main.cpp", "app/shell/A.h"},
          {"results/A.cpp", "moc_A.cpp"}},
         {}},
        {"a top folder above",
         {{"platform/files/A.cpp", "library/B.h"}, {"results/list/A.h", "app/shell/B.h"}},
         {"platform/files/A.cpp includes library/B.h: platform is below library",
          "results/list/A.h includes app/shell/B.h: results is below app"}},
        {"a sources folder above",
         {{"sources/model/A.cpp", "sources/registry/B.h"}},
         {"sources/model/A.cpp includes sources/registry/B.h: sources/model is below sources/registry"}},
        {"a platform sub-folder from its top",
         {{"platform/Error.cpp", "platform/files/B.h"}},
         {"platform/Error.cpp includes platform/files/B.h: the files at the top of platform are below its "
          "sub-folders"}},
        {"two sub-folders through a third",
         {{"platform/files/A.cpp", "platform/volumes/B.h"},
          {"platform/volumes/B.cpp", "platform/threads/C.h"},
          {"platform/threads/C.cpp", "platform/files/A.h"},
          {"platform/events/D.cpp", "platform/files/A.h"}},
         {"platform/files/A.cpp includes platform/volumes/B.h: platform/volumes leads back to platform/files",
          "platform/threads/C.cpp includes platform/files/A.h: platform/files leads back to platform/threads",
          "platform/volumes/B.cpp includes platform/threads/C.h: platform/threads leads back to platform/volumes"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(upwardIncludes(c.includes), c.found) << c.name;
}
