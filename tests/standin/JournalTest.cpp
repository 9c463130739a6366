#include <gtest/gtest.h>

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

TEST(Journal, KeepsEachConnectionsRequestsInOrder) {
    JournalBook book;
    const int a = book.open();
    const int b = book.open();
    LoginDetails login;
    login.userName = "sa";
    login.accepted = true;
    book.login(a, login);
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
    LoginDetails login;
    login.userName = "sa";
    login.accepted = true;
    book.login(open, login);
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
