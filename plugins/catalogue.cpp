#include "plugins/catalogue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "plugins/licence.hpp"
#include "plugins/record_sinks.hpp"

namespace quorvane_plugins {

namespace records {

template <>
struct Kind<registry::Source> {
  static constexpr std::string_view name = "struct Source";
  static const std::vector<Field<registry::Source>>& fields() {
    using registry::Source;
    static const std::vector<Field<Source>> list{
        {"bundled", "", false, [](Source& s) { return string_sink(s.bundled.emplace()); }},
        {"manifest", "", false, [](Source& s) { return manifest_sink(s.manifest.emplace()); }},
        {"git", "", false, [](Source& s) { return string_sink(s.git.emplace()); }},
        {"rev", "", false, [](Source& s) { return string_sink(s.rev.emplace()); }},
        {"modules", "", false, [](Source& s) { return strings_sink(s.modules); }},
    };
    return list;
  }
};

template <>
struct Kind<registry::Entry> {
  static constexpr std::string_view name = "struct Entry";
  static const std::vector<Field<registry::Entry>>& fields() {
    using registry::Entry;
    static const std::vector<Field<Entry>> list{
        {"id", "", true, [](Entry& e) { return string_sink(e.id); }},
        {"name", "", true, [](Entry& e) { return string_sink(e.name); }},
        {"licence", "", true, [](Entry& e) { return string_sink(e.licence); }},
        {"kinds", "", true, [](Entry& e) { return strings_sink(e.kinds); }},
        {"description", "", true, [](Entry& e) { return string_sink(e.description); }},
        {"source", "", false, [](Entry& e) { return struct_sink(e.source); }},
        {"brings", "", false, [](Entry& e) { return array_sink<Dependency>(e.brings, &dependency_sink); }},
        {"trust", "", false, [](Entry& e) { return string_sink(e.trust); }},
        {"size", "", false, [](Entry& e) { return string_sink(e.size); }},
        {"home", "", false, [](Entry& e) { return string_sink(e.home); }},
    };
    return list;
  }
};

template <>
struct Kind<registry::Catalogue> {
  static constexpr std::string_view name = "struct Catalogue";
  static const std::vector<Field<registry::Catalogue>>& fields() {
    using registry::Catalogue;
    using registry::Entry;
    static const std::vector<Field<Catalogue>> list{
        {"entries", "", true,
         [](Catalogue& c) { return array_sink<Entry>(c.entries, &struct_sink<Entry>); }},
    };
    return list;
  }
};

}  // namespace records

namespace registry {

using quorvane_base::fail;
using quorvane_base::Result;

bool bundled_name_ok(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Result<Catalogue> Catalogue::load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  return parse(text, path);
}

Result<Catalogue> Catalogue::parse(std::string_view text, const std::filesystem::path& path) {
  Catalogue catalogue;
  auto read = records::Reader::read(text, records::struct_sink(catalogue));
  if (!read.ok()) return fail(fmt::format("{}: {}", path.string(), read.message()));
  for (const auto& entry : catalogue.entries) {
    if (licence_class(entry.licence) != LicenceClass::permissive) {
      return fail(fmt::format("{}: the catalogue lists only permissive licences", entry.id));
    }
    if (entry.source.bundled && !bundled_name_ok(*entry.source.bundled)) {
      return fail(fmt::format("{}: a bundled folder is a plain name", entry.id));
    }
    if (entry.source.manifest) {
      if (auto valid = Manifest::validate(*entry.source.manifest); !valid.ok()) return valid.error();
      if (entry.source.manifest->id != entry.id) {
        return fail(fmt::format("{}: its manifest says {}", entry.id, entry.source.manifest->id));
      }
    }
  }
  return catalogue;
}

const Entry* Catalogue::get(std::string_view id) const {
  for (const auto& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace registry
}  // namespace quorvane_plugins
