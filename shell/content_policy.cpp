#include "shell/content_policy.hpp"

#include <algorithm>
#include <sstream>

namespace quorvane_shell {

namespace {

std::vector<std::string> split_sources(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string source; in >> source;) out.push_back(source);
  return out;
}

}  // namespace

ContentPolicy::ContentPolicy(Directives directives, std::vector<std::string> script_hashes,
                             std::map<std::string, std::vector<std::string>> page_scripts)
    : directives_(std::move(directives)),
      script_hashes_(std::move(script_hashes)),
      page_scripts_(std::move(page_scripts)) {}

std::string ContentPolicy::header_for(const std::string& path) const {
  std::vector<std::string> added = script_hashes_;
  if (auto page = page_scripts_.find(path); page != page_scripts_.end()) {
    added.insert(added.end(), page->second.begin(), page->second.end());
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [name, sources] : directives_) out.emplace_back(name, split_sources(sources));

  if (!added.empty()) {
    auto script = std::find_if(out.begin(), out.end(),
                               [](const auto& d) { return d.first == "script-src"; });
    if (script == out.end()) {
      out.emplace_back("script-src", std::vector<std::string>{});
      script = std::prev(out.end());
    }
    // Hashes alone would stop the page's own files from loading: a directive
    // without 'self' gets it before them.
    auto& sources = script->second;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
      sources.push_back("'self'");
    }
    sources.insert(sources.end(), added.begin(), added.end());
  }

  std::string header;
  for (const auto& [name, sources] : out) {
    if (!header.empty()) header += "; ";
    header += name;
    for (const auto& source : sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

}  // namespace quorvane_shell
