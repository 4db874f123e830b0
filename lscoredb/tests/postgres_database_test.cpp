// Databases on a server as hosts use them, and what becomes of them when the connection fails.

#include <lscoredb/server.h>
#include <lscoredb/watch.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ask_server.h"
#include "postgres_proxy_test.h"

namespace lscoredb_test {
namespace {

using lscore::AskServer;
using lscore::SchemaOf;

// Two openers that differ in their URL have nothing in common but the server, as two machines.
class PostgresTest : public testing::Test {
 protected:
  std::string const url_ = lscore::NewServerUrl();
  Database here_{url_ + "&timeout=31"};
  Database there_{url_ + "&timeout=32"};
  Session session_{here_};
  Session other_{there_};
};

TEST_F(PostgresTest, Opener_SeesCommitsOfAnother) {
  Oid const first = CommitPair(session_, 7);
  other_.Begin();
  EXPECT_EQ(other_.Long(first, kPairValue), 7);
  other_.PutLong(first, kPairValue, 8);
  other_.Commit();
  session_.BeginReadOnly();
  EXPECT_EQ(session_.Long(first, kPairValue), 8);
}

TEST_F(PostgresTest, FirstCommitter_Wins) {
  Oid const first = CommitPair(session_, 7);
  session_.Begin();
  other_.Begin();
  session_.PutLong(first, kPairValue, 1);
  other_.PutLong(first, kPairValue, 2);
  session_.Commit();
  EXPECT_STATUS(LSCOREDB_CONFLICT, other_.TryCommit());
}

TEST_F(PostgresTest, LayoutsOfTwoOpeners_NeverShareANumber) {
  std::set<LayoutId> numbers;
  for (std::uint64_t i = 0; i < 40; ++i) {
    Session& session = i % 2 == 0 ? session_ : other_;
    session.Begin();
    numbers.insert(session.CreateLayout(1000 + i, {{LORV_TYPE_LONG, kPairValueToken}}));
    if (i % 3 == 0) session.Commit();
    if (i % 3 != 0) session.Rollback();
  }
  EXPECT_EQ(numbers.size(), 40U);
}

TEST_F(PostgresTest, ObjectsOfTwoOpeners_NeverShareAnId) {
  std::set<Oid> ids;
  for (int i = 0; i < 20; ++i) ids.insert(CommitPair(i % 2 == 0 ? session_ : other_, i));
  EXPECT_EQ(ids.size(), 20U);
}

TEST_F(PostgresTest, ReadOnlyRequest_OpensReadOnly) {
  Oid const first = CommitPair(session_, 7);
  lscoredb_options options{};
  options.size = sizeof options;
  options.access = LSCOREDB_ACCESS_READ;
  std::string const url = url_ + "&timeout=33";
  Database const reader(url, options);
  Session session(reader);
  session.Begin();
  EXPECT_EQ(session.Long(first, kPairValue), 7);
  EXPECT_STATUS(LSCOREDB_READ_ONLY_DATABASE,
                lorv_context_put_long(session.context(), first, 0, kPairValue, 8));
  session.Commit();
  EXPECT_STATUS(LSCOREDB_READ_ONLY_DATABASE, lscoredb_raise_ids(reader.get(), 1000000));
  session_.Begin();
  session_.PutLong(first, kPairValue, 8);
  session_.Commit();
  session.BeginReadOnly();
  EXPECT_EQ(session.Long(first, kPairValue), 8) << "a reader sees what others commit";
  options.access = LSCOREDB_ACCESS_WRITE;
  lscoredb* database = nullptr;
  EXPECT_STATUS(LSCOREDB_READ_ONLY_DATABASE, lscoredb_open(url.c_str(), &options, &database));
}

TEST_F(PostgresTest, Reading_CreatesNoTables) {
  std::string const url = lscore::NewServerUrl();
  lscoredb_options options{};
  options.size = sizeof options;
  options.access = LSCOREDB_ACCESS_READ;
  lscoredb* database = nullptr;
  EXPECT_STATUS(LSCOREDB_NOT_A_DATABASE, lscoredb_open(url.c_str(), &options, &database));
  std::uint32_t found = 7;
  EXPECT_STATUS(0, lscoredb_exists(url.c_str(), &found));
  EXPECT_EQ(found, 0U);
}

TEST_F(PostgresTest, Exists_SaysWhetherThereIsADatabase) {
  std::uint32_t found = 7;
  EXPECT_STATUS(0, lscoredb_exists(url_.c_str(), &found));
  EXPECT_EQ(found, 1U);
  EXPECT_STATUS(0, lscoredb_exists(lscore::NewServerUrl().c_str(), &found));
  EXPECT_EQ(found, 0U);
}

TEST_F(PostgresTest, Copies_GoToAServerAndBack) {
  Oid const first = CommitPair(session_, 7);
  TemporaryDirectory const directory;
  std::string const copy = directory / "copy";
  ASSERT_EQ(0U, lscoredb_copy(here_.get(), copy.c_str()));
  std::string const back = lscore::NewServerUrl();
  Database const local(copy);
  ASSERT_EQ(0U, lscoredb_copy(local.get(), back.c_str()));
  EXPECT_STATUS(LSCOREDB_CANNOT_OPEN, lscoredb_copy(local.get(), back.c_str()));
  for (std::string const& place : {copy, back}) {
    Database const database(place);
    Session session(database);
    session.BeginReadOnly();
    EXPECT_EQ(session.Long(first, kPairValue), 7) << place;
    session.Rollback();
    EXPECT_NE(CommitPair(session, 8), first);
  }
}

TEST_F(PostgresTest, StoppedCopy_LeavesNothing) {
  CommitPair(session_, 7);
  std::string const target = lscore::NewServerUrl();
  lscoredb_watch([](void*, std::uint64_t, std::uint64_t) -> std::uint32_t { return 1; }, nullptr);
  EXPECT_STATUS(LSCOREDB_STOPPED, lscoredb_copy(here_.get(), target.c_str()));
  lscoredb_watch(nullptr, nullptr);
  EXPECT_EQ(
      AskServer("SELECT count(*) FROM pg_tables WHERE schemaname = $$" + SchemaOf(target) + "$$"),
      "0\n");
  EXPECT_STATUS(0, lscoredb_copy(here_.get(), target.c_str()));
}

// Each may lose the race for any of the tables.
TEST_F(PostgresTest, FirstOpeners_AtTheSameTime_AllSucceed) {
  constexpr int kOpeners = 12;
  for (int round = 0; round < 5; ++round) {
    std::string const place = lscore::NewServerUrl();
    std::barrier begin(kOpeners);
    std::vector<std::thread> openers;
    for (int i = 0; i < kOpeners; ++i) {
      openers.emplace_back([&, i] {
        std::string const own = place + "&timeout=" + std::to_string(40 + i);
        lscoredb* database = nullptr;
        begin.arrive_and_wait();
        EXPECT_STATUS(0, lscoredb_open(own.c_str(), nullptr, &database)) << lscoredb_open_error();
        if (database == nullptr) return;
        EXPECT_STATUS(0, lscoredb_close(database));
      });
    }
    for (std::thread& each : openers) each.join();
  }
}

// One that waits for a copy which fails may make its own; that one stays.
TEST_F(PostgresTest, StoppedCopies_LeaveTheCopyOfAnother) {
  Oid const row = CommitPair(session_, 7);
  std::string const target = lscore::NewServerUrl();
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (lscoredb_copy(there_.get(), target.c_str()) != 0) {
    }
    done = true;
  });
  lscoredb_watch([](void*, std::uint64_t, std::uint64_t) -> std::uint32_t { return 1; }, nullptr);
  do {
    EXPECT_NE(lscoredb_copy(here_.get(), target.c_str()), 0U);
  } while (!done);
  lscoredb_watch(nullptr, nullptr);
  other.join();
  Database const copy(target);
  Session session(copy);
  session.BeginReadOnly();
  EXPECT_EQ(session.Long(row, kPairValue), 7);
}

TEST_F(PostgresTest, TablesOfOtherPrograms_AreNotTouched) {
  std::string const target = lscore::NewServerUrl();
  std::string const table = SchemaOf(target) + ".rows";
  ASSERT_EQ(AskServer("CREATE SCHEMA " + SchemaOf(target) + "; CREATE TABLE " + table +
                      "(a) AS SELECT 7"),
            "");
  EXPECT_STATUS(LSCOREDB_CANNOT_OPEN, lscoredb_copy(here_.get(), target.c_str()));
  std::string const refusal = lscoredb_open_error();
  EXPECT_NE(refusal.find("holds tables of another program"), refusal.npos) << refusal;
  lscoredb* database = nullptr;
  EXPECT_STATUS(LSCOREDB_CANNOT_OPEN, lscoredb_open(target.c_str(), nullptr, &database));
  EXPECT_EQ(AskServer("SELECT a FROM " + table), "7\n");
}

TEST_F(PostgresTest, CreationLock_IsHeldByOneAtATime) {
  EXPECT_STATUS(0, lscoredb_lock_creation(here_.get()));
  EXPECT_STATUS(LSCOREDB_IN_USE, lscoredb_lock_creation(here_.get()));
  std::atomic<bool> let_go{false};
  bool waited = false;
  std::thread other([&] {
    EXPECT_STATUS(0, lscoredb_lock_creation(there_.get()));
    waited = let_go;
    EXPECT_STATUS(0, lscoredb_unlock_creation(there_.get()));
  });
  Oid const row = CommitPair(session_, 7);  // who has the lock can write
  EXPECT_NE(row, 0U);
  let_go = true;
  EXPECT_STATUS(0, lscoredb_unlock_creation(here_.get()));
  other.join();
  EXPECT_TRUE(waited);
  EXPECT_STATUS(0, lscoredb_lock_creation(here_.get()));
}

std::string OpenError(std::string const& url, std::uint32_t status) {
  lscoredb* database = nullptr;
  EXPECT_STATUS(status, lscoredb_open(url.c_str(), nullptr, &database)) << url;
  return lscoredb_open_error();
}

TEST(PostgresOpenTest, Errors_ContainNoPasswords) {
  std::string const server = "@/postgres?host=" + ServerDirectory();
  std::string const wrong =
      OpenError("postgresql://guarded:hidden1" + server, LSCOREDB_CANNOT_OPEN);
  EXPECT_TRUE(wrong.starts_with("the database at postgresql://guarded:***" + server + ": "))
      << wrong;
  EXPECT_NE(wrong.find("password authentication failed"), wrong.npos) << wrong;
  std::vector<std::string> const urls = {
      "postgresql://guarded" + server + "&password=hidden1", "postgresql://a:hid/den1" + server,
      "postgresql://a:hid%zzden1" + server, "postgresql://a:hid?den1@[::1/x",
      "postgresql://a:hidden1" + server + "&timeout=x"};
  for (std::string const& url : urls) {
    std::string const refusal = OpenError(url, LSCOREDB_CANNOT_OPEN);
    EXPECT_NE(refusal, "") << url;
    EXPECT_EQ(refusal.find("hid"), refusal.npos) << refusal;
    EXPECT_EQ(refusal.find("den1"), refusal.npos) << refusal;
  }
  std::string const port = OpenError("postgresql://a:hidden1@host:port/x", LSCOREDB_SERVER_LOST);
  EXPECT_NE(port.find("invalid integer value \"port\""), port.npos) << port;
  EXPECT_EQ(port.find("hidden1"), port.npos) << port;
}

TEST(PostgresOpenTest, UnreachableServer_IsLost) {
  for (std::string const& url :
       {std::string("postgresql://app@127.0.0.1:1/shop"), std::string("postgresql:///x?host=/none"),
        "postgresql:///x?host=" + ServerDirectory() + "&port=1"}) {
    EXPECT_NE(OpenError(url, LSCOREDB_SERVER_LOST), "") << url;
  }
}

// Takes connections and never says a word, as a machine does that lost its network.
class SilentServer {
 public:
  SilentServer() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* const any = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(bind(socket_, any, size), 0);
    EXPECT_EQ(listen(socket_, 8), 0);
    EXPECT_EQ(getsockname(socket_, any, &size), 0);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~SilentServer() { close(socket_); }
  SilentServer(SilentServer const&) = delete;
  SilentServer& operator=(SilentServer const&) = delete;
  std::string const& port() const { return port_; }

 private:
  int socket_;
  std::string port_;
};

TEST(PostgresOpenTest, SilentHost_IsPassedOver) {
  SilentServer const silent;
  std::string const options = "?user=sagleme&timeout=2&schema=nobody";
  std::uint32_t found = 7;
  std::string const both = "postgresql:///postgres" + options + "&host=127.0.0.1," +
                           ServerDirectory() + "&port=" + silent.port() + ",5432";
  EXPECT_STATUS(0, lscoredb_exists(both.c_str(), &found));
  EXPECT_EQ(found, 0U);
  std::string const refusal = OpenError(
      "postgresql://127.0.0.1:" + silent.port() + "/postgres" + options, LSCOREDB_SERVER_LOST);
  EXPECT_NE(refusal.find("the server does not answer"), refusal.npos) << refusal;
}

TEST(PostgresOpenTest, HostsOfAUrl_AreTriedInTurn) {
  std::string const url = lscore::NewServerUrl() + "&host=/none," + ServerDirectory();
  lscoredb* database = nullptr;
  EXPECT_STATUS(0, lscoredb_open(url.c_str(), nullptr, &database)) << lscoredb_open_error();
  EXPECT_STATUS(0, lscoredb_close(database));
  std::string const refusal = OpenError("postgresql:///x?host=/none,/gone", LSCOREDB_SERVER_LOST);
  EXPECT_NE(refusal.find("/none"), refusal.npos) << refusal;
  EXPECT_NE(refusal.find("/gone"), refusal.npos) << refusal;
}

TEST(PostgresOpenTest, MissingRights_AreNamed) {
  std::string const url = "postgresql://guarded:secret@/postgres?host=" + ServerDirectory();
  std::string const refusal = OpenError(url, LSCOREDB_CANNOT_OPEN);
  EXPECT_NE(refusal.find("permission denied for database postgres"), refusal.npos) << refusal;
}

TEST(PostgresOpenTest, RefusalOfTheServer_GivesItsReason) {
  std::string const url = "postgresql:///no_such_database?user=sagleme&host=" + ServerDirectory();
  lscoredb* database = nullptr;
  EXPECT_STATUS(LSCOREDB_CANNOT_OPEN, lscoredb_open(url.c_str(), nullptr, &database));
  EXPECT_NE(std::string(lscoredb_open_error()).find("no_such_database"), std::string::npos);
  EXPECT_STATUS(LSCOREDB_SERVER_LOST,
                lscoredb_open("postgresql:///x?host=/nowhere", nullptr, &database));
  for (char const* const bad :
       {"schema=", "timeout=never", "timeout=-1", "schema=%zz", "changes_interval=0",
        "changes_interval=1s", "changes_interval=nan", "changes_interval=3601"}) {
    std::string const with_bad = url + "&" + bad;
    EXPECT_STATUS(LSCOREDB_CANNOT_OPEN, lscoredb_open(with_bad.c_str(), nullptr, &database)) << bad;
  }
}

TEST_F(PostgresProxyTest, WarmReads_NeedNoRoundTripAndColdOnesNeedOne) {
  Oid const row = CommitPair(*session_, 2);
  std::uint64_t const before = proxy_.round_trips();
  session_->BeginReadOnly();
  EXPECT_EQ(proxy_.round_trips() - before, 1U);
  EXPECT_EQ(session_->Long(row, kPairValue), 2);
  EXPECT_EQ(proxy_.round_trips() - before, 2U);
  EXPECT_EQ(session_->Long(row, kPairValue), 2);
  session_->Rollback();
  EXPECT_EQ(proxy_.round_trips() - before, 2U);
  session_->BeginReadOnly();
  EXPECT_EQ(session_->Long(row, kPairValue), 2);
  EXPECT_EQ(proxy_.round_trips() - before, 3U);
}

TEST_F(PostgresProxyTest, Commit_TakesOneRoundTrip) {
  Oid const row = CommitPair(*session_, 2);
  auto const trips_of_commit = [&] {
    std::uint64_t const before = proxy_.round_trips();
    session_->Commit();
    return proxy_.round_trips() - before;
  };
  session_->Begin();
  PairWorld const world(*session_);
  session_->PutLong(row, kPairValue, 4);
  EXPECT_EQ(trips_of_commit(), 1U);
  session_->Begin();
  session_->PutLong(session_->Insert(world.layout), kPairValue, 5);
  EXPECT_EQ(trips_of_commit(), 1U);
  session_->Begin();
  session_->Delete(row);
  EXPECT_EQ(trips_of_commit(), 1U);
  session_->Begin();
  session_->CreateLayout(kPairTable + 1, {{LORV_TYPE_LONG, kPairValueToken}});
  EXPECT_EQ(trips_of_commit(), 2U) << "a change of the schema";
}

// One that is refused is tried once more, to find out why.
TEST_F(PostgresProxyTest, RefusedCommit_TakesAnotherRoundTrip) {
  Oid const row = CommitPair(*session_, 2);
  Database const direct(url_ + "&timeout=6");
  Session other(direct);
  session_->Begin();
  session_->PutLong(row, kPairValue, 4);
  other.Begin();
  other.PutLong(row, kPairValue, 3);
  other.Commit();
  std::uint64_t const before = proxy_.round_trips();
  EXPECT_STATUS(LSCOREDB_CONFLICT, session_->TryCommit());
  EXPECT_EQ(proxy_.round_trips() - before, 2U);
}

// Once the process has reserved ids and knows the indexes. By the store's own count, to which
// asking for it adds one: the proxy does not see where a request of several pieces ends.
TEST_F(PostgresProxyTest, ManyInserts_TakeNoRoundTripsOfTheirOwn) {
  auto const trips = [this] {
    lscoredb_statistics now{};
    now.size = sizeof now;
    EXPECT_STATUS(0, lscoredb_stats(database_.get(), &now));
    return now.round_trips;
  };
  CommitPair(*session_, 2);
  session_->Begin();
  PairWorld const world(*session_);
  session_->Rollback();
  for (int i = 0; i < 3; ++i) {
    std::uint64_t const before = trips();
    session_->Begin();
    for (int n = 0; n < 100; ++n) session_->PutLong(session_->Insert(world.layout), kPairValue, n);
    session_->Commit();
    EXPECT_EQ(trips() - before - 1, 2U);
  }
}

TEST_F(PostgresProxyTest, RowsInMemory_OutliveCommitsOfOthers) {
  Oid const row = CommitPair(*session_, 2);
  session_->BeginReadOnly();
  session_->Long(row, kPairValue);
  session_->Rollback();
  {
    Database const direct(url_ + "&timeout=6");
    Session other(direct);
    CommitPair(other, 3);
  }
  std::uint64_t const before = proxy_.round_trips();
  session_->BeginReadOnly();
  EXPECT_EQ(session_->Long(row, kPairValue), 2);
  EXPECT_EQ(proxy_.round_trips() - before, 1U);
}

TEST_F(PostgresProxyTest, RowsOfAScan_ComeTogether) {
  session_->Begin();
  PairWorld const world(*session_);
  for (int i = 0; i < 38; ++i) {
    session_->PutLong(session_->Insert(world.layout), kPairValue, 100 + i);
  }
  session_->Commit();
  Database const cold(url_ + "&timeout=6");
  Session reader(cold);
  reader.BeginReadOnly();
  PairWorld const seen(reader);
  std::uint64_t before = proxy_.round_trips();
  Scanner scan(reader, seen.index);
  EXPECT_EQ(proxy_.round_trips() - before, 1U) << "a page of 16 entries";
  std::int64_t sum = 0;
  before = proxy_.round_trips();
  while (Oid const row = scan.Next()) sum += *reader.Long(row, kPairValue);
  EXPECT_EQ(sum, 38 * 100 + 37 * 38 / 2);
  // The rows of the page, and a page of 512 with its rows.
  EXPECT_EQ(proxy_.round_trips() - before, 2U);
}

TEST_F(PostgresProxyTest, ScanWithoutReads_FetchesNoRows) {
  session_->Begin();
  PairWorld const world(*session_);
  for (int i = 0; i < 8; ++i) session_->PutLong(session_->Insert(world.layout), kPairValue, i);
  session_->Commit();
  Database const cold(url_ + "&timeout=6");
  Session reader(cold);
  reader.BeginReadOnly();
  PairWorld const seen(reader);
  std::uint64_t const before = proxy_.round_trips();
  EXPECT_EQ(reader.Scan(seen.index).size(), 10U);
  EXPECT_EQ(proxy_.round_trips() - before, 1U);
}

// The first of them is the process's second commit, which takes two round trips.
TEST_F(PostgresProxyTest, CommitWhoseReplyIsLost_IsFoundToHaveSucceeded) {
  for (int i = 0; i < 3; ++i) {
    proxy_.CutNext(Cut::kAfterCommit);
    bool seen = false;
    EXPECT_STATUS(0, CommitObject(&seen));
    EXPECT_TRUE(seen);
  }
}

// The process does not learn which commit it was, and keeps nothing of it in memory.
TEST_F(PostgresProxyTest, UpdateWhoseReplyIsLost_IsSeenByItsProcess) {
  Oid const row = CommitPair(*session_, 2);
  for (int value = 3; value < 6; ++value) {
    session_->Begin();
    session_->PutLong(row, kPairValue, value);
    proxy_.CutNext(Cut::kAfterCommit);
    EXPECT_STATUS(0, session_->TryCommit());
    EXPECT_TRUE(proxy_.has_cut());
    session_->BeginReadOnly();
    EXPECT_EQ(session_->Long(row, kPairValue), value);
    session_->Rollback();
  }
}

TEST_F(PostgresProxyTest, CommitThatNobodyCanQuery_IsLeftOpen) {
  proxy_.CutNext(Cut::kAndClose);
  bool seen = false;
  EXPECT_STATUS(LSCOREDB_COMMIT_UNKNOWN, CommitObject(&seen));
  EXPECT_TRUE(seen);
}

TEST_F(PostgresProxyTest, CommitOutcome_CanBeAskedLater) {
  std::uint32_t committed = 7;
  EXPECT_STATUS(LSCOREDB_NO_TRANSACTION, lscoredb_commit_outcome(session_->context(), &committed));
  for (Cut const cut : {Cut::kAndClose, Cut::kBeforeAndClose, Cut::kAndClose}) {
    session_->Begin();
    session_->Insert(PairWorld(*session_).layout);
    proxy_.CutNext(cut);
    EXPECT_STATUS(LSCOREDB_COMMIT_UNKNOWN, session_->TryCommit());
    EXPECT_STATUS(LSCOREDB_COMMIT_UNKNOWN,
                  lscoredb_commit_outcome(session_->context(), &committed));
    proxy_.Open();
    for (int i = 0; i < 2; ++i) {
      EXPECT_STATUS(0, lscoredb_commit_outcome(session_->context(), &committed));
      EXPECT_EQ(committed, cut == Cut::kAndClose ? 1U : 0U);
    }
  }
  session_->Begin();
  EXPECT_STATUS(LSCOREDB_NO_TRANSACTION, lscoredb_commit_outcome(session_->context(), &committed));
}

TEST_F(PostgresProxyTest, Statistics_CountRoundTrips) {
  lscoredb_statistics before{};
  before.size = sizeof before;
  ASSERT_EQ(0U, lscoredb_stats(database_.get(), &before));
  std::uint64_t const seen = proxy_.round_trips();
  for (int i = 0; i < 3; ++i) CommitPair(*session_, i);
  std::uint64_t const made = proxy_.round_trips() - seen;
  lscoredb_statistics after = before;
  ASSERT_EQ(0U, lscoredb_stats(database_.get(), &after));
  EXPECT_EQ(after.round_trips - before.round_trips, made + 1) << "they ask for themselves too";
}

TEST_F(PostgresProxyTest, CommitThatDidNotArrive_IsSentAgain) {
  CommitPair(*session_, 2);
  proxy_.CutNext(Cut::kBeforeCommit);
  bool seen = false;
  EXPECT_STATUS(0, CommitObject(&seen));
  EXPECT_TRUE(seen);
}

// A change of the schema is not sent in one round trip.
TEST_F(PostgresProxyTest, ChangeOfTheSchemaThatDidNotArrive_IsRefused) {
  session_->Begin();
  session_->CreateLayout(kPairTable + 1, {{LORV_TYPE_LONG, kPairValueToken}});
  proxy_.CutNext(Cut::kBeforeCommit);
  EXPECT_STATUS(LSCOREDB_SERVER_LOST, session_->TryCommit());
  EXPECT_TRUE(proxy_.has_cut());
}

TEST_F(PostgresProxyTest, CutConnections_AreReplaced) {
  proxy_.Close();
  EXPECT_STATUS(LSCOREDB_SERVER_LOST, lscoredb_begin(session_->context(), LSCOREDB_READ_WRITE));
  proxy_.Open();
  Oid const row = CommitPair(*session_, 5);
  session_->BeginReadOnly();
  EXPECT_EQ(session_->Long(row, kPairValue), 5);
}

TEST_F(PostgresProxyTest, SnapshotThatLosesItsConnection_SaysSo) {
  Oid const row = CommitPair(*session_, 5);
  session_->BeginReadOnly();
  proxy_.Close();
  std::int64_t value = 0;
  EXPECT_STATUS(LSCOREDB_SERVER_LOST,
                lorv_context_get_long(session_->context(), row, 0, kPairValue, &value));
  proxy_.Open();
  session_->Rollback();
  session_->BeginReadOnly();
  EXPECT_EQ(session_->Long(row, kPairValue), 5);
}

}  // namespace
}  // namespace lscoredb_test
