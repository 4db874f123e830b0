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

TEST_F(ServerToolTest, Load_OntoAServer_IsThereOrNot) {
  std::string const dump = RunTool({"dump", database()}).out;
  Result const loaded = RunTool({"load", url_, "-"}, dump);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(RunTool({"dump", url_}).out, dump);
  Result const again = RunTool({"load", url_, "-"}, dump);
  EXPECT_EQ(again.status, 4);
  EXPECT_TRUE(again.err.starts_with("sagleme: " + url_ + " already exists\n")) << again.err;
  std::string const cut = lscore::NewServerUrl();
  EXPECT_NE(RunTool({"load", cut, "-"}, dump.substr(0, dump.size() / 2)).status, 0);
  EXPECT_EQ(RunTool({"info", cut}).status, 3) << "nothing is left";
}

TEST_F(ServerToolTest, Create_OnAServer_SaysWhatIsWrong) {
  ASSERT_EQ(RunTool({"create", url_}).status, 0);
  Result const twice = RunTool({"create", url_});
  EXPECT_EQ(twice.status, 4);
  EXPECT_NE(twice.err.find("already holds a database"), twice.err.npos) << twice.err;
  EXPECT_NE(twice.err.find("Name a schema that does not exist."), twice.err.npos) << twice.err;
  EXPECT_EQ(RunTool({"create", lscore::NewServerUrl(), "--log"}).status, 2);
  for (std::string const misspelt : {"postgresql:/app:hidden@db1", "mysql://app:hidden@db1"}) {
    Result const refused = RunTool({"create", misspelt});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("does not begin the URL of a server"), refused.err.npos);
    EXPECT_EQ(refused.err.find("hidden"), refused.err.npos) << refused.err;
  }
}

TEST_F(ServerToolTest, MissingDatabase_SaysHowToCreateIt) {
  EXPECT_EQ(RunTool({"tables", url_}).err, "sagleme: There is no database at " + url_ +
                                               ".\n  Create one with: sagleme create " + url_ +
                                               "\n");
}

TEST_F(ServerToolTest, Commands_WorkOnAServer) {
  ASSERT_EQ(RunTool({"create", url_}).status, 0);
  ASSERT_EQ(RunTool({"apply", url_, Write("library.json", kLibrary)}).status, 0);
  Result const imported =
      RunTool({"import", url_, "App.Person", Write("two.csv", "Name\nAnn\nBob\n")});
  EXPECT_EQ(imported.status, 0) << imported.err;
  Result const exported = RunTool({"export", url_, "App.Person"});
  EXPECT_NE(exported.out.find("Ann"), exported.out.npos) << exported.err;
  Result const changed =
      RunTool({"sql", url_, "UPDATE \"App.Person\" SET \"Name\" = 'Cid' WHERE \"Name\" = 'Bob'"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  Result const asked = RunTool({"sql", url_, "SELECT \"Name\" FROM \"App.Person\" ORDER BY 1"});
  EXPECT_NE(asked.out.find("Ann\nCid\n"), asked.out.npos) << asked.out << asked.err;
  Result const shell = RunTool({"shell", url_}, "begin\ninsert App.Person Name=Dan\ncommit\n");
  EXPECT_EQ(shell.status, 0) << shell.err;
  Result const counted = RunTool({"count", url_, "App.Person"});
  EXPECT_EQ(counted.out, "3\n") << counted.err;
  EXPECT_EQ(RunTool({"vacuum", url_}).status, 0);
  EXPECT_EQ(RunTool({"check", url_}).status, 0);
}

TEST_F(ServerToolTest, Shell_OnAServer_PromptsWithTheSchema) {
  ASSERT_EQ(RunTool({"create", url_}).status, 0);
  std::string const prompt = url_.substr(url_.find("schema=") + 7) + "> ";
  Terminal terminal({"shell", url_});
  terminal.Until(prompt);
  terminal.Type("exit\n");
  EXPECT_EQ(terminal.Finish().status, 0);
  Terminal sql({"sql", url_});
  sql.Until(prompt);
  sql.Type(".quit\n");
  EXPECT_EQ(sql.Finish().status, 0);
}

TEST_F(ServerToolTest, NoCommand_TellsThePassword) {
  std::string const url = "postgresql://app:hidden@127.0.0.1:1/shop";
  for (Arguments const& arguments : {Arguments{"create", url},
                                     {"check", url},
                                     {"tables", url},
                                     {"load", url, Write("empty", "")},
                                     {"shell", url},
                                     {"sql", url, "SELECT 1"},
                                     {"sql", url, "--wrapper", Path("wrapper.db")},
                                     {"dump", url}}) {
    Result const told = RunTool(arguments);
    EXPECT_NE(told.status, 0) << arguments[0];
    EXPECT_NE(told.err.find("postgresql://app:***@127.0.0.1:1/shop"), told.err.npos)
        << arguments[0] << ": " << told.err;
    EXPECT_EQ(told.err.find("hidden"), told.err.npos) << told.err;
  }
}

}  // namespace
}  // namespace tool_test
