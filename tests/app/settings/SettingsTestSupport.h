/*
 * Supplies a source record and its settings accordion without a real registry. makeSource() puts
 * an entry into RecordingEntries and builds the record on top of it; makeSettings() then hands
 * that record and a plain widget to the accordion. What the record writes through the entries
 * interface ends up in the map, where a test can read the values and count the writes. The alert
 * presenter and the animation factor are process-wide, so SetUp() replaces them and TearDown()
 * puts them back.
 */
#pragma once

// Fixtures of the settings accordion tests: a source record over a folder of
// the test's tree, whose stored entry is a recorded map, the recording alert
// presenter, animations at once, and the accordion in a shown area.
#include "TestEnv.h"
#include "../../sources/SourceTestSupport.h"

#include "app/settings/QVSettingsCntrl.h"
#include "app/settings/QVSettingsPaneCntrl.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceEntries.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QApplication>
#include <QMutex>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace settingstest {

// The registry's side of a record: one stored entry per URL.
class RecordingEntries : public QVSourceEntries
{
public:
    // Incremented before it is returned, so the first ID is 1.
    quint16 nextDatabasePathID() override { return ++m_id; }
    // The value and its count change under one lock. An unknown URL gets a new entry, a write of
    // an unchanged value counts as well, and the call never reports failure.
    bool updatePreferencesForItemWithURL(const QUrl &url, const QString &key, const QVariant &value) override
    {
        QMutexLocker locker(&m_mutex);
        m_entries[url].insert(key, value);
        ++m_writes[key];
        return true;
    }
    // Tells two cases apart: no entry for the URL gives nullopt, while an entry without the key
    // gives an empty list.
    std::optional<QVariantList> excludedByUsers(const QUrl &url) const override
    {
        QMutexLocker locker(&m_mutex);
        if (!m_entries.contains(url))
            return std::nullopt;
        return m_entries.value(url).value(sourcekeys::kExcludedByUser).toList();
    }
    QVariantMap entry(const QUrl &url) const
    {
        QMutexLocker locker(&m_mutex);
        return m_entries.value(url);
    }
    // Replaces the whole entry without counting, so that preparing a test leaves writes() and
    // allWrites() at their old values.
    void setEntry(const QUrl &url, const QVariantMap &entry)
    {
        QMutexLocker locker(&m_mutex);
        m_entries.insert(url, entry);
    }
    int writes(const QString &key) const
    {
        QMutexLocker locker(&m_mutex);
        return m_writes.value(key);
    }
    int allWrites() const
    {
        QMutexLocker locker(&m_mutex);
        int all = 0;
        for (int count : m_writes)
            all += count;
        return all;
    }

private:
    // Mutable so that the const readers can lock it. It is not recursive, so a method holding it
    // must not call another one that locks.
    mutable QMutex m_mutex;
    QHash<QUrl, QVariantMap> m_entries;
    QHash<QString, int> m_writes;
    quint16 m_id = 0;
};

using sourcetest::itemFor;

class SettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Delivers events left over from an earlier test before this one installs its own
        // presenter.
        QCoreApplication::processEvents();
        QVAnimationFactor::setFactor(0);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        entries = std::make_shared<RecordingEntries>();
        folder = tree.createDir(QStringLiteral("Source"));
    }
    void TearDown() override
    {
        // The accordion holds the area as a bare pointer, so it is released first. The presenter
        // stays in place until pending events have run.
        settings.reset();
        delete area;
        QCoreApplication::processEvents();
        platform::setCurrentAlertPresenter(previousAlerts);
        QVAnimationFactor::setFactor(1);
    }

    // The entry is stored before the record is built, so that the record finds it from the start.
    // The overrides go into the record's own dictionary, not into the stored entry.
    std::shared_ptr<QVSourceItem> makeSource(const QVariantMap &overrides = {}, const QString &path = QString())
    {
        const QString at = path.isEmpty() ? folder : path;
        QVariantMap stored{{sourcekeys::kExcludedByUser, QVariantList()}};
        entries->setEntry(QUrl::fromLocalFile(at), stored);
        source = QVSourceItem::initWithDictionary(itemFor(at, overrides), entries);
        return source;
    }

    // The accordion in an area of its own; shown builds the rows at once.
    QVSettingsCntrl *makeSettings(bool shown = true)
    {
        if (!source)
            makeSource();
        area = new QWidget;
        area->resize(640, 900);
        settings = QVSettingsCntrl::initWithDictionary(
            {{QStringLiteral("sourceItem"), platform::variantFromPointer(source)},
             {QStringLiteral("tableView"), platform::variantFromPointer<QWidget>(area)}});
        if (shown) {
            area->show();
            QCoreApplication::processEvents();
        }
        // The fixture keeps ownership; the pointer is valid until settings is reset.
        return settings.get();
    }

    // Opens the pane's row as a user would, with the keyboard.
    void openRow(qint64 tag)
    {
        // The loop stops before the last row: with four rows it looks at 0, 1 and 2. The key
        // toggles a row, so one that is already open is skipped, as it would be closed.
        for (qint64 row = 0; row + 1 < settings->rowCount(); ++row) {
            if (settings->paneAtRow(row)->tag() == tag && !settings->paneAtRow(row)->isOpen()) {
                QTest::keyClick(settings->rowViewAtRow(row), Qt::Key_Space);
                QCoreApplication::processEvents();
            }
        }
    }

    template<class Pane>
    Pane *pane(qint64 tag)
    {
        // Gives null when the pane with this tag is of another type, so a test can check both at
        // once.
        return dynamic_cast<Pane *>(settings->paneWithTag(tag));
    }

    // The titles of the recorded alerts.
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::AlertRequest &request : alerts->requests())
            titles << request.title;
        return titles;
    }

    testenv::TempTree tree;
    QString folder;
    std::shared_ptr<RecordingEntries> entries;
    std::shared_ptr<QVSourceItem> source;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    QWidget *area = nullptr;
    std::shared_ptr<QVSettingsCntrl> settings;
};

} // namespace settingstest
