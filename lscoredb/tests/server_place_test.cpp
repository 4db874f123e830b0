// What of a place is shown, without any server.

#include <lscoredb/server.h>

#include "kernel_test.h"

namespace lscoredb_test {
namespace {

std::string Shown(std::string const& place) {
  std::string shown(lscoredb_shown_place(place.c_str(), 0, nullptr), 'x');
  EXPECT_EQ(lscoredb_shown_place(place.c_str(), shown.size() + 1, shown.data()), shown.size());
  return shown;
}

TEST(ServerPlaceTest, Directories_AreShownUnchanged) {
  for (char const* const place : {"", "shop", "/a:b@c", "./postgresql://a:b@c"}) {
    EXPECT_EQ(Shown(place), place);
    EXPECT_EQ(lscoredb_is_url(place), 0U) << place;
  }
  EXPECT_EQ(lscoredb_is_url(nullptr), 0U);
  EXPECT_EQ(lscoredb_is_url("postgres://h/d"), 1U);
}

TEST(ServerPlaceTest, Urls_AreShownWithoutPasswords) {
  struct Case {
    char const* url;
    char const* shown;
  };
  for (Case const& each : {
           Case{"postgresql://app@db1/shop?schema=x", "postgresql://app@db1/shop?schema=x"},
           Case{"postgresql://db1:5432,db2:5433/shop", "postgresql://db1:5432,db2:5433/shop"},
           Case{"postgresql://app:secret@db1:5432/shop", "postgresql://app:***@db1:5432/shop"},
           Case{"postgres://app:s%40e@db1", "postgres://app:***@db1"},
           Case{"postgresql://app:se@cr@db1/shop", "postgresql://app:***@db1/shop"},
           Case{"postgresql://app:se/cr@db1/shop", "postgresql://app:***@db1/shop"},
           Case{"postgresql://app:se?cr@db1/shop?a=b", "postgresql://app:***@db1/shop?a=b"},
           Case{"postgresql://db1/shop?user=a&password=secret&schema=x",
                "postgresql://db1/shop?user=a&password=***&schema=x"},
           Case{"postgresql://db1/shop?sslpassword=secret",
                "postgresql://db1/shop?sslpassword=***"},
           Case{"postgresql://db1/shop?p%61ssword=secret", "postgresql://db1/shop?p%61ssword=***"},
           Case{"postgresql://a:one@db1/shop?password=two",
                "postgresql://a:***@db1/shop?password=***"},
       }) {
    EXPECT_EQ(Shown(each.url), each.shown);
  }
}

TEST(ServerPlaceTest, TextThatDoesNotFit_IsCut) {
  char out[5] = "xxxx";
  EXPECT_EQ(lscoredb_shown_place("directory", sizeof out, out), 9U);
  EXPECT_STREQ(out, "dire");
}

TEST(ServerPlaceTest, NoPlace_IsShownAsNothing) {
  char out[5] = "xxxx";
  EXPECT_EQ(lscoredb_shown_place(nullptr, sizeof out, out), 0U);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace lscoredb_test
