// Stored views and the `kvdview` scheme's answers.

#include "app/plugin_views.hpp"

#include <gtest/gtest.h>

namespace quorvane_lib::plugins {
namespace {

TEST(PluginViews, TheSixtyFifthViewEvictsTheFirst) {
  Views views;
  EXPECT_EQ(*view_put(views, "<p>one</p>"), R"("kvdview://localhost/v1")");
  EXPECT_EQ(*view_put(views, "<p>one</p>"), R"("kvdview://localhost/v2")");  // the same page, a new name
  // v1 and v2 exist already, so this brings the total to 65, one over the 64 that are kept, and
  // the oldest goes.
  for (int i = 3; i <= 65; ++i) ASSERT_TRUE(view_put(views, "<p>" + std::to_string(i) + "</p>").ok());
  EXPECT_EQ(kvdview_answer(views, "/v1").status, 404);
  EXPECT_EQ(kvdview_answer(views, "/v2").body, "<p>one</p>");
  EXPECT_EQ(views.pages.size(), 64u);
}

TEST(PluginViews, PathsNameViewsExactly) {
  Views views;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(view_put(views, "page " + std::to_string(i + 1)).ok());
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // Three views exist, numbered from 1. An extra leading slash is accepted, but a leading zero, a
  // capital V or a trailing part is not. 18446744073709551616 is 2^64, one past the largest 64-bit
  // number, and must not wrap round to a view.
  const Case cases[] = {
      {"/v3", 200, "page 3"}, {"//v3", 200, "page 3"},  {"/v3/x", 404, "gone"}, {"/v03", 404, "gone"},
      {"/v0", 404, "gone"},   {"/V3", 404, "gone"},     {"/", 404, "gone"},     {"/v18446744073709551616", 404, "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto answer = kvdview_answer(views, c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // The 404 answers carry the same headers, and the policy is looked up by position, so header
    // order matters.
    ASSERT_EQ(answer.headers.size(), 3u);
    EXPECT_EQ(answer.headers[2].first, "Content-Security-Policy");
    EXPECT_EQ(answer.headers[2].second.size(), 147u);
    EXPECT_EQ(answer.content_type, c.status == 200 ? "text/html; charset=utf-8" : "text/plain");
  }
}

TEST(PluginViews, ThirtyTwoMebibytesAreKeptAndOneByteMoreIsRefused) {
  Views views;
  EXPECT_TRUE(view_put(views, std::string(MAX_VIEW_BYTES, 'x')).ok());
  EXPECT_EQ(view_put(views, std::string(MAX_VIEW_BYTES + 1, 'x')).message(), "an output of more than 32 MB");
  // The refused page used up no number: the counter still stands at the one view kept.
  EXPECT_EQ(views.counter, 1u);
}

}  // namespace
}  // namespace quorvane_lib::plugins
