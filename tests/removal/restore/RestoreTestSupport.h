/*
 * Gives the restore tests a fixture that joins the real removal engine to a restore controller.
 * session() trashes or moves files and records into the controller; undoAndWait() and
 * restoreAndWait() then start the way back and return once the controller is idle. Observers set
 * up in SetUp() collect the announced undo dictionaries and the pause and start notices under one
 * mutex, because they may be called from a working thread while a test reads the lists.
 */
#pragma once

#include "../RemovalTestSupport.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "removal/restore/QVPermanentFilesState.h"
#include "removal/restore/QVRestoreFile.h"
#include "removal/restore/QVRestoreKeys.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "sources/model/QVSourceEntries.h"
#include "sources/model/QVSourceKeys.h"

#include <QDir>
#include <QSet>

namespace restoretest {

// A registry that lists the folders it is told of (the source's "listed" check).
class ListingEntries : public QVSourceEntries
{
public:
    quint16 nextDatabasePathID() override { return 1; }
    bool updatePreferencesForItemWithURL(const QUrl &, const QString &, const QVariant &) override { return true; }
    std::optional<QVariantList> excludedByUsers(const QUrl &url) const override
    {
        // An empty list means "listed, nothing excluded", while nullopt means the folder is not
        // listed at all. The two must not be mixed up.
        if (listed.contains(url))
            return QVariantList();
        return std::nullopt;
    }
    QSet<QUrl> listed;
};

class RestoreTest : public removaltest::RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        controller = QVRestoreRemovedFiles::makeInstance();
        // Notes the pauses the controller asks for instead of sleeping, which keeps the tests
        // quick and lets them check the pauses.
        controller->setSleeper([this](std::chrono::milliseconds pause) { sleeps.push_back(pause); });
        registered = platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kRegisterRemovedUndo), platform::NotificationObject(),
            [this](const platform::Notification &notification) {
                QMutexLocker lock(&m_mutex);
                announced.append(notification.userInfo());
                // Kept as a bare address for comparing identity; the object may be gone by the
                // time a test looks.
                announcedObjects.append(notification.object().pointer());
            });
        for (const char *name : {"pauseObservation", "startObservation"}) {
            tokens.append(platform::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), platform::NotificationObject(), [this, name](const platform::Notification &) {
                    QMutexLocker lock(&m_mutex);
                    observations.append(QString::fromLatin1(name));
                }));
        }
    }
    void TearDown() override
    {
        // Comes before the observers are removed, since a run still at work could post to
        // callbacks that hold this fixture.
        EXPECT_TRUE(waitIdle());
        platform::NotificationCenter::defaultCenter().removeObserver(registered);
        for (const platform::ObserverToken &token : tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        RemovalTest::TearDown();
    }

    // One removal session through the real engine, recording into the controller.
    std::shared_ptr<QVRemove> session(const QVRemoveChoices &choices)
    {
        sheet = std::make_shared<removaltest::RecordingSheet>(request(), choices);
        std::shared_ptr<QVRemove> engine = QVRemove::initWithController(sheet);
        // Replaces the fixture's plain recorder, so that the controller under test writes the
        // restore file and announces the undo.
        engine->setUndoRecords(controller);
        engine->setResultItemsForTesting(all);
        engine->setSleeper([](std::chrono::milliseconds) {});
        // Runs on the calling thread, so the session is over when the engine is returned.
        engine->doMove();
        return engine;
    }

    bool waitIdle()
    {
        // Both must hold: the controller has finished its work and its progress is closed. After
        // 20 seconds the wait gives up and answers false.
        return testenv::waitFor([this] { return !controller->isWorking() && !QVRestoreRemovedFiles::isProgressOpen(); },
                                std::chrono::seconds(20));
    }

    // The last announced undo dictionary, with the source as the content pane adds it.
    QVariantMap lastUndo()
    {
        QMutexLocker lock(&m_mutex);
        if (announced.isEmpty())
            return {};
        QVariantMap dict = announced.last().value(QString::fromLatin1(kUndoDictKey)).toMap();
        dict.insert(QString::fromLatin1(kSourceItemKey), platform::variantFromPointer(source));
        return dict;
    }
    void undoAndWait(const QVariantMap &dict)
    {
        controller->undoMove(dict);
        // A failed ASSERT leaves this helper only; the calling test goes on with the failure
        // noted.
        ASSERT_TRUE(waitIdle());
    }
    QStringList restoreFiles() const
    {
        // The names begin with a dot, so QDir::Hidden is needed to see them.
        return QDir(trashFiles()).entryList({QStringLiteral(".Velmora_*")}, QDir::Files | QDir::Hidden);
    }
    void restoreAndWait(const QStringList &paths)
    {
        controller->restoreItemsOfFile({{QString::fromLatin1(kRestoreItemsKey), paths}});
        ASSERT_TRUE(waitIdle());
    }
    // The shared answer of Edit > Restore after a listing asked for now (the
    // state outlives each test's temporary Trash).
    static bool listedPermanentFiles()
    {
        QVPermanentFilesState &state = QVPermanentFilesState::shared();
        // Waits for the answer to this very request, because an older answer may describe the
        // Trash of an earlier test.
        const quint64 request = state.refresh();
        EXPECT_TRUE(testenv::waitFor([&] { return state.hasAnswered(request); }));
        return state.hasFiles();
    }
    QStringList observed()
    {
        QMutexLocker lock(&m_mutex);
        return observations;
    }

    std::shared_ptr<QVRestoreRemovedFiles> controller;
    QMutex m_mutex;
    QList<QVariantMap> announced;
    QList<const void *> announcedObjects;
    QStringList observations;
    platform::ObserverToken registered;
    QList<platform::ObserverToken> tokens;
};

} // namespace restoretest
