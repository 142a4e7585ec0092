#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Which media application owns a library, decided from the path alone (only the
// iTunes case looks at the disk). Stateless; safe from any thread.
class QVAppsSupport
{
public:
    // App tags.
    static constexpr qint64 kLightroomTag = 0;
    static constexpr qint64 kPhotosTag = 1;
    static constexpr qint64 kApertureTag = 2;
    static constexpr qint64 kiPhotoTag = 3;
    static constexpr qint64 kiTunesTag = 4;
    static constexpr qint64 kNoAppTag = -1;

    static QVAppsSupport *sharedControl();

    // The bundle identifier of the library's application, or the null string.
    QString appIdentifierWithPath(const QString &path) const;
    qint64 appTagWithPath(const QString &path) const;
    qint64 appKindWithIdentifier(const QString &identifier) const;
    QList<QUrl> foldersToIndexWithPath(const QString &path, qint64 appTag) const;
    QString pathToWatch(const QString &path, qint64 appTag) const;
    QString appPreferencesPathWithIdentifier(const QString &identifier) const;

private:
    QVAppsSupport() = default;
};
