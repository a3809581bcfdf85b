/*
 * Checks the updater's settings step by step, answering false at the first part that is absent or
 * of the wrong type.
 */
#include "app/updates.hpp"

#include <algorithm>
#include <cctype>

namespace quorvane_lib::updates {

bool configured(const nlohmann::json& plugins) {
  if (!plugins.is_object()) return false;
  auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return false;

  auto key = updater->find("pubkey");
  if (key == updater->end() || !key->is_string()) return false;
  const auto& text = key->get_ref<const std::string&>();
  // An empty key counts as blank too, since all_of is true for an empty range. The characters are
  // taken as unsigned because isspace is undefined for negative values.
  bool blank = std::all_of(text.begin(), text.end(),
                           [](unsigned char c) { return std::isspace(c) != 0; });
  if (blank) return false;

  auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array()) return false;
  return std::any_of(endpoints->begin(), endpoints->end(), [](const nlohmann::json& e) {
    return e.is_string() && !e.get_ref<const std::string&>().empty();
  });
}

}  // namespace quorvane_lib::updates
