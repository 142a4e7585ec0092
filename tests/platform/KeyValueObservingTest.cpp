/*
 * Exercises key-value observing through a small model whose setters store the new value and then
 * announce it together with the old one. The fixture's record helper adds observers that log a
 * label in calls, so a test can compare who was told and in which order. The cases go from plain
 * delivery and removal, through observers that remove themselves or drop the model in the middle
 * of a change, to setters racing with registrations on several threads.
 */
#include "platform/notifications/KeyValueObserving.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using platform::KeyValueObserving;
using platform::ObserverToken;

namespace {

const QString kSwitchIsOn = QStringLiteral("switchIsOn");
const QString kDupesCount = QStringLiteral("dupesCount");

// A model shaped like a source record: its setters announce every call.
// (A real record guards its values with its own lock.)
class Model : public QObject, public KeyValueObserving
{
public:
    bool switchIsOn() const { return m_switchIsOn; }
    void setSwitchIsOn(bool on)
    {
        const bool old = m_switchIsOn;
        m_switchIsOn = on;
        // Announcing comes last: an observer may destroy the model during this call, so no member
        // is touched after it.
        didChangeValueForKey(kSwitchIsOn, old, on);
    }
    qint64 dupesCount() const { return m_dupesCount; }
    void setDupesCount(qint64 count)
    {
        // Reading the old value and storing the new one is a single step, so with several setters
        // each announces the value it really replaced.
        const qint64 old = m_dupesCount.exchange(count);
        didChangeValueForKey(kDupesCount, old, count);
    }

private:
    bool m_switchIsOn = false;
    std::atomic<qint64> m_dupesCount{0}; // set from several threads in a test
};

class KeyValueObservingTest : public testing::Test
{
protected:
    // The observer pointer serves only as a tag for removal; with the default null, the returned
    // token is the way to remove the entry.
    ObserverToken record(const QString &key, const QString &label, const void *observer = nullptr)
    {
        return model.addObserver(
            key, [this, label](const KeyValueObserving::Change &) { calls << label; }, observer);
    }

    Model model;
    QStringList calls;
};

} // namespace

TEST_F(KeyValueObservingTest, TellsTheObserversOfTheKeyEveryAnnouncedChange)
{
    std::vector<KeyValueObserving::Change> changes;
    model.addObserver(kSwitchIsOn, [&](const KeyValueObserving::Change &c) { changes.push_back(c); });
    record(kDupesCount, QStringLiteral("dupes"));

    model.setSwitchIsOn(true);
    model.setSwitchIsOn(true); // no real change, announced all the same
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].object, &model);
    EXPECT_EQ(changes[0].key, kSwitchIsOn);
    EXPECT_EQ(changes[0].oldValue, QVariant(false));
    EXPECT_EQ(changes[0].newValue, QVariant(true));
    EXPECT_EQ(changes[1].oldValue, QVariant(true));
    EXPECT_EQ(changes[1].newValue, QVariant(true));
    EXPECT_TRUE(calls.isEmpty());

    model.setDupesCount(3);
    EXPECT_EQ(calls, QStringList({QStringLiteral("dupes")}));
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(KeyValueObservingTest, RemovesByTokenAndByObserver)
{
    int pane = 0;
    const ObserverToken byToken = record(kSwitchIsOn, QStringLiteral("token"));
    record(kSwitchIsOn, QStringLiteral("pane switch"), &pane);
    record(kDupesCount, QStringLiteral("pane dupes"), &pane);
    record(kSwitchIsOn, QStringLiteral("untagged"));

    model.removeObserver(byToken);
    model.removeObserver(nullptr); // removes nothing
    // Limited to one key, so the pane's observer of the switch stays and still logs below.
    model.removeObserver(&pane, kDupesCount);
    model.setSwitchIsOn(true);
    model.setDupesCount(1);
    EXPECT_EQ(calls, QStringList({QStringLiteral("pane switch"), QStringLiteral("untagged")}));

    calls.clear();
    model.removeObserver(&pane);
    model.setSwitchIsOn(false);
    EXPECT_EQ(calls, QStringList({QStringLiteral("untagged")}));
}

TEST_F(KeyValueObservingTest, ObserversRemovedDuringAChangeAreNotCalledAgain)
{
    int later = 0;
    // Captured by reference, because addObserver returns the token only after the lambda has been
    // built; it is filled in before the first change.
    ObserverToken self;
    auto state = std::make_shared<int>(0);
    self = model.addObserver(kSwitchIsOn, [this, state, &self, &later](const KeyValueObserving::Change &) {
        model.removeObserver(self);
        model.removeObserver(&later);
        ++*state; // still alive after removing itself
        calls << QStringLiteral("self");
    });
    record(kSwitchIsOn, QStringLiteral("later"), &later);
    record(kSwitchIsOn, QStringLiteral("last"));

    model.setSwitchIsOn(true);
    model.setSwitchIsOn(false);
    EXPECT_EQ(*state, 1);
    // The first change calls self, skips later, which self removed before its turn, and reaches
    // last; the second change reaches last alone.
    EXPECT_EQ(calls, QStringList({QStringLiteral("self"), QStringLiteral("last"), QStringLiteral("last")}));
}

TEST_F(KeyValueObservingTest, ObserverMayReleaseTheModelDuringAChange)
{
    auto owned = std::make_shared<Model>();
    std::weak_ptr<Model> weak = owned;
    int afterwards = 0;
    owned->addObserver(kSwitchIsOn, [&owned](const KeyValueObserving::Change &) { owned.reset(); });
    owned->addObserver(kSwitchIsOn, [&afterwards](const KeyValueObserving::Change &) { ++afterwards; });

    // A raw pointer owns nothing, so the reset inside the first observer destroys the model while
    // its setter is still running.
    Model *raw = owned.get();
    raw->setSwitchIsOn(true); // the first observer drops the last owner
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(afterwards, 0); // a model that is gone announces nothing more
}

TEST_F(KeyValueObservingTest, DeliversSynchronouslyOnTheSettingThread)
{
    std::thread::id deliveredOn;
    model.addObserver(kDupesCount, [&](const KeyValueObserving::Change &) { deliveredOn = std::this_thread::get_id(); });

    std::thread::id worker;
    bool seenBeforeSetterReturned = false;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        model.setDupesCount(7);
        // Compared on the worker as soon as the setter returns: a delivery queued for later would
        // leave deliveredOn at its default id, which equals no running thread.
        seenBeforeSetterReturned = deliveredOn == worker;
    });
    thread.join();
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_TRUE(seenBeforeSetterReturned);
}

TEST_F(KeyValueObservingTest, ChangesFromSeveralThreadsWhileObserversComeAndGo)
{
    constexpr int kSetters = 4;
    constexpr int kSets = 2000;
    constexpr int kRounds = 1000;
    std::atomic<int> permanent{0};
    std::atomic<int> transient{0};
    model.addObserver(kDupesCount, [&](const KeyValueObserving::Change &) { ++permanent; });

    std::vector<std::thread> threads;
    for (int t = 0; t < kSetters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSets; ++i)
                model.setDupesCount(t * kSets + i);
        });
    }
    int tag = 0;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto state = std::make_shared<int>(i);
            // The closure shares ownership of state and reads it on each call, so it must stay
            // alive for a call still running on a setter thread while the token is being removed.
            const ObserverToken token = model.addObserver(
                kDupesCount, [&transient, state](const KeyValueObserving::Change &) { transient += *state >= 0; });
            model.addObserver(
                kDupesCount, [&transient](const KeyValueObserving::Change &) { ++transient; }, &tag);
            model.removeObserver(token);
            model.removeObserver(&tag);
        }
    });
    for (std::thread &thread : threads)
        thread.join();

    // Four setters with 2000 sets each give 8000 calls, and the permanent observer may miss none
    // of them while others come and go.
    EXPECT_EQ(permanent, kSetters * kSets);
    // How many calls the transient observers got depends on timing, so only the difference counts:
    // with all of them removed, one more change must add nothing.
    const int before = transient;
    model.setDupesCount(0);
    EXPECT_EQ(transient, before);
}
