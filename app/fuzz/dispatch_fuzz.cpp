// Random command names and payload bytes through the dispatcher, with the
// real command table's argument lists and stand-in bodies. Every call must
// be answered exactly once, with the stand-in's answer or with one of the
// dispatcher's own error texts, and deep or broken JSON must neither crash
// nor hang it.
//
// Input: one byte of flags (bit 0: the payload is raw bytes), the command's
// name up to the first line break, then the payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"

namespace {

using quorvane_lib::CommandSpec;

[[noreturn]] void fault(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

// The table with every body replaced by one that answers null.
quorvane_lib::Dispatcher& dispatcher() {
  static quorvane_lib::Dispatcher instance = [] {
    std::vector<CommandSpec> table = quorvane_lib::command_table();
    for (auto& spec : table) {
      spec.body = quorvane_lib::plain([](quorvane_lib::Call&) { return quorvane_lib::answer_null(); });
    }
    auto inline_run = [](std::function<void()> job) { job(); };
    return quorvane_lib::Dispatcher(std::move(table), {inline_run, inline_run, inline_run}, nullptr);
  }();
  return instance;
}

bool wrapped_reason_ok(std::string_view reason, std::string_view command, std::string_view key) {
  const std::string missing = "command " + std::string(command) + " missing required key " + std::string(key);
  const std::string bytes = "command " + std::string(command) + " expected a value for key " +
                            std::string(key) + " but the IPC call used a bytes payload";
  if (reason == missing || reason == bytes) return true;
  for (std::string_view start : {"invalid type: ", "invalid value: ", "missing field `", "invalid length "}) {
    if (reason.starts_with(start)) return true;
  }
  return false;
}

// One of the texts the dispatcher itself answers for this command.
bool known_error(std::string_view text, const CommandSpec& spec) {
  if (text.starts_with("the arguments of " + spec.name + " are not JSON: ")) return true;
  if (text.starts_with("invalid channel value `") &&
      text.ends_with("`, expected a string in the `__CHANNEL__:ID` format")) {
    return true;
  }
  for (const auto& param : spec.params) {
    const std::string head = "invalid args `" + param.key + "` for command `" + spec.name + "`: ";
    if (text.starts_with(head)) return wrapped_reason_ok(text.substr(head.size()), spec.name, param.key);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t newline = rest.find('\n');
  std::string name(rest.substr(0, newline));
  std::string payload = newline == std::string_view::npos ? std::string() : std::string(rest.substr(newline + 1));

  auto& table = dispatcher();
  const CommandSpec* spec = table.find(name);
  std::optional<quorvane_lib::Answer> answer;
  int answers = 0;
  quorvane_lib::Reply reply(name, [&](quorvane_lib::Answer given) {
    ++answers;
    answer = std::move(given);
  });
  const bool found = table.dispatch(name, {payload, raw}, "main", 1, reply);
  if (found != (spec != nullptr)) fault("found", name);
  if (!found) {
    if (quorvane_lib::not_found_text(name).empty()) fault("not found text", name);
    return 0;
  }
  if (answers != 1 || !answer) fault("answers", name);
  if (answer->ok()) {
    if (answer->value() != "null") fault("answer", answer->value());
  } else if (!known_error(answer->message(), *spec)) {
    fault("error text", answer->message());
  }
  return 0;
}
