#pragma once
// The content security policy sent with every page of the embedded front-end:
// the configured directives, extended by the hash sources of the front-end's
// script files (and any per-page sources).

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvane_shell {

class ContentPolicy {
 public:
  // Directives in their configured order: name, then space-separated sources.
  using Directives = std::vector<std::pair<std::string, std::string>>;

  ContentPolicy(Directives directives, std::vector<std::string> script_hashes,
                std::map<std::string, std::vector<std::string>> page_scripts = {});

  // The "Content-Security-Policy" header value for the page at `path`
  // ("/index.html"): configured sources first, in order, then the hashes.
  std::string header_for(const std::string& path) const;

 private:
  Directives directives_;
  std::vector<std::string> script_hashes_;
  std::map<std::string, std::vector<std::string>> page_scripts_;
};

}  // namespace quorvane_shell
