// Backups of databases on a server, by the host library and by the command.

#include <gtest/gtest.h>
#include <lscoredb/watch.h>

#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sagleme/backup.hpp>
#include <sagleme/changes.hpp>
#include <sagleme/check.hpp>
#include <sagleme/host.hpp>

#include "postgres_url.h"
#include "server_proxy.h"
#include "tool/run_tool.h"

namespace sagleme {
namespace {

using Json = nlohmann::json;
using tool_test::Arguments;
using tool_test::Result;
using tool_test::RunTool;
using Names = std::map<std::uint64_t, std::u16string>;

constexpr std::uint64_t kLots = std::uint64_t{1} << 30;

// `Path` names places in a directory that goes with the test.
class ServerBackupTest : public tool_test::ToolTest {
 protected:
  ServerBackupTest() {
    Context const context(database_);
    Transaction transaction(context);
    CreateTable(transaction, u"Shop.Item", u"", std::array{ColumnSpec{u"Name", Type::kString}});
    transaction.Commit();
    AddItems(500);
  }

  void AddItems(int count) const {
    Context const context(database_);
    Transaction transaction(context);
    for (int i = 0; i < count; ++i) {
      Object object = Object::Create(transaction, *transaction.table(u"Shop.Item"));
      object.Set(u"Name", u"name of " + ToUtf16(std::to_string(object.id().value)));
    }
    transaction.Commit();
  }
  static Names NamesIn(Database const& database) {
    Context const context(database);
    Transaction transaction(context, Access::kReadOnly);
    Property<std::u16string> const name(*transaction.table(u"Shop.Item"), u"Name");
    Names names;
    for (Object const& each : Range::Only(transaction, *transaction.table(u"Shop.Item"))) {
      names[each.id().value] = name.GetOr(each, u"");
    }
    return names;
  }
  Names Restored(std::string const& name, RestoreOptions const& options = {}) const {
    Restore(backup(), Path(name), options);
    CheckDatabase(Path(name), {}, [](Finding const& finding) { ADD_FAILURE() << finding.what; });
    return NamesIn(Database::Open(Path(name)));
  }
  // The status and the text with which it is refused.
  template <typename Work>
  static std::string Refusal(Work const& work) {
    try {
      work();
    } catch (Error const& error) {
      return std::to_string(error.status()) + " " + error.what();
    }
    return "done";
  }
  std::string backup() const { return Path("backup"); }

  std::string const url_ = lscore::NewServerUrl();
  Database database_ = Database::Create(url_);
};

TEST_F(ServerBackupTest, FullParts_RestoreTheServersStates) {
  BackupPart const first = *Backup(database_, backup());
  EXPECT_TRUE(first.full);
  Names const before = NamesIn(database_);
  AddItems(30);
  BackupPart const second = *Backup(database_, backup(), {.full = true});
  EXPECT_LT(first.last, second.last);
  VerifyBackup(backup());
  EXPECT_EQ(NamesIn(database_), Restored("newest"));
  EXPECT_EQ(530u, NamesIn(database_).size());
  EXPECT_EQ(before, Restored("first", {.until_commit = first.last}));
  EXPECT_EQ(before, Restored("then", {.until_time = first.time}));
  std::string const between =
      Refusal([&] { Restore(backup(), Path("between"), {.until_time = second.time - 1}); });
  EXPECT_TRUE(between.starts_with(std::to_string(LSCOREDB_NOT_IN_BACKUP))) << between;
  BackupPart const third = *Backup(database_, backup(), {.full = true, .prune = true});
  EXPECT_EQ(1u, ListBackup(backup()).size());
  EXPECT_EQ(3u, third.number);
}

TEST_F(ServerBackupTest, Increments_AreRefusedWhetherChangesAreKeptOrNot) {
  Backup(database_, backup());
  for (bool const keeps : {false, true}) {
    if (keeps) KeepChanges(database_, {.bytes = kLots});
    AddItems(1);
    std::string const refusal = Refusal([&] { Backup(database_, backup()); });
    EXPECT_TRUE(refusal.starts_with(std::to_string(LSCOREDB_NEEDS_FULL_BACKUP))) << refusal;
    EXPECT_NE(refusal.npos, refusal.find("only a database in a directory has a log")) << refusal;
    EXPECT_EQ(1u, ListBackup(backup()).size());
  }
  Backup(database_, backup(), {.full = true});
  EXPECT_EQ(NamesIn(database_), Restored("restored"));
  EXPECT_EQ(kLots, Kept(Database::Open(Path("restored"))).retention.bytes);
}

TEST_F(ServerBackupTest, OpenedOnlyToRead_IsBackedUp) {
  lscoredb_options options{};
  options.size = sizeof options;
  options.access = LSCOREDB_ACCESS_READ;
  lscoredb* reader = nullptr;
  ASSERT_EQ(0u, lscoredb_open((url_ + "&timeout=31").c_str(), &options, &reader));
  EXPECT_EQ(0u, lscoredb_backup(reader, backup().c_str(), 0, nullptr)) << lscoredb_open_error();
  EXPECT_EQ(0u, lscoredb_close(reader));
  EXPECT_EQ(NamesIn(database_), Restored("restored"));
}

TEST_F(ServerBackupTest, AnotherDatabase_IsRefused) {
  Backup(database_, backup());
  Database const other = Database::Create(lscore::NewServerUrl());
  std::string const refusal = Refusal([&] { Backup(other, backup(), {.full = true}); });
  EXPECT_TRUE(refusal.starts_with(std::to_string(LSCOREDB_OTHER_BACKUP))) << refusal;
  Database const restored = [&] {
    Restore(backup(), Path("restored"));
    return Database::Open(Path("restored"));
  }();
  EXPECT_NE("done", Refusal([&] { Backup(restored, backup(), {.full = true}); }));
}

// Cuts the server off at its nth step of a call.
class CutAtStep {
 public:
  CutAtStep(lscoredb_test::ServerProxy& proxy, int step) : proxy_(proxy), left_(step) {
    lscoredb_watch(Call, this);
  }
  ~CutAtStep() { lscoredb_watch(nullptr, nullptr); }
  CutAtStep(CutAtStep const&) = delete;
  CutAtStep& operator=(CutAtStep const&) = delete;

 private:
  static std::uint32_t Call(void* user, std::uint64_t, std::uint64_t) {
    auto* const self = static_cast<CutAtStep*>(user);
    if (--self->left_ == 0) self->proxy_.Close();
    return 0;
  }

  lscoredb_test::ServerProxy& proxy_;
  int left_;
};

TEST_F(ServerBackupTest, LostServer_LeavesTheBackupAsItWas) {
  std::string url = url_;
  std::string const server = lscore::ServerDirectory();
  lscoredb_test::ServerProxy proxy(server, Path(""));
  url.replace(url.find(server), server.size(), Path(""));
  Backup(database_, backup());
  std::size_t parts = 1;
  int lost = 0;
  for (int step = 1; step < 5000; step *= 3) {
    SCOPED_TRACE(step);
    proxy.Open();
    // Each opens the database anew, with nothing in memory.
    Database const database = Database::Open(url + "&timeout=" + std::to_string(10 + lost));
    std::string const refusal = [&] {
      CutAtStep const cut(proxy, step);
      return Refusal([&] { Backup(database, backup(), {.full = true}); });
    }();
    if (refusal == "done") {
      ++parts;
    } else {
      ++lost;
      EXPECT_TRUE(refusal.starts_with(std::to_string(LSCOREDB_SERVER_LOST))) << refusal;
    }
    EXPECT_EQ(parts, ListBackup(backup()).size());
  }
  EXPECT_LT(0, lost);
  VerifyBackup(backup());
  Backup(database_, backup(), {.full = true});
  EXPECT_EQ(NamesIn(database_), Restored("restored"));
}

TEST_F(ServerBackupTest, Command_BacksUpAServer) {
  auto const run = [&](Arguments const& options) {
    Arguments arguments{"backup", url_, backup()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunTool(arguments);
  };
  EXPECT_NE(std::string::npos, run({}).err.find("full part 1: up to commit "));
  Result const again = run({});
  EXPECT_EQ(4, again.status);
  EXPECT_NE(std::string::npos, again.err.find("Add a full part with --full.")) << again.err;
  EXPECT_EQ(std::string::npos, again.err.find("--keep")) << again.err;
  AddItems(5);
  EXPECT_NE(std::string::npos, run({"--full"}).err.find("full part 2: "));
  ASSERT_EQ(0, RunTool({"restore", backup(), Path("restored")}).status);
  auto const items = [](std::string const& place) {
    return RunTool({"export", place, "Shop.Item"}).out;
  };
  EXPECT_EQ(items(url_), items(Path("restored")));
  EXPECT_EQ(0, RunTool({"check", Path("restored")}).status);
  std::string const back = lscore::NewServerUrl();
  EXPECT_EQ(0, RunTool({"copy", Path("restored"), back}).status);
  EXPECT_EQ(items(url_), items(back));
}

TEST_F(ServerBackupTest, Command_NamesServersWithoutTheirPasswords) {
  Backup(database_, backup());
  std::string const gone = "postgresql://app:hidden@127.0.0.1:1/shop";
  for (Arguments const& arguments : {Arguments{"backup", gone, Path("other")},
                                     {"backup", url_, gone},
                                     {"backup", gone, "--list"},
                                     {"restore", gone, Path("to")},
                                     {"restore", backup(), gone}}) {
    Result const result = RunTool(arguments);
    EXPECT_NE(0, result.status) << arguments[1];
    EXPECT_NE("", result.err);
    EXPECT_EQ(std::string::npos, result.err.find("hidden")) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("other")));
  EXPECT_FALSE(std::filesystem::exists(Path("to")));
}

TEST_F(ServerBackupTest, Info_TellsWhatIsKeptOnAServer) {
  auto const info = [&] { return Json::parse(RunTool({"info", url_, "--format", "json"}).out); };
  EXPECT_EQ("no", info()["keeps changes"]);
  KeepChanges(database_, {.bytes = kLots});
  AddItems(1);
  AddItems(1);
  Json const kept = info();
  EXPECT_EQ("yes", kept["keeps changes"]);
  EXPECT_EQ(kLots, kept["most bytes of changes"]);
  EXPECT_TRUE(kept["most seconds of changes"].is_null());
  EXPECT_EQ(2, kept["commits with changes"]);
  EXPECT_EQ(kept["newest commit"].get<int>() - 1, kept["oldest commit with changes"]);
}

}  // namespace
}  // namespace sagleme
