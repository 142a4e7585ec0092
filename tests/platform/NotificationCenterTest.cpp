/*
 * Drives a notification centre by registering observers, posting and removing, first with plain
 * names and dictionaries and then with typed payload structs. A post calls the observers whose
 * name and object fit on the posting thread before it returns, so tests read `calls` or their
 * locals right afterwards. A payload struct gives its name and its fields(), through which typed
 * posts and plain dictionaries can be read as one another. Only the two
 * NotificationCenterDefaultTest cases post to centres shared with the rest of the process, where a
 * refused payload or an unowned name fails the running test.
 */
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/workspace/Workspace.h"

#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;
using platform::NotificationObject;
using platform::ObserverToken;

namespace {

const QString kName = QStringLiteral("searchDidComplete");
const QString kOtherName = QStringLiteral("itemsDidList");

// A separate centre per test keeps the process-wide one out of it.
class NotificationCenterTest : public testing::Test
{
protected:
    // Registers an observer that appends its label to `calls`.
    ObserverToken record(const QString &name, const NotificationObject &object, const QString &label,
                         const void *observer = nullptr)
    {
        // The label is captured by value because the callback runs long after this call returns.
        // The list is appended to without a lock, so observers made here are only for posts from
        // the test's own thread.
        return center.addObserver(
            name, object, [this, label](const Notification &) { calls << label; }, observer);
    }

    NotificationCenter center;
    // Labels in the order the callbacks ran, so one comparison checks both who was called and in
    // what order.
    QStringList calls;
};

struct Record
{
    int value = 0;
};

} // namespace

TEST_F(NotificationCenterTest, MatchesStringsByValuePointersByIdentityAndNoneAsAny)
{
    int first = 0;
    int second = 0;
    auto shared = std::make_shared<Record>();
    // Built at run time, so it shares no data with the literal it is compared to.
    const QString builtText = QStringLiteral("org.velmora.") + QString::fromLatin1("Velmora");
    const QString identifierText = QStringLiteral("org.velmora.Velmora");

    struct Case
    {
        const char *what;
        NotificationObject registered;
        NotificationObject posted;
        bool delivered;
    };
    // None is lopsided: registered with none, an observer takes a post with any object, but a post
    // with none reaches only observers registered with none. Strings match by text and pointers by
    // address, and the two kinds never match each other, so the address of an equal string is no
    // match. A shared_ptr counts as the address it holds.
    const Case cases[] = {
        {"distinct strings, same text", builtText, identifierText, true},
        {"string and UTF-8 literal", builtText, "org.velmora.Velmora", true},
        {"different strings", builtText, QStringLiteral("org.velmora.Other"), false},
        {"string and none", builtText, NotificationObject(), false},
        {"string and pointer to an equal string", builtText, &identifierText, false},
        {"same pointer", &first, &first, true},
        {"different pointers", &first, &second, false},
        {"pointer and none", &first, nullptr, false},
        {"shared_ptr and its plain pointer", shared, shared.get(), true},
        {"none and a string", NotificationObject(), identifierText, true},
        {"none and a pointer", nullptr, &second, true},
        {"none and none", NotificationObject(), NotificationObject(), true},
        {"null char pointer is none", static_cast<const char *>(nullptr), &first, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new centre for each case, so that observers of earlier rows can't add to the count.
        NotificationCenter local;
        int count = 0;
        // The observer has to see the object that was posted, not the one it registered with. In
        // the "none and a string" case it registered with none and gets the string.
        local.addObserver(kName, c.registered, [&](const Notification &n) {
            ++count;
            EXPECT_EQ(n.object(), c.posted);
        });
        local.post(kName, c.posted);
        EXPECT_EQ(count, c.delivered ? 1 : 0);
    }
}

TEST_F(NotificationCenterTest, DeliversByNameInRegistrationOrderWithPayload)
{
    record(kName, nullptr, QStringLiteral("a"));
    // An empty name registers for posts of every name, though a post that itself has no name
    // doesn't reach it either.
    record(QString(), nullptr, QStringLiteral("any"));
    record(kOtherName, nullptr, QStringLiteral("other"));
    record(kName, nullptr, QStringLiteral("b"));
    QVariantMap received;
    QString receivedName;
    center.addObserver(kName, nullptr, [&](const Notification &n) {
        receivedName = n.name();
        received = n.userInfo();
    });

    // The name is passed as the object too. These observers registered without an object, so it
    // filters nobody out.
    center.post(kName, kName, {{QStringLiteral("isOpened"), true}});
    // The order is that of registration across all names: "any" stays between "a" and "b" and is
    // not moved before or after the observers that asked for this name.
    EXPECT_EQ(calls, QStringList({QStringLiteral("a"), QStringLiteral("any"), QStringLiteral("b")}));
    EXPECT_EQ(receivedName, kName);
    EXPECT_EQ(received.value(QStringLiteral("isOpened")), QVariant(true));

    calls.clear();
    center.post(kOtherName);
    EXPECT_EQ(calls, QStringList({QStringLiteral("any"), QStringLiteral("other")}));

    calls.clear();
    center.post(QString()); // a post without a name reaches nobody
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(NotificationCenterTest, RemovesByToken)
{
    const ObserverToken a = record(kName, nullptr, QStringLiteral("a"));
    record(kName, nullptr, QStringLiteral("b"));
    center.removeObserver(a);
    center.removeObserver(a);               // twice: nothing more happens
    center.removeObserver(ObserverToken()); // the empty token names nothing
    center.post(kName);
    EXPECT_EQ(calls, QStringList({QStringLiteral("b")}));
}

TEST_F(NotificationCenterTest, RemovesByObserverFilteredByNameAndObject)
{
    int self = 0;
    int other = 0;
    const QString object = QStringLiteral("windowTableView");
    struct Case
    {
        const char *what;
        QString name;
        NotificationObject object;
        QStringList remaining; // after one post of each name with `object`
    };
    // An empty name or object in a removal means "whatever it was registered with". A given object
    // is compared with the registered one, so removing by `object` takes "self object" and "self
    // other name" but leaves "self any object", which was registered with none. Removing by kName
    // leaves "self other name", as its name differs.
    const Case cases[] = {
        {"every registration of the observer",
         QString(),
         NotificationObject(),
         {QStringLiteral("untagged"), QStringLiteral("other")}},
        {"only those made with the name",
         kName,
         NotificationObject(),
         {QStringLiteral("untagged"), QStringLiteral("other"), QStringLiteral("self other name")}},
        {"only those made with the object",
         QString(),
         object,
         {QStringLiteral("self any object"), QStringLiteral("untagged"), QStringLiteral("other")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list belongs to the fixture and outlives the case, unlike the centre, so it is
        // emptied by hand.
        calls.clear();
        NotificationCenter local;
        const auto add = [&](const QString &name, const NotificationObject &o, const QString &label, const void *tag) {
            local.addObserver(
                name, o, [this, label](const Notification &) { calls << label; }, tag);
        };
        add(kName, object, QStringLiteral("self object"), &self);
        add(kName, nullptr, QStringLiteral("self any object"), &self);
        add(kName, object, QStringLiteral("untagged"), nullptr);
        add(kName, object, QStringLiteral("other"), &other);
        add(kOtherName, object, QStringLiteral("self other name"), &self);

        local.removeObserver(nullptr); // removes nothing, not even the untagged one
        local.removeObserver(&self, c.name, c.object);
        // The order of these two posts puts "self other name" last in the lists expected above.
        local.post(kName, object);
        local.post(kOtherName, object);
        EXPECT_EQ(calls, c.remaining);
    }
}

TEST_F(NotificationCenterTest, ObserverRemovingItselfDuringPostIsCalledOnce)
{
    // The callback keeps using what it captured after removing itself.
    auto state = std::make_shared<int>(0);
    // Declared first and captured by reference, because the token exists only once addObserver()
    // has returned. The callback reads it during a post, when it has been set.
    ObserverToken self;
    record(kName, nullptr, QStringLiteral("before"));
    self = center.addObserver(kName, nullptr, [this, state, &self](const Notification &) {
        // This drops the registration that owns the running callback. The centre has to keep the
        // callback alive until it returns, or `state` and the captured `this` used below would
        // already be destroyed.
        center.removeObserver(self);
        ++*state;
        calls << QStringLiteral("self");
    });
    record(kName, nullptr, QStringLiteral("after"));

    center.post(kName);
    center.post(kName);
    EXPECT_EQ(*state, 1);
    // The first post gives before, self, after and the second before, after. The removal in the
    // middle must not make the first post skip "after".
    EXPECT_EQ(calls, QStringList({QStringLiteral("before"), QStringLiteral("self"), QStringLiteral("after"),
                                  QStringLiteral("before"), QStringLiteral("after")}));
}

TEST_F(NotificationCenterTest, ObserverRemovedByAnEarlierOneIsNotCalledInThatPost)
{
    // Only its address is used, as the tag by which the observer is removed.
    int later = 0;
    ObserverToken earlier;
    center.addObserver(kName, nullptr, [&](const Notification &) {
        calls << QStringLiteral("remover");
        center.removeObserver(&later);  // by observer: a later one
        center.removeObserver(earlier); // by token: one already called
    });
    earlier = record(kName, nullptr, QStringLiteral("first"));
    record(kName, nullptr, QStringLiteral("later"), &later);
    record(kName, nullptr, QStringLiteral("last"));

    center.post(kName);
    // The remover was registered first and so runs first. The observers "first" and "later" are
    // gone by the time their turns come, one removed by token and one by tag, and only "last" is
    // left to call.
    EXPECT_EQ(calls, QStringList({QStringLiteral("remover"), QStringLiteral("last")}));
}

TEST_F(NotificationCenterTest, RemovalMayRunAnObserverDestructorThatRemovesAnother)
{
    // Removing a registration destroys its callback; a capture whose
    // destructor calls the centre again must not deadlock.
    struct RemovesOnDestruction
    {
        NotificationCenter *center;
        ObserverToken other;
        // Runs inside the removal of another registration, so the centre is entered a second time
        // on the same thread before the first call has returned.
        ~RemovesOnDestruction() { center->removeObserver(other); }
    };
    const ObserverToken other = record(kName, nullptr, QStringLiteral("other"));
    auto guard = std::make_shared<RemovesOnDestruction>(&center, other);
    const ObserverToken owner = center.addObserver(kName, nullptr, [guard](const Notification &) {});
    // Leaves the callback's copy as the last owner. Without this, removing `owner` would not run
    // the destructor, and "other" would still be registered for the post below.
    guard.reset();

    // Destroys the callback, then the guard, whose destructor removes `other`. The post that
    // follows finds no observer left.
    center.removeObserver(owner);
    center.post(kName);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(NotificationCenterTest, ObserverAddedDuringPostWaitsForTheNextPost)
{
    bool added = false;
    center.addObserver(kName, nullptr, [&](const Notification &) {
        // The flag keeps the second post from registering yet another "new".
        if (!added) {
            added = true;
            record(kName, nullptr, QStringLiteral("new"));
        }
        calls << QStringLiteral("adder");
    });
    center.post(kName);
    center.post(kName);
    // The first post gives only "adder", although "new" was registered while it ran. The second
    // gives "adder" and then "new".
    EXPECT_EQ(calls, QStringList({QStringLiteral("adder"), QStringLiteral("adder"), QStringLiteral("new")}));
}

TEST_F(NotificationCenterTest, ReentrantPostIsDeliveredAtOnce)
{
    center.addObserver(kName, nullptr, [&](const Notification &n) {
        const int depth = n.userInfo().value(QStringLiteral("depth")).toInt();
        calls << QStringLiteral("outer %1").arg(depth);
        // Ends the recursion: depths 0 and 1 post again, and depth 2 does not.
        if (depth < 2)
            center.post(kName, nullptr, {{QStringLiteral("depth"), depth + 1}});
        center.post(kOtherName);
    });
    record(kOtherName, nullptr, QStringLiteral("inner"));

    center.post(kName, nullptr, {{QStringLiteral("depth"), 0}});
    // The three outer calls nest before any "inner" appears, because each level posts the other
    // name only after its nested post has returned. A centre that queued posts made during a post
    // would put "inner" in between.
    EXPECT_EQ(calls, QStringList({QStringLiteral("outer 0"), QStringLiteral("outer 1"), QStringLiteral("outer 2"),
                                  QStringLiteral("inner"), QStringLiteral("inner"), QStringLiteral("inner")}));
}

TEST_F(NotificationCenterTest, PayloadCarriesRecordPointers)
{
    auto sourceItem = std::make_shared<Record>();
    Record plain;
    std::shared_ptr<Record> receivedShared;
    Record *receivedFromShared = nullptr;
    Record *receivedPlain = nullptr;
    std::shared_ptr<Record> plainAsShared;
    int *wrongType = nullptr;
    // A variant made from a shared_ptr gives back both the shared_ptr and its plain pointer. One
    // made from a plain pointer gives only that pointer, since nothing in it owns the record, and
    // asking for another type gives null instead of a cast.
    center.addObserver(kName, sourceItem, [&](const Notification &n) {
        const QVariant item = n.userInfo().value(QStringLiteral("sourceItem"));
        receivedShared = platform::sharedFromVariant<Record>(item);
        receivedFromShared = platform::pointerFromVariant<Record>(item);
        wrongType = platform::pointerFromVariant<int>(item);
        const QVariant other = n.userInfo().value(QStringLiteral("plain"));
        receivedPlain = platform::pointerFromVariant<Record>(other);
        plainAsShared = platform::sharedFromVariant<Record>(other);
    });

    center.post(kName, sourceItem,
                {{QStringLiteral("sourceItem"), platform::variantFromPointer(sourceItem)},
                 {QStringLiteral("plain"), platform::variantFromPointer(&plain)}});
    // Also shows that the observer ran, which the null checks below can't show alone, because
    // their variables start out null.
    EXPECT_EQ(receivedShared, sourceItem);
    EXPECT_EQ(receivedFromShared, sourceItem.get());
    EXPECT_EQ(receivedPlain, &plain);
    EXPECT_EQ(plainAsShared, nullptr);
    EXPECT_EQ(wrongType, nullptr);
    EXPECT_EQ(platform::pointerFromVariant<Record>(QVariant()), nullptr);
}

TEST_F(NotificationCenterTest, PostsFromSeveralThreadsAreAllDeliveredOnThePostingThread)
{
    constexpr int kThreads = 8;
    constexpr int kPosts = 2000;
    // A static thread_local isn't captured by the lambdas. Each callback raises the copy of the
    // thread it runs on, so a call made on any other thread would be missing from the poster's
    // count.
    static thread_local int deliveredHere = 0;
    std::atomic<int> named{0};
    std::atomic<int> any{0};
    int firstObject = 0;
    std::atomic<int> firstOnly{0};
    center.addObserver(kName, nullptr, [&](const Notification &) {
        ++named;
        ++deliveredHere;
    });
    center.addObserver(QString(), nullptr, [&](const Notification &) {
        ++any;
        ++deliveredHere;
    });
    center.addObserver(kName, &firstObject, [&](const Notification &) { ++firstOnly; });

    std::atomic<int> wrongThreadCounts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            deliveredHere = 0;
            // Only thread 0 posts with the object. The observer filtered by it therefore sees 2000
            // posts, while the two others see all 8 * 2000 = 16000.
            const NotificationObject object = t == 0 ? NotificationObject(&firstObject) : NotificationObject();
            for (int i = 0; i < kPosts; ++i)
                center.post(kName, object);
            // Synchronous delivery on this thread: every call counted here.
            if (deliveredHere != 2 * kPosts)
                ++wrongThreadCounts;
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // A thread counts as wrong unless exactly 2 * 2000 = 4000 calls ran on it, one by name and one
    // by "any name" for each post. The observer filtered by object doesn't add to that number.
    EXPECT_EQ(wrongThreadCounts, 0);
    EXPECT_EQ(named, kThreads * kPosts);
    EXPECT_EQ(any, kThreads * kPosts);
    EXPECT_EQ(firstOnly, kPosts);
}

TEST_F(NotificationCenterTest, AddAndRemoveRacingWithPostsIsSafe)
{
    constexpr int kPosters = 3;
    constexpr int kPosts = 3000;
    constexpr int kChangers = 3;
    constexpr int kRounds = 1000;
    std::atomic<int> permanent{0};
    std::atomic<int> transient{0};
    std::atomic<bool> removedCalledAfterwards{false};
    center.addObserver(kName, nullptr, [&](const Notification &) { ++permanent; });

    std::vector<std::thread> threads;
    for (int t = 0; t < kPosters; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i)
                center.post(kName, kName);
        });
    }
    // The elements' addresses serve as tags, one for each changing thread. The vector must keep
    // its size while the threads run, or the addresses would no longer hold.
    std::vector<int> tags(kChangers);
    for (int t = 0; t < kChangers; ++t) {
        threads.emplace_back([&, t] {
            const void *tag = &tags[t];
            for (int i = 0; i < kRounds; ++i) {
                // Owned by the callback alone once the round ends. A post on another thread may
                // still be running the callback when it is removed, and it reads this value, so
                // the callback has to live until that call is over.
                auto state = std::make_shared<int>(i);
                const ObserverToken token = center.addObserver(
                    kName, kName, [&transient, state](const Notification &) { transient += *state >= 0; }, tag);
                center.addObserver(
                    QString(), nullptr, [&transient](const Notification &) { ++transient; }, tag);
                // Odd rounds remove the first observer by token and then the rest by tag; even
                // rounds leave both to the tag. Both ways of removing thus race with the posts.
                if (i % 2)
                    center.removeObserver(token);
                // Takes only this thread's registrations, as every changing thread has its own
                // tag, and never the permanent observer, which has none.
                center.removeObserver(tag);
                // Removed on this thread: this thread's own posts no longer reach it.
                center.addObserver(
                    kOtherName, tag, [&](const Notification &) { removedCalledAfterwards = true; }, tag);
                center.removeObserver(tag, kOtherName);
                // Only this post uses the tag as its object, so the flag could be set only if the
                // removal just above had not taken effect yet.
                center.post(kOtherName, tag);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // The permanent observer misses no post and gets none twice: 3 * 3000 = 9000.
    EXPECT_EQ(permanent, kPosters * kPosts);
    EXPECT_FALSE(removedCalledAfterwards);
    // How many posts reached the transient observers depends on timing, so the total itself is not
    // checked, only that one more post leaves it unchanged.
    const int before = transient;
    center.post(kName, kName);
    EXPECT_EQ(transient, before); // every transient observer is gone
    EXPECT_EQ(permanent, kPosters * kPosts + 1);
}

namespace {

inline constexpr QLatin1String kTypedName{"typedNotice"};
inline constexpr QLatin1String kRecordKey{"record"};
inline constexpr QLatin1String kRowKey{"row"};
inline constexpr QLatin1String kPathKey{"path"};

struct TypedNotice
{
    // Inside the struct this hides the file's own kName, which is the name of the untyped tests.
    static constexpr QLatin1String kName = kTypedName;
    std::shared_ptr<Record> record;
    // The default differs from zero, so a row missing from a dictionary can be told from a row of
    // 0.
    qint64 row = -1;
    std::optional<QString> path;
    // Ties each member to its key. A typed post fills the dictionary through this list, and a
    // typed observer reads its members back through it.
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&TypedNotice::record, kRecordKey),
                                      platform::field(&TypedNotice::row, kRowKey),
                                      platform::field(&TypedNotice::path, kPathKey));
    }
};

// Another payload under the same name: what a careless poster might write.
struct SameNameOtherPayload
{
    static constexpr QLatin1String kName = kTypedName;
    int row = 0;
    // Lists no fields, so `row` doesn't go into a dictionary. The clash with TypedNotice lies in
    // the struct type alone.
    static constexpr auto fields() { return platform::noticeFields(); }
};

} // namespace

TEST_F(NotificationCenterTest, TypedPostKeepsTheDictionaryUntypedObserversRead)
{
    auto record = std::make_shared<Record>();
    QList<QVariantMap> seen;
    center.addObserver(kTypedName, nullptr, [&](const Notification &n) { seen << n.userInfo(); });

    center.post(nullptr, TypedNotice{record, 7, std::nullopt});
    center.post(nullptr, TypedNotice{nullptr, 0, QStringLiteral("/Volumes/Root/a")});

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].keys(), (QStringList{kRecordKey, kRowKey})); // an empty optional leaves its key out
    // The record goes in as a shared_ptr, so an untyped observer can share ownership of it and not
    // just borrow a pointer.
    EXPECT_EQ(platform::sharedFromVariant<Record>(seen[0].value(kRecordKey)), record);
    // The row is stored as qint64, the member's own type, and not narrowed to int although 7 would
    // fit.
    EXPECT_EQ(seen[0].value(kRowKey).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(seen[0].value(kRowKey).toLongLong(), 7);
    EXPECT_EQ(seen[1].value(kPathKey).toString(), QStringLiteral("/Volumes/Root/a"));
}

TEST_F(NotificationCenterTest, TypedObserverReadsTypedAndUntypedPostsWithItsFilter)
{
    auto record = std::make_shared<Record>();
    int mine = 0;
    std::vector<TypedNotice> received;
    std::vector<NotificationObject> objects;
    std::thread::id deliveredOn;
    // A typed observer may take the Notification as a second argument to reach what the struct
    // doesn't hold, here the object. The other typed observers in these tests take the struct
    // alone.
    center.observe<TypedNotice>(&mine, [&](const TypedNotice &notice, const Notification &n) {
        received.push_back(notice);
        objects.push_back(n.object());
        deliveredOn = std::this_thread::get_id();
    });

    center.post(&mine, TypedNotice{record, 3, QStringLiteral("p")});
    center.post(nullptr, TypedNotice{record, 4, std::nullopt}); // another object: filtered out
    // An untyped post of the name, as a peer or a stored dictionary gives it:
    // a number of another type converts, a missing key keeps the default.
    center.post(kTypedName, &mine, {{kRowKey, 9}, {kRecordKey, platform::variantFromPointer(record.get())}});
    // Joining before the checks makes the other thread's writes to the vectors visible here and
    // keeps two threads from using them at once.
    std::thread([&] { center.post(&mine, TypedNotice{}); }).join();

    // Four posts were made, and the one without the object was filtered out. The checks below
    // index up to 2, so a wrong count ends the test.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].record, record);
    EXPECT_EQ(received[0].row, 3);
    EXPECT_EQ(received[0].path, QStringLiteral("p"));
    // The dictionary held 9 as an int, and it was converted to the member's qint64.
    EXPECT_EQ(received[1].row, 9);
    EXPECT_EQ(received[1].record, nullptr); // a plain pointer is no shared_ptr
    EXPECT_FALSE(received[1].path.has_value());
    // The post from the other thread carried a default struct, so the row arrives as the default
    // -1.
    EXPECT_EQ(received[2].row, -1);
    EXPECT_NE(deliveredOn, std::this_thread::get_id()); // on the posting thread
    EXPECT_EQ(objects[0], NotificationObject(&mine));
}

TEST_F(NotificationCenterTest, AnotherPayloadTypeForATypedNameIsRefusedAndReported)
{
    QStringList reported;
    center.setMismatchHandler([&](const QString &message) { reported << message; });
    int typed = 0;
    int untyped = 0;
    center.observe<TypedNotice>(nullptr, [&](const TypedNotice &) { ++typed; });
    center.addObserver(kTypedName, nullptr, [&](const Notification &) { ++untyped; });

    struct Case
    {
        const char *what;
        std::function<void()> act;
    };
    // Each attempt is refused and then followed by a correct post, which shows that the name still
    // works after a refusal. The refused observer raises the same counter as the proper one, so it
    // would show up there if it were ever called.
    const Case cases[] = {
        {"post", [&] { center.post(nullptr, SameNameOtherPayload{1}); }},
        {"observe",
         [&] { EXPECT_FALSE(center.observe<SameNameOtherPayload>(nullptr, [&](const auto &) { ++typed; }).isValid()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        center.post(nullptr, TypedNotice{});
    }

    EXPECT_EQ(typed, 2);   // only the two well-typed posts
    EXPECT_EQ(untyped, 2); // the refused post reached nobody
    // One message for the refused post and one for the refused observer. This is an ASSERT because
    // the next lines read the first message.
    ASSERT_EQ(reported.size(), 2);
    // The message names both the struct that was refused and the one that the name belongs to.
    EXPECT_TRUE(reported[0].contains(QStringLiteral("SameNameOtherPayload"))) << reported[0].toStdString();
    EXPECT_TRUE(reported[0].contains(QStringLiteral("TypedNotice"))) << reported[0].toStdString();
    // The messages given to the handler are also kept by the centre until they are taken, and
    // taking them empties the list.
    EXPECT_EQ(center.takeMismatches(), reported);
    EXPECT_TRUE(center.takeMismatches().isEmpty());
}

TEST(NotificationCenterDefaultTest, AMismatchOnTheProcessCentreFailsTheTestItHappensIn)
{
    // The shared test main turns every refusal on the process-wide centre
    // into a failure of the running test.
    EXPECT_NONFATAL_FAILURE(
        {
            NotificationCenter::defaultCenter().post(nullptr, TypedNotice{});
            NotificationCenter::defaultCenter().post(nullptr, SameNameOtherPayload{});
        },
        "SameNameOtherPayload");
    // The handler's failure was expected and caught above, but the centre has kept the message as
    // well. Taking it here leaves none behind on a centre that later tests share.
    EXPECT_EQ(NotificationCenter::defaultCenter().takeMismatches().size(), 1);
}

namespace {

inline constexpr QLatin1String kLateName{"lateNotice"};

// Posted typed only at the end of the test below, after untyped posts of its name.
struct LateNotice : platform::NoPayload
{
    // The name is all this struct has to state; the base covers the fields that a notice without
    // payload doesn't have.
    static constexpr QLatin1String kName = kLateName;
};

} // namespace

TEST_F(NotificationCenterTest, AnUntypedPostOfANameNoStructOwnsIsReportedAndStillDelivered)
{
    QStringList reported;
    center.setUntypedNameHandler([&](const QString &message) { reported << message; });
    QStringList delivered;
    // Registered without a name, so this single observer sees the posts of all three cases.
    center.addObserver(QString(), nullptr, [&](const Notification &n) { delivered << n.name(); });

    struct Case
    {
        const char *what;
        QString name;
        bool reported;
    };
    // What decides is whether a struct of the program declares the name, not whether the post was
    // typed: the second and third cases are untyped too and pass without a report.
    const Case cases[] = {
        {"a name no struct of the program owns", QStringLiteral("noStructOwnsThis"), true},
        {"a name a struct owns, posted as a peer would", kTypedName, false},
        // Declared as the program starts, not at its first typed post.
        {"a name whose struct is first used after this post", kLateName, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        delivered.clear();
        center.post(c.name, nullptr, {{kRowKey, 1}});
        EXPECT_EQ(delivered, QStringList{c.name}); // the check never keeps a post from its observers
        // Must hold before the message is read below, since indexing an empty list is not allowed.
        ASSERT_EQ(reported.size(), c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_TRUE(reported[0].contains(c.name)) << reported[0].toStdString();
        }
    }

    reported.clear();
    center.post(nullptr, TypedNotice{});
    // The first typed post of this struct. Its name was already known in the third case above, so
    // the order of use doesn't matter.
    center.post(nullptr, LateNotice{});
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_TRUE(center.takeMismatches().isEmpty()); // not a payload mismatch
}

TEST_F(NotificationCenterTest, WithoutAnUntypedNameHandlerNothingIsChecked)
{
    int delivered = 0;
    // No struct owns this name, yet without a handler the post goes through with no report. The
    // mismatch list checked below is for payload types and stays empty too.
    center.addObserver(QStringLiteral("noStructOwnsThis"), nullptr, [&](const Notification &) { ++delivered; });
    center.post(QStringLiteral("noStructOwnsThis"));
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(center.takeMismatches().isEmpty());
}

TEST(NotificationCenterDefaultTest, AnUntypedNameOnTheProcessCentresFailsTheTestItHappensIn)
{
    // The shared test main checks the process-wide centre and the workspace's.
    EXPECT_NONFATAL_FAILURE(NotificationCenter::defaultCenter().post(QStringLiteral("noStructOwnsThis")),
                            "noStructOwnsThis");
    // The workspace's centre is checked separately from the default one. The macro wants exactly
    // one non-fatal failure containing the text, raised on this thread, which works because the
    // check runs within post().
    EXPECT_NONFATAL_FAILURE(
        platform::sharedWorkspace()->notificationCenter().post(QStringLiteral("noStructOwnsThisEither")),
        "noStructOwnsThisEither");
    // A name with its struct passes, typed or not.
    NotificationCenter::defaultCenter().post(kTypedName);
    // Outside the macro on purpose: a report for either of these two posts would fail this test.
    NotificationCenter::defaultCenter().post(nullptr, TypedNotice{});
}

namespace {

inline constexpr QLatin1String kFlagName{"flagNotice"};
inline constexpr QLatin1String kFlagKey{"flag"};

struct FlagNotice
{
    static constexpr QLatin1String kName = kFlagName;
    // A flag that is missing or can't be read ends up false, so an observer can't tell that from a
    // posted NO.
    bool flag = false;
    static constexpr auto fields() { return platform::noticeFields(platform::field(&FlagNotice::flag, kFlagKey)); }
};

} // namespace

TEST_F(NotificationCenterTest, FlagsOfUntypedPostsReadAsTheSystemReadsThem)
{
    struct Case
    {
        const char *what;
        QVariant value;
        bool expected;
    };
    // Numbers of any type are true unless they are zero. NaN compares unequal to zero in C++ and
    // so needs a rule of its own to read as false. Text is false whatever it says, whereas
    // QVariant's own toBool() would turn "true" into true.
    const Case cases[] = {
        {"YES", true, true},
        {"NO", false, false},
        {"a non-zero number", qint64(2), true},
        {"an unsigned number", quint64(1), true},
        {"zero", 0, false},
        {"NaN", std::nan(""), false},
        {"text saying true", QStringLiteral("true"), false},
        {"nothing", QVariant(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NotificationCenter local;
        // Starts empty, so an observer that was never called doesn't pass for one that read false.
        std::optional<bool> read;
        local.observe<FlagNotice>(nullptr, [&](const FlagNotice &notice) { read = notice.flag; });
        local.post(kFlagName, nullptr, {{kFlagKey, c.value}});
        EXPECT_EQ(read, c.expected);
    }
}

namespace {

inline constexpr QLatin1String kShapesName{"shapesNotice"};
inline constexpr QLatin1String kOwnerKey{"owner"};
inline constexpr QLatin1String kSizesKey{"sizes"};
inline constexpr QLatin1String kRowsKey{"rows"};

struct ShapesNotice
{
    static constexpr QLatin1String kName = kShapesName;
    // Null stands for "no owner", which is also what stays when the dictionary has no such key.
    QObject *owner = nullptr;
    std::vector<quint64> sizes;
    QList<qint64> rows;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&ShapesNotice::owner, kOwnerKey),
                                      platform::field(&ShapesNotice::sizes, kSizesKey),
                                      platform::field(&ShapesNotice::rows, kRowsKey));
    }
};

} // namespace

TEST_F(NotificationCenterTest, FieldsReadWhatTheUntypedReadersRead)
{
    // It is never started and serves only for its type: the variant holds a QTimer pointer while
    // the field asks for a QObject pointer.
    QTimer timer; // any QObject subclass
    // The two numbers have different types, qint64 and int, so each element has to be converted by
    // itself to give {3, 1}.
    const QVariant rowsAsList = QVariantList{qint64(3), 1};
    struct Case
    {
        const char *what;
        QVariantMap userInfo;
        QObject *owner;
        std::vector<quint64> sizes;
        QList<qint64> rows;
    };
    // The two containers follow different rules. The std::vector is read only from a variant
    // holding that same vector type, so the QVariantList {4, 5} leaves it empty. The QList of rows
    // is read from a QVariantList as well as from its own type.
    const Case cases[] = {
        {"a subclass pointer is cast", {{kOwnerKey, QVariant::fromValue(&timer)}}, &timer, {}, {}},
        {"a vector of ours reads from itself",
         {{kSizesKey, QVariant::fromValue(std::vector<quint64>{4, 5})}},
         nullptr,
         {4, 5},
         {}},
        {"a vector of ours is no list of numbers", {{kSizesKey, QVariantList{4, 5}}}, nullptr, {}, {}},
        {"rows from a QVariantList", {{kRowsKey, rowsAsList}}, nullptr, {}, {3, 1}},
        {"rows stored as their own list", {{kRowsKey, QVariant::fromValue(QList<qint64>{7})}}, nullptr, {}, {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NotificationCenter local;
        std::optional<ShapesNotice> read;
        local.observe<ShapesNotice>(nullptr, [&](const ShapesNotice &notice) { read = notice; });
        local.post(kShapesName, nullptr, c.userInfo);
        // The observer is called even when a value can't be read; that field just keeps its
        // default. The check has to stop the test, as the lines below look into the optional.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->owner, c.owner);
        EXPECT_EQ(read->sizes, c.sizes);
        EXPECT_EQ(read->rows, c.rows);
    }
}
