/*
 * Gives preview tests a temporary file tree, known settings and a recording workspace, and turns
 * files written there into found items of the class that fits their suffix. SetUp replaces
 * process-wide state and TearDown puts back the workspace and the volumes, so a test may change
 * both freely. Items are made with file(), which writes the file first and then reads its size
 * back from disk.
 */
#pragma once

#include "TestEnv.h"

#include "platform/settings/UserDefaults.h"
#include "platform/volumes/Volumes.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundItem.h"
#include "results/QVFoundSong.h"
#include "sources/search/QVSearchItem.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace previewtest {

inline QByteArray png(int w, int h, const QColor &color = Qt::darkCyan)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The size is read from disk, so the file has to be there already; a missing one gives 0.
inline QVSearchItem row(const QString &path)
{
    QVSearchItem item;
    item.setPath(path);
    item.setSize(quint64(QFileInfo(path).size()));
    return item;
}

class PreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset comes first, so values set by an earlier test cannot hide the defaults registered
        // next.
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        platform::standardUserDefaults().registerDefaults(
            {{QStringLiteral("size_unit"), 4}, {QStringLiteral("autostarts_preview"), false}});
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previous = platform::setSharedWorkspace(workspace);
        // Canonical like the paths file() makes, so the two share a prefix even if the temporary
        // folder is reached through a link.
        root = QFileInfo(tree.root()).canonicalFilePath();
    }
    void TearDown() override
    {
        platform::setSharedWorkspace(previous);
        platform::Volumes::setSharedForTesting(nullptr);
    }

    // The tree's folder `mounted` is a volume of its own: the mount table says so.
    void mountAt(const QString &mounted)
    {
        const QString point = root + QLatin1Char('/') + mounted;
        QDir().mkpath(point);
        // Two lines in the format of /proc/self/mountinfo: the root on device 8:1 and, as its
        // child, the folder on 8:17. The differing device numbers make two volumes. The path goes
        // in unescaped, so `mounted` must not contain a blank.
        const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "40 1 8:17 / "
                                 + point.toUtf8() + " rw - vfat /dev/sdb1 rw\n";
        // Only the mount table is replaced; the other answers still come from the system.
        platform::Volumes::Backend backend = platform::Volumes::systemBackend();
        backend.readMountInfo = [table] { return table; };
        platform::Volumes::setSharedForTesting(std::make_shared<platform::Volumes>(backend));
    }

    // The suffix is compared with its case: "a.jpg" gives an image item, "a.JPG" a plain one.
    QVFoundItemPtr file(const QString &relative, const QByteArray &data = "some text")
    {
        const QString path = QFileInfo(tree.createFile(relative, data)).canonicalFilePath();
        QVFoundItemPtr item;
        if (relative.endsWith(QLatin1String(".png")) || relative.endsWith(QLatin1String(".jpg")))
            item = QVFoundImage::itemWithSearchItem(row(path));
        else if (relative.endsWith(QLatin1String(".mp3")))
            item = QVFoundSong::itemWithSearchItem(row(path));
        else
            item = QVFoundItem::itemWithSearchItem(row(path));
        items.push_back(item);
        return item;
    }

    // First member, so it is destroyed last, after the items that refer to its files.
    testenv::TempTree tree;
    QString root;
    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previous;
    std::vector<QVFoundItemPtr> items;
};

} // namespace previewtest
