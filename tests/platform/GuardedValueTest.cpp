/*
 * Checks a locked value holder from two sides: eight threads append to one shared list through
 * update, then a single thread follows store, load, update and exchange on a fresh value.
 */
#include "platform/threads/GuardedValue.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::GuardedValue;

// Many threads changing one value at once: every change stays, since each
// read-modify-write is one step under the lock.
TEST(GuardedValueTest, UpdatesFromManyThreadsNeverLoseAChange)
{
    GuardedValue<QStringList> value;
    constexpr int kThreads = 8;
    constexpr int kChanges = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&value, t] {
            for (int i = 0; i < kChanges; ++i)
                value.update([&](QStringList &list) { list.append(QString::number(t)); });
        });
    for (std::thread &writer : writers)
        writer.join();
    const QStringList all = value.load();
    EXPECT_EQ(all.size(), kThreads * kChanges);
    // The total alone could hide one thread's loss behind another's surplus, so each number from 0
    // to 7 must also appear 500 times.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(all.count(QString::number(t)), kChanges) << t;
}

TEST(GuardedValueTest, UpdateAnswersWhatTheChangeAnswersAndReadsAreCopies)
{
    GuardedValue<QStringList> value;
    value.store({QStringLiteral("a")});
    const QStringList before = value.load();
    const qsizetype size = value.update([](QStringList &list) {
        list.append(QStringLiteral("b"));
        return list.size();
    });
    EXPECT_EQ(size, 2);
    EXPECT_EQ(before, QStringList{QStringLiteral("a")}) << "a copy read before stays as it was";
    // exchange hands back the list it replaces, here a and b, and leaves the empty one for the
    // load below.
    EXPECT_EQ(value.exchange({}), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(value.load().isEmpty());
}
