/*
 * Turns one request from the page into one answer. A preflight is answered straight away; another
 * request is named from its path, judged by the gate and handed to one of two dispatchers, chosen
 * by the decision's route. Refusals, unknown names and command results share one formatter, so
 * they agree on JSON body and headers. The mark compared here is the one page_mark_script puts
 * into the page.
 */
#include "app/ipc.hpp"

#include <sys/random.h>

#include <boost/url/pct_string_view.hpp>
#include <fmt/format.h>

#include "app/answer_json.hpp"
#include "app/channels.hpp"
#include "app/shell_commands.hpp"
#include "shell/command_gate.hpp"

namespace quorvane_lib {

using quorvane_shell::Request;
using quorvane_shell::Response;

namespace {

// The command's name from the request's path: "/{name}", percent-decoded.
// A path that is not valid percent-encoding is taken as it stands (and
// names no command).
std::string command_name(const Request& request) {
  std::string_view path = request.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  // "/lean%5Fcheck" gives "lean_check". A cut-off escape such as "/a%2" fails the check and comes
  // back undecoded as "a%2".
  auto encoded = boost::urls::make_pct_string_view(path);
  if (!encoded) return std::string(path);
  return encoded->decode();
}

Response answered(const Answer& answer, const std::string& origin) {
  Response response;
  response.content_type = "application/json";
  if (answer.ok()) {
    response.status = 200;
    response.body = *answer;
  } else {
    response.status = 400;
    // The content type is already set to JSON, so the message goes out as a JSON string, not as
    // bare text.
    json::write_string(response.body, answer.message());
  }
  // The page reads the answer across schemes; only its own origin passes
  // the gate, others read no more than their refusal.
  if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

}  // namespace

// The dispatchers and the page link are kept by reference and must outlive the handler.
IpcHandler::IpcHandler(IpcConfig config, Dispatcher& program, Dispatcher& shell, PageLink& pages)
    : config_(std::move(config)), program_(program), shell_(shell), pages_(pages) {}

void IpcHandler::handle(const Request& request, Respond respond) {
  const std::string origin = request.origin;
  // The browser sends this preflight without the mark's value, so it must be answered before the
  // gate. Unless the mark's header is allowed here, the browser withholds the POST itself.
  if (request.method == "OPTIONS") {
    Response response{204, "text/plain", {}, {}};
    if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    response.headers.emplace_back("Access-Control-Allow-Headers", fmt::format("Content-Type, {}", kPageMarkHeader));
    respond(std::move(response));
    return;
  }
  std::string name = command_name(request);
  const std::string mark = request.header(kPageMarkHeader);
  // An empty configured mark matches no request, not even one whose header is empty too.
  quorvane_shell::CallSource source{origin, request.window_label,
                                    !config_.page_mark.empty() && mark == config_.page_mark};
  auto decision = quorvane_shell::decide_call(name, source, config_.own_origin);
  // Holds copies of `respond` and the origin, as a command may answer after this method has
  // returned.
  auto reply = [respond, origin](Answer answer) { respond(answered(answer, origin)); };
  // The refusal wins over the method: a refused GET gets the gate's text, not the hint about POST.
  if (decision.route == quorvane_shell::Route::refused || request.method != "POST") {
    reply(quorvane_base::fail(decision.route == quorvane_shell::Route::refused
                                  ? decision.refusal
                                  : fmt::format("Command {} must be called with POST", name)));
    return;
  }

  IncomingPayload payload{request.body, request.header("Content-Type").starts_with("application/octet-stream")};
  const std::uint64_t page = pages_.page_of(request.window_label);
  Dispatcher& target = decision.route == quorvane_shell::Route::program ? program_ : shell_;
  Reply slot(name, reply);
  // False means that no command took the call, so the answer is still owed here.
  if (target.dispatch(name, std::move(payload), request.window_label, page, slot)) return;
  slot(quorvane_base::fail(decision.route == quorvane_shell::Route::program ? not_found_text(name)
                                                                            : not_supported_text(name)));
}

std::string page_mark_script(const std::string& own_origin, const std::string& page_mark, bool test_build) {
  std::string origin_text;
  // JSON strings are also JavaScript literals, so a quote inside a value cannot end it early.
  json::write_string(origin_text, own_origin);
  std::string mark_text;
  json::write_string(mark_text, page_mark);
  return fmt::format(
      "if(location.origin==={0})Object.defineProperty(window,\"__QUORVANE_SHELL__\","
      "{{value:Object.freeze({{mark:{1},ipc:\"ipc://localhost/\"{2}}})}});",
      origin_text, mark_text, test_build ? ",test:true" : "");
}

std::string new_page_mark() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // Advances by what was really filled: after 10 bytes the next call would ask for 6 more at
    // offset 10.
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string hex;
  // Two digits a byte, with a leading zero (5 is "05"), keep the length at 32.
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace quorvane_lib
