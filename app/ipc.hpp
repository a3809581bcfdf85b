#pragma once
// The command transport: the page `fetch`es "ipc://localhost/{command}"
// (the name percent-encoded) with its JSON argument object as a POST body,
// or with raw bytes as "application/octet-stream". The handler applies the
// gate to the call's origin, page mark and window, hands program commands
// to the dispatcher and shell commands to their own table, and answers the
// fetch: 200 with the answer's JSON text, or 400 with the error message as a
// JSON string, which the page's bridge turns into the rejection of its call.

#include <functional>
#include <string>

#include "app/dispatcher.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib {

class PageLink;

// The header that carries the page mark, which the shell's page script gives
// the program's own pages and nothing else.
inline constexpr std::string_view kPageMarkHeader = "Quorvane-Page";

struct IpcConfig {
  std::string own_origin;  // "quorvane://localhost"
  std::string page_mark;   // this run's mark, random per process
};

class IpcHandler {
 public:
  using Respond = std::function<void(quorvane_shell::Response)>;

  IpcHandler(IpcConfig config, Dispatcher& program, Dispatcher& shell, PageLink& pages);

  // Answers one request of the scheme through `respond`, once, from any
  // thread. Called on the GTK thread: it only decides and hands on.
  void handle(const quorvane_shell::Request& request, Respond respond);

 private:
  IpcConfig config_;
  Dispatcher& program_;
  Dispatcher& shell_;
  PageLink& pages_;
};

// The page script that marks the program's own pages: it runs first in each
// window's top frame and gives the bridge its mark, only on `own_origin`.
// A test build's mark says so (`test: true`).
std::string page_mark_script(const std::string& own_origin, const std::string& page_mark, bool test_build = false);

// A fresh random mark (128 bits as hex).
std::string new_page_mark();

}  // namespace quorvane_lib
