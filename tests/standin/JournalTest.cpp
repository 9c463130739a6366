#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "JournalBook.h"

namespace {

using namespace sqlstandin;

Request batch(const std::u16string& text) {
    Request r;
    r.kind = RequestKind::Batch;
    r.raw = text;
    r.text = std::string(text.begin(), text.end()); // ASCII in these tests
    return r;
}

LoginDetails acceptedLogin(const std::string& user) {
    LoginDetails login;
    login.userName = user;
    login.accepted = true;
    return login;
}

TEST(Journal, KeepsEachConnectionsRequestsInOrder) {
    JournalBook book;
    const int a = book.open();
    const int b = book.open();
    book.login(a, acceptedLogin("sa"));
    book.request(a, batch(u"one"));
    book.request(b, batch(u"two"));
    book.attention(a);
    book.request(a, batch(u"three"));
    book.roundTrip(a);
    book.close(b);

    const auto journal = book.snapshot();
    ASSERT_EQ(journal.connections.size(), 2u);
    EXPECT_EQ(journal.batchesOf(0), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(journal.batchesOfLast(), std::vector<std::string>{"two"});
    EXPECT_EQ(journal.allBatches(), (std::vector<std::string>{"one", "two", "three"}))
        << "arrival order";
    EXPECT_EQ(journal.connection(0).requests.at(1).kind, RequestKind::Attention);
    EXPECT_EQ(journal.connection(0).rawBatches().at(1), u"three");
    EXPECT_EQ(journal.attentions(), 1);
    EXPECT_EQ(journal.connection(0).roundTrips, 1);
    EXPECT_TRUE(journal.connection(1).closed);
    EXPECT_EQ(journal.lastLoggedIn().id, a);
}

TEST(Journal, ASnapshotDoesNotChangeAfterwards) {
    JournalBook book;
    const int id = book.open();
    const auto before = book.snapshot();
    book.request(id, batch(u"later"));
    EXPECT_TRUE(before.batchesOfLast().empty());
    EXPECT_EQ(book.snapshot().batchesOfLast().size(), 1u);
}

TEST(Journal, ClearingForgetsClosedConnectionsAndKeepsOpenLogins) {
    JournalBook book;
    const int closed = book.open();
    const int open = book.open();
    book.login(open, acceptedLogin("sa"));
    book.request(closed, batch(u"old"));
    book.request(open, batch(u"old too"));
    book.roundTrip(open);
    book.close(closed);

    book.clear();
    book.request(open, batch(u"new"));
    const auto journal = book.snapshot();
    ASSERT_EQ(journal.connections.size(), 1u);
    EXPECT_EQ(journal.last().id, open);
    ASSERT_TRUE(journal.last().login);
    EXPECT_EQ(journal.last().login->userName, "sa");
    EXPECT_EQ(journal.allBatches(), std::vector<std::string>{"new"});
    EXPECT_EQ(journal.last().roundTrips, 0);
}

TEST(Journal, AskingForAConnectionThatIsNotThereThrows) {
    JournalBook book;
    const auto empty = book.snapshot();
    EXPECT_THROW(empty.last(), std::out_of_range);
    EXPECT_THROW(empty.batchesOf(0), std::out_of_range);
    EXPECT_THROW(empty.lastLoggedIn(), std::out_of_range);
    book.open();
    EXPECT_THROW(book.snapshot().lastLoggedIn(), std::out_of_range) << "opened but never logged in";
}

} // namespace

namespace {

TEST(Journal, NewsOfAConnectionClearedAwayIsDropped) {
    sqlstandin::JournalBook book;
    const int id = book.open();
    book.close(id);
    book.clear();
    book.close(id);
    book.roundTrip(id);
    book.request(id, batch(u"late"));
    EXPECT_TRUE(book.snapshot().connections.empty());
}

} // namespace

namespace {

using sqlstandin::JournalBook;
using sqlstandin::JournalEntry;
using Kind = sqlstandin::JournalEntry::Kind;

std::vector<Kind> kindsOf(const sqlstandin::JournalNews& news) {
    std::vector<Kind> kinds;
    for (const auto& e : news.entries)
        kinds.push_back(e.kind);
    return kinds;
}

TEST(JournalFollowing, AReaderGetsOnlyWhatCameAfterItsCursor) {
    JournalBook book;
    const int id = book.open();
    book.login(id, acceptedLogin("sa"));
    book.request(id, batch(u"one"));

    const auto first = book.since(0, {});
    EXPECT_EQ(kindsOf(first), (std::vector<Kind>{Kind::Opened, Kind::LoggedIn, Kind::Request}));
    EXPECT_EQ(first.entries[1].login->userName, "sa");
    EXPECT_EQ(first.entries[2].request->text, "one");
    EXPECT_EQ(first.forgotten, 0u);

    book.request(id, batch(u"two"));
    book.attention(id);
    const auto second = book.since(first.cursor, {});
    ASSERT_EQ(second.entries.size(), 2u) << "nothing already read comes again";
    EXPECT_EQ(second.entries[0].request->text, "two");
    EXPECT_EQ(second.entries[1].request->kind, RequestKind::Attention);
    EXPECT_TRUE(book.since(second.cursor, {}).entries.empty());
}

TEST(JournalFollowing, AClosedConnectionTellsItsRoundTripsOnce) {
    JournalBook book;
    const int id = book.open();
    const auto opened = book.since(0, {});
    for (int i = 0; i < 3; ++i)
        book.roundTrip(id);
    book.close(id);
    book.close(id); // the connection's end closes it again
    const auto news = book.since(opened.cursor, {});
    ASSERT_EQ(kindsOf(news), std::vector<Kind>{Kind::Closed});
    EXPECT_EQ(news.entries[0].connection, id);
    EXPECT_EQ(news.entries[0].roundTrips, 3);
}

TEST(JournalFollowing, AWaitingReaderWakesForANewEntry) {
    JournalBook book;
    const int id = book.open();
    const auto cursor = book.since(0, {}).cursor;
    std::jthread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        book.request(id, batch(u"late"));
    });
    // Waits far longer than the writer needs; returns with the entry.
    const auto news = book.since(cursor, std::chrono::seconds(30));
    ASSERT_EQ(news.entries.size(), 1u);
    EXPECT_EQ(news.entries[0].request->text, "late");
}

// What the held requests of a snapshot take, counted as the book counts them.
std::size_t heldRequestBytes(const sqlstandin::Journal& journal) {
    std::size_t bytes = 0;
    for (const auto& c : journal.connections) {
        for (const auto& r : c.requests)
            bytes += sizeof r + r.raw.size() * sizeof(char16_t) + r.text.size();
    }
    return bytes;
}

TEST(JournalLimits, ManyLargeBatchesLeaveNoMoreThanTheBound) {
    constexpr std::size_t kBound = 1u << 20;
    JournalBook book({.closedConnections = 1000, .entries = 100'000, .requestBytes = kBound});
    const int id = book.open();
    const std::u16string large(100'000, u'x'); // 300 KB held: UTF-16 and UTF-8
    for (int i = 0; i < 100; ++i)
        book.request(id, batch(u"-- " + std::u16string(1, char16_t(u'0' + i % 10)) + large));

    const auto journal = book.snapshot();
    EXPECT_LE(heldRequestBytes(journal), kBound);
    const auto batches = journal.batchesOf(0);
    ASSERT_FALSE(batches.empty());
    EXPECT_LT(batches.size(), 100u);
    EXPECT_EQ(batches.back().substr(0, 4), "-- 9") << "the newest stays";

    const auto news = book.since(0, {});
    EXPECT_GT(news.forgotten, 0u) << "a reader learns that it missed entries";
    EXPECT_EQ(news.forgotten + news.entries.size(), 101u) << "the opening and 100 batches";
}

TEST(JournalLimits, TheNewestEntryStaysEvenWhenItAloneIsOverTheBound) {
    JournalBook book({.closedConnections = 10, .entries = 10, .requestBytes = 1000});
    const int id = book.open();
    book.request(id, batch(std::u16string(5000, u'y')));
    const auto batches = book.snapshot().batchesOf(0);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 5000u);
}

TEST(JournalLimits, OldClosedConnectionsGoButOpenOnesStay) {
    JournalBook book({.closedConnections = 2, .entries = 6, .requestBytes = 1u << 20});
    const int keeper = book.open();
    book.login(keeper, acceptedLogin("keeper"));
    std::vector<int> closed;
    for (int i = 0; i < 5; ++i) {
        const int id = book.open();
        book.request(id, batch(u"SELECT 1"));
        book.close(id);
        closed.push_back(id);
    }
    const auto journal = book.snapshot();
    std::vector<int> ids;
    for (const auto& c : journal.connections)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<int>{keeper, closed[3], closed[4]}));
    ASSERT_TRUE(journal.connection(0).login) << "an open connection keeps its login";
    EXPECT_EQ(journal.connection(0).login->userName, "keeper");
    EXPECT_LE(book.since(0, {}).entries.size(), 6u);
    book.request(closed[0], batch(u"news of a forgotten connection"));
    EXPECT_EQ(book.snapshot().connections.size(), 3u);
}

} // namespace
