#pragma once
// The program's configuration, compiled in from the front-end's
// "quorvane.conf.json" and built once at start on a thread of its own.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib::config {

struct AppConfig {
  std::string product_name;  // "Quorvane"
  std::string version;       // "0.1.0", a semantic version
  std::string identifier;    // "org.quorvane.desktop"
  std::string description;   // the package description
  std::string dev_url;       // the development server's address
  std::vector<quorvane_shell::WindowSpec> windows;
  // The content security policy's directives, in the order written.
  std::vector<std::pair<std::string, std::string>> csp;
  // The plug-in settings as written, with the build's update service in
  // "updater" (the self-update switch reads it).
  nlohmann::json plugins;
};

// The configuration file's text as compiled in, and the update service the
// build was given (both empty for a build without self-update).
std::string_view embedded_text();
std::string_view build_update_endpoint();
std::string_view build_update_pubkey();

// Builds the record from the file's text; the build's update service, when
// given, takes the place of the file's "updater" section.
quorvane_base::Result<AppConfig> build(std::string_view text, std::string_view update_endpoint,
                                       std::string_view update_pubkey);

// Builds the compiled-in configuration on a thread with an 8 MiB stack and
// waits for it. A configuration that cannot be built ends the process with
// one line on standard error and status 101.
AppConfig build_on_own_thread();

}  // namespace quorvane_lib::config
