#pragma once
// The browser's way back after signing in to a provider: a small listener on
// this computer's loopback addresses that takes the one request of the
// callback path, answers the browser with a page saying whether to return to
// Quorvane, and hands the request's code to the page.
//
// A sign-in is listened for (`listen`), then waited for once (`wait`, which
// serves on the calling thread: the blocking pool) or cancelled (`cancel`).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_lib::oauth {

// The listeners of one sign-in, all on one port: 127.0.0.1, and ::1 when it
// can be bound. Each is non-blocking.
struct Listeners {
  std::uint16_t port = 0;
  std::vector<quorvane_base::UniqueFd> sockets;
};
quorvane_base::Result<Listeners> bind_loopback();

// The answer page: title and message escaped for HTML.
std::string page(std::string_view title, std::string_view message);
// "HTTP/1.1 {status}…" with the body, as written to the browser.
std::string response(std::string_view status, std::string_view body);

// What the callback's query says: its last non-empty code, and the failure
// text ("error_description" wins over "error").
struct Callback {
  std::optional<std::string> code;
  std::optional<std::string> failure;
};
Callback read_query(std::string_view query);

// How serving waits; tests shorten them and bring their own clock.
struct Waits {
  std::chrono::milliseconds sweep{40};     // the longest a cancel or the deadline goes unnoticed
  std::chrono::milliseconds silence{2000};  // a request's longest pause
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// How serving ended: the code, nothing (deadline or cancel), or a failure.
struct Nothing {};
using Served = std::variant<std::string, Nothing, quorvane_base::Error>;

// Accepts on the listeners until the callback arrives, the deadline passes or
// `cancel` is set; every other request gets 404 and serving goes on.
Served serve(const Listeners& listeners, std::string_view path, std::chrono::steady_clock::time_point deadline,
             const std::atomic<bool>& cancel, std::string_view ok_page, std::string_view fail_page,
             const Waits& waits);

// The commands. `listen` fails with "not a callback path" or "Quorvane could
// not wait for the browser here: {}"; `wait` with "that sign-in is no longer
// waiting" or how serving failed, and answers null when time ran out or the
// sign-in was cancelled; `cancel` always answers null.
Answer listen(std::string_view path);
struct Pages {
  std::string ok_title, ok_message, fail_title, fail_message;
};
Answer wait(std::uint16_t port, std::uint64_t timeout_secs, const Pages& pages, const Waits& waits = {});
Answer cancel(std::uint16_t port);

}  // namespace quorvane_lib::oauth
