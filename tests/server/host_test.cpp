// Databases on a server through the host library.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sagleme/check.hpp>
#include <sagleme/host.hpp>
#include <thread>

#include "postgres_url.h"

namespace sagleme {
namespace {

using lscore::ServerDirectory;

// What opening says, with the status before it.
template <typename Work>
std::string Refusal(Work const& work) {
  try {
    work();
  } catch (Error const& error) {
    return std::to_string(error.status()) + " " + error.what();
  }
  return "done";
}

class ServerTest : public testing::Test {
 protected:
  static ObjectId AddShelf(Database const& database, std::u16string const& name) {
    Context const context(database);
    Transaction transaction(context);
    if (transaction.Find(u"Shop.Shelf") == nullptr) {
      CreateTable(transaction, u"Shop.Shelf", u"", std::array{ColumnSpec{u"Name", Type::kString}});
    }
    auto shelf = Object::Create(transaction, *transaction.table(u"Shop.Shelf"));
    shelf.Set(u"Name", name);
    ObjectId const id = shelf.id();
    transaction.Commit();
    return id;
  }
  static std::u16string NameOf(Database const& database, ObjectId id) {
    Context const context(database);
    Transaction transaction(context, Access::kReadOnly);
    return std::get<std::u16string>(Object::Find(transaction, id)->Get(u"Name"));
  }

  std::string const url_ = lscore::NewServerUrl();
};

TEST_F(ServerTest, CreatedDatabase_IsThereForEveryOpener) {
  EXPECT_FALSE(Database::ExistsIn(url_));
  EXPECT_EQ(std::to_string(LSCOREDB_NOT_A_DATABASE) + " There is no database at " + url_ + ".",
            Refusal([&] { Database::Open(url_); }));
  ObjectId id;
  {
    Database const made = Database::Create(url_);
    id = AddShelf(made, u"left");
  }
  EXPECT_TRUE(Database::ExistsIn(url_));
  EXPECT_EQ(NameOf(Database::Open(url_), id), u"left");
  EXPECT_EQ(std::to_string(LSCOREDB_CANNOT_OPEN) + " " + url_ + " already holds a database.",
            Refusal([&] { Database::Create(url_); }));
  std::size_t findings = 0;
  CheckDatabase(url_, {}, [&](Finding const&) { ++findings; });
  EXPECT_EQ(findings, 0U);
}

TEST_F(ServerTest, ExistingDatabase_IsOpenedNotCreated) {
  ObjectId const id = AddShelf(Database::OpenOrCreate(url_), u"left");
  EXPECT_EQ(NameOf(Database::OpenOrCreate(url_ + "&timeout=40"), id), u"left");
}

TEST_F(ServerTest, UnreachableServer_SaysWhyWithoutThePassword) {
  std::string const gone = "postgresql://app:hidden@127.0.0.1:1/shop";
  std::string const refusal = Refusal([&] { Database::Open(gone); });
  EXPECT_TRUE(refusal.starts_with(std::to_string(LSCOREDB_SERVER_LOST))) << refusal;
  EXPECT_NE(refusal.find("Cannot open the database at postgresql://app:***@127.0.0.1:1/shop: "),
            refusal.npos)
      << refusal;
  EXPECT_NE(refusal.find("Connection refused"), refusal.npos) << refusal;
  EXPECT_EQ(refusal.find("hidden"), refusal.npos) << refusal;
  EXPECT_FALSE(Database::ExistsIn(gone));
  std::string const nowhere =
      Refusal([&] { Database::OpenOrCreate("postgresql:///x?host=/none"); });
  EXPECT_NE(nowhere.find("No such file or directory"), nowhere.npos) << nowhere;
}

TEST_F(ServerTest, RefusalOfTheServer_IsReported) {
  std::string const url = "postgresql:///no_such_shop?user=sagleme&host=" + ServerDirectory();
  for (std::string const& refusal :
       {Refusal([&] { Database::Create(url); }), Refusal([&] { Database::Open(url); }),
        Refusal([&] { CheckDatabase(url, {}, [](Finding const&) {}); })}) {
    EXPECT_TRUE(refusal.starts_with(std::to_string(LSCOREDB_CANNOT_OPEN))) << refusal;
    EXPECT_NE(refusal.find("database \"no_such_shop\" does not exist"), refusal.npos) << refusal;
  }
}

TEST_F(ServerTest, MalformedUrl_IsRefusedWithoutItsPassword) {
  std::string const refusal = Refusal([] { Database::Create("postgresql://a:hid%zzden@/x"); });
  EXPECT_EQ(refusal.find("hid"), refusal.npos) << refusal;
  EXPECT_NE(refusal.find("postgresql://a:***@/x"), refusal.npos) << refusal;
}

TEST_F(ServerTest, OpenOrCreate_ByManyAtOnce_CreatesOneDatabase) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {  // two URLs of one place share nothing here, as two machines
      std::string const own = url_ + "&timeout=" + std::to_string(40 + i);
      EXPECT_EQ("done", Refusal([&] { Database::OpenOrCreate(own); }));
    });
  }
  for (std::thread& each : threads) each.join();
  Database const database = Database::Open(url_);
  ObjectId const id = AddShelf(database, u"right");
  EXPECT_EQ(NameOf(database, id), u"right");
  std::size_t findings = 0;
  CheckDatabase(url_, {}, [&](Finding const&) { ++findings; });
  EXPECT_EQ(findings, 0U);
}

TEST_F(ServerTest, WrongPassword_IsRefusedInTheServersWords) {
  std::string const url = "postgresql://guarded:hidden@/postgres?host=" + ServerDirectory();
  std::string const refusal = Refusal([&] { Database::Create(url); });
  EXPECT_NE(refusal.find("password authentication failed for user \"guarded\""), refusal.npos)
      << refusal;
  EXPECT_EQ(refusal.find("hidden"), refusal.npos) << refusal;
}

TEST_F(ServerTest, WrongOption_IsNamed) {
  std::string const refusal = Refusal([&] { Database::Create(url_ + "&timeout=soon"); });
  EXPECT_NE(refusal.find("timeout=soon: it is a number of seconds"), refusal.npos) << refusal;
}

TEST_F(ServerTest, WasCommitted_WithoutACommitInDoubt_IsRefused) {
  Database const database = Database::Create(url_);
  Context const context(database);
  std::string const refusal = Refusal([&] { context.WasCommitted(); });
  EXPECT_TRUE(refusal.starts_with(std::to_string(LSCOREDB_NO_TRANSACTION))) << refusal;
}

TEST(PlaceTest, Place_IsShownWhole) {
  EXPECT_EQ(ShownPlace(""), "");
  EXPECT_EQ(ShownPlace("/a:b@c"), "/a:b@c");
  EXPECT_EQ(ShownPlace("postgresql://a:one@db1/x?password=two"),
            "postgresql://a:***@db1/x?password=***");
  EXPECT_EQ(detail::WithPreposition("shop"), "in shop");
  EXPECT_EQ(detail::WithPreposition("postgres://a:b@c"), "at postgres://a:***@c");
}

TEST(PlaceTest, Places_HaveNames) {
  EXPECT_EQ(NameOfPlace("/data/shop/"), "shop");
  EXPECT_EQ(NameOfPlace("shop"), "shop");
  EXPECT_EQ(NameOfPlace("postgresql://app:x@db1:5432/shop"), "shop");
  EXPECT_EQ(NameOfPlace("postgresql://app@db1/shop?schema=tenant7&timeout=3"), "tenant7");
  EXPECT_EQ(NameOfPlace("postgresql://app:x@db1"), "sagleme");
  EXPECT_EQ(NameOfPlace("postgresql://db1?host=/run"), "sagleme");
  EXPECT_EQ(NameOfPlace("postgresql://app:s/x@db1"), "sagleme");
}

}  // namespace
}  // namespace sagleme
