// Fuzzes the readers of untrusted plug-in files: a manifest and a catalogue.
// The first byte picks the reader. What must hold: nothing crashes, and a
// manifest that is accepted reads back equal from its written form, and so
// does every inline manifest of an accepted catalogue.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/catalogue.hpp"
#include "plugins/manifest.hpp"

namespace {

void check_round_trip(const quorvane_plugins::Manifest& manifest) {
  const std::string written = quorvane_plugins::pretty_file_text(quorvane_plugins::to_ordered_json(manifest));
  auto again = quorvane_plugins::Manifest::parse(written);
  if (!again.ok() || !(*again == manifest)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto manifest = quorvane_plugins::Manifest::parse(text);
    if (manifest.ok()) check_round_trip(*manifest);
  } else {
    auto catalogue = quorvane_plugins::registry::Catalogue::parse(text, "catalogue.json");
    if (catalogue.ok()) {
      for (const auto& entry : catalogue->entries) {
        if (entry.source.manifest) check_round_trip(*entry.source.manifest);
      }
    }
  }
  return 0;
}
