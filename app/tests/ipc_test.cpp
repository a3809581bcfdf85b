// The command transport: what a request of the ipc scheme becomes, and the
// response the page's fetch receives.

#include <gtest/gtest.h>

#include "app/channels.hpp"
#include "app/dispatcher.hpp"
#include "app/ipc.hpp"

namespace quorvane_lib {
namespace {

using quorvane_shell::Request;
using quorvane_shell::Response;

class IpcCalls : public ::testing::Test {
 protected:
  IpcCalls()
      : pages_([](auto) {}, [](auto&, auto) {}),
        program_({{"echo_page", {}, Runs::sync, plain([](Call& c) { return answer(nlohmann::json(c.page)); })},
                  {"needs_text", {{"text", ArgKind::text}}, Runs::sync, plain([](Call&) { return answer_null(); })},
                  {"fails", {}, Runs::async,
                   plain([](Call&) -> Answer { return quorvane_base::fail("A \"quoted\"\nfailure."); })}},
                 inline_executors(), nullptr),
        shell_({{"plugin:app|version", {}, Runs::async, plain([](Call&) { return answer(nlohmann::json("0.1.0")); })}},
               inline_executors(), nullptr),
        handler_({"quorvane://localhost", "m4rk"}, program_, shell_, pages_) {
    page_ = pages_.page_started("main");
  }

  static Executors inline_executors() {
    auto run = [](std::function<void()> job) { job(); };
    return {run, run, run};
  }

  Response call(const std::string& path, std::string body = "{}", std::string origin = "quorvane://localhost",
                std::string mark = "m4rk", std::string content_type = "application/json",
                std::string method = "POST") {
    Request request;
    request.scheme = "ipc";
    request.path = path;
    request.method = method;
    request.origin = origin;
    request.window_label = "main";
    request.body = std::move(body);
    request.headers = {{"Content-Type", content_type}, {"quorvane-page", mark}};
    Response response{0, "", {}, ""};
    handler_.handle(request, [&](Response r) { response = std::move(r); });
    return response;
  }

  PageLink pages_;
  Dispatcher program_;
  Dispatcher shell_;
  IpcHandler handler_;
  std::uint64_t page_ = 0;
};

std::string header(const Response& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST_F(IpcCalls, an_answer_is_the_fetchs_body_and_names_the_calling_page) {
  const Response response = call("/echo_page");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(response.body, std::to_string(page_));
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "quorvane://localhost");
}

TEST_F(IpcCalls, a_failure_is_its_message_as_a_json_string) {
  const Response response = call("/fails");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, R"("A \"quoted\"\nfailure.")");
  EXPECT_EQ(call("/no%20such").body, R"("Command no such not found")");
}

TEST_F(IpcCalls, shell_commands_go_to_their_own_table) {
  EXPECT_EQ(call("/plugin%3Aapp%7Cversion").body, R"("0.1.0")");
  EXPECT_EQ(call("/plugin%3Awindow%7Ctitle").body, R"("plugin:window|title is not supported on this platform.")");
  EXPECT_EQ(call("/plugin%3Awindow%7Cset_title").body, R"("Command plugin:window|set_title not allowed by ACL")");
}

TEST_F(IpcCalls, calls_from_other_pages_are_refused_before_anything_runs) {
  for (const auto& [origin, mark] : std::vector<std::pair<std::string, std::string>>{
           {"kvdview://localhost", "m4rk"}, {"null", "m4rk"}, {"quorvane://localhost", ""},
           {"quorvane://localhost", "guess"}}) {
    const Response response = call("/echo_page", "{}", origin, mark);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, R"("Command echo_page not allowed by ACL")") << origin << " " << mark;
  }
}

TEST_F(IpcCalls, raw_bytes_reach_the_dispatcher_as_a_bytes_payload) {
  EXPECT_EQ(call("/needs_text", "\x01\x02", "quorvane://localhost", "m4rk", "application/octet-stream").body,
            "\"invalid args `text` for command `needs_text`: command needs_text expected a value for key text but "
            "the IPC call used a bytes payload\"");
}

TEST_F(IpcCalls, only_posts_are_calls) {
  EXPECT_EQ(call("/echo_page", "", "quorvane://localhost", "m4rk", "", "GET").status, 400);
}

TEST(PageMark, the_script_marks_only_the_programs_own_origin) {
  const std::string script = page_mark_script("quorvane://localhost", "abc");
  EXPECT_NE(script.find(R"(if(location.origin==="quorvane://localhost"))"), std::string::npos);
  EXPECT_NE(script.find(R"(mark:"abc")"), std::string::npos);
  EXPECT_EQ(script.find("test:"), std::string::npos);
  EXPECT_NE(page_mark_script("quorvane://localhost", "abc", true).find(R"(ipc:"ipc://localhost/",test:true})"),
            std::string::npos);
  EXPECT_EQ(new_page_mark().size(), 32u);
  EXPECT_NE(new_page_mark(), new_page_mark());
}

}  // namespace
}  // namespace quorvane_lib
