#pragma once
// The catalogue: the read-only list of plug-ins the program offers, kept
// beside it as "plugins/catalogue.json". Refused as a whole when one entry
// breaks its rules: only permissive licences, bundled folders named plainly,
// inline manifests that pass validation under the entry's own id.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "plugins/manifest.hpp"

namespace quorvane_plugins::registry {

// Where an entry's plug-in comes from; every field optional.
struct Source {
  std::optional<std::string> bundled;  // a folder in the resource folder's "plugins"
  std::optional<Manifest> manifest;    // a plug-in that is only a manifest
  std::optional<std::string> git;      // a Lean library's git address
  std::optional<std::string> rev;      // and its revision
  std::vector<std::string> modules;
  bool operator==(const Source&) const = default;
};

// One plug-in on offer.
struct Entry {
  std::string id;
  std::string name;
  std::string licence;
  std::vector<std::string> kinds;
  std::string description;
  Source source;
  std::vector<Dependency> brings;
  std::string trust;
  std::string size;
  std::string home;
  bool operator==(const Entry&) const = default;
};

// A plain folder name: not empty, only ASCII letters, digits and "-".
bool bundled_name_ok(std::string_view name);

struct Catalogue {
  std::vector<Entry> entries;

  // The file read and checked; "{path}: {system message}" when it cannot be
  // read, "{path}: {reader message}" when it is not a catalogue, else the
  // first entry's fault.
  static quorvane_base::Result<Catalogue> load(const std::filesystem::path& path);
  // The same for a text; `path` names it in messages.
  static quorvane_base::Result<Catalogue> parse(std::string_view text, const std::filesystem::path& path);
  // The first entry with exactly this id.
  const Entry* get(std::string_view id) const;
};

}  // namespace quorvane_plugins::registry
