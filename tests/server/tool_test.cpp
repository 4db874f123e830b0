// The command on databases of a server.

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "postgres_url.h"
#include "tool/run_tool.h"

namespace tool_test {
namespace {

class ServerToolTest : public ToolTest {
 protected:
  void SetUp() override {
    Create();
    Apply(kLibrary);
    std::string people = "Name\n";
    for (int i = 0; i < kPeople; ++i) people += "person " + std::to_string(100000 + i) + "\n";
    On("import", {"App.Person", Write("people.csv", people)});
  }

  static std::string People(std::string const& place) {
    Result const found = RunTool({"export", place, "App.Person"});
    EXPECT_EQ(found.status, 0) << found.err;
    return found.out;
  }

  static constexpr int kPeople = 20000;  // megabytes
  std::string const url_ = lscore::NewServerUrl();
};

TEST_F(ServerToolTest, Copy_ToAServerAndBack_KeepsEveryObject) {
  std::string const people = People(database());
  EXPECT_NE(people.find("person 100000"), people.npos) << people;
  Result const there = RunTool({"copy", database(), url_});
  EXPECT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.err, "copied to " + url_ + "\n");
  EXPECT_EQ(People(url_), people);
  EXPECT_EQ(RunTool({"check", url_}).status, 0);
  Result const back = RunTool({"copy", url_, Path("back")});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(People(Path("back")), people);
  EXPECT_EQ(RunTool({"check", Path("back")}).status, 0);
  std::string const other = lscore::NewServerUrl();
  EXPECT_EQ(RunTool({"copy", url_, other}).status, 0);
  EXPECT_EQ(People(other), people);
}

TEST_F(ServerToolTest, Copy_WhereADatabaseIs_IsRefusedAndLeavesIt) {
  ASSERT_EQ(RunTool({"create", url_}).status, 0);
  Result const refused = RunTool({"copy", database(), url_});
  EXPECT_EQ(refused.status, 4);
  EXPECT_TRUE(refused.err.starts_with("sagleme: " + url_ + " already exists\n")) << refused.err;
  EXPECT_EQ(RunTool({"count", url_, "App.Person"}).status, 4) << "still without tables";
  Result const onto_itself = RunTool({"copy", url_, url_});
  EXPECT_EQ(onto_itself.status, 4) << onto_itself.err;
}

TEST_F(ServerToolTest, Info_OnAServer_TellsTheUrlAndNoFile) {
  ASSERT_EQ(RunTool({"create", url_}).status, 0);
  Result const result = RunTool({"info", url_, "--format", "json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(url_), result.out.npos) << result.out;
  EXPECT_EQ(result.out.find("file bytes"), result.out.npos) << result.out;
  EXPECT_TRUE(nlohmann::json::accept(result.out)) << result.out;
}

TEST_F(ServerToolTest, Copy_ToAServerThatIsGone_NamesItWithoutThePassword) {
  std::string const gone = "postgresql://app:hidden@127.0.0.1:1/shop";
  for (Arguments const& arguments :
       {Arguments{"copy", database(), gone}, {"copy", gone, Path("back")}, {"info", gone}}) {
    Result const result = RunTool(arguments);
    EXPECT_NE(result.status, 0) << arguments[0];
    EXPECT_NE(result.err.find("postgresql://app:***@127.0.0.1:1/shop"), result.err.npos)
        << result.err;
    EXPECT_EQ(result.err.find("hidden"), result.err.npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("back")));
  EXPECT_FALSE(std::filesystem::exists(Path("back.copying")));
}

}  // namespace
}  // namespace tool_test
