#pragma once

// The tree of the settings' end-to-end tests: duplicate groups in the root,
// in sub-folder b/, of small files (under 2 kB) and of .txt files.
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace settingstest {

struct DuplicateTree
{
    const QStringList big{QStringLiteral("big1"), QStringLiteral("big2")};
    const QStringList inB{QStringLiteral("b/x1"), QStringLiteral("b/x2")};
    const QStringList small{QStringLiteral("small1"), QStringLiteral("small2")};
    const QStringList text{QStringLiteral("t1.txt"), QStringLiteral("t2.txt")};

    // Writes the files, each path relative to the source folder.
    void write(const std::function<void(const QString &, const QByteArray &)> &addFile) const
    {
        struct Group
        {
            const QStringList &files;
            int size;
            char fill;
        };
        const Group groups[] = {{big, 3000, 'g'}, {inB, 3000, 'b'}, {small, 1000, 's'}, {text, 3000, 't'}};
        for (const Group &group : groups) {
            for (const QString &file : group.files)
                addFile(file, QByteArray(group.size, group.fill));
        }
    }
    static QList<QStringList> sorted(QList<QStringList> groups)
    {
        std::sort(groups.begin(), groups.end());
        return groups;
    }
    QList<QStringList> all() const { return sorted({big, inB, small, text}); }
};

} // namespace settingstest
