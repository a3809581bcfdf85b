#include "app/lean_servers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "lean/setup.hpp"
#include "lean/untrusted.hpp"

namespace quorvane_lib {

namespace fs = std::filesystem;
using quorvane_lean::server::Server;

namespace {

// A folder written with trailing separators is the same project; doubled
// separators already compare equal component by component.
fs::path project_key(fs::path root) {
  while (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
  return root;
}

}  // namespace

quorvane_base::Result<std::shared_ptr<Server>> LeanServers::get(const quorvane_lean::setup::Place& place) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex);
    auto& held = slots[project_key(place.workspace)];
    if (!held) held = std::make_shared<Slot>();
    slot = held;
  }
  // A stopped server that is replaced stops here, after every lock is let go
  // (its stop waits for `shutdown`), unless a running command still holds it.
  std::shared_ptr<Server> replaced;
  std::lock_guard lock(slot->mutex);
  if (slot->server && slot->server->is_running()) return slot->server;
  auto started = Server::start(place.workspace, place.lake, options);
  // A failed start leaves the slot as it was: a stopped server stays until
  // a start succeeds.
  if (!started) return quorvane_base::fail(started.error().text());
  replaced = std::exchange(slot->server, std::shared_ptr<Server>(std::move(started).value()));
  return slot->server;
}

void LeanServers::clear() {
  std::map<fs::path, std::shared_ptr<Slot>> forgotten;
  {
    std::lock_guard lock(mutex);
    forgotten.swap(slots);
  }
  // Lean was set up anew or removed: the untrusted runs ask `lake env` again.
  quorvane_lean::sandbox::forget_lake_env();
  // The servers stop as `forgotten` goes, outside the lock, so other
  // projects' calls do not wait for their shutdown. A start in progress
  // finishes into its forgotten slot and serves only its own caller.
}

bool is_lean_name(std::string_view text) {
  if (text.empty()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  bool part_start = true;
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '.') {
      if (part_start) return false;  // an empty part
      part_start = true;
      continue;
    }
    const bool letter = (c < 0x80 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) ||
                        (c >= 0x80 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC));
    if (part_start) {
      if (!letter && c != '_') return false;
      part_start = false;
      continue;
    }
    const int8_t kind = u_charType(c);
    const bool number =
        (c >= '0' && c <= '9') ||
        (c >= 0x80 && (kind == U_DECIMAL_DIGIT_NUMBER || kind == U_LETTER_NUMBER || kind == U_OTHER_NUMBER));
    const bool subscript_digit = c >= 0x2080 && c <= 0x2089;
    if (!letter && !number && !subscript_digit && c != '_' && c != '\'' && c != '!' && c != '?') return false;
  }
  return !part_start;  // a final "." leaves an empty part
}

}  // namespace quorvane_lib
