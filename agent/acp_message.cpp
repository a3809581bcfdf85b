#include "agent/acp_message.hpp"

#include "base/json.hpp"

namespace quorvane_agent::acp {

using nlohmann::json;

Incoming classify(std::string_view line) {
  // The bounded reader: a line of deeply nested brackets cannot exhaust the
  // stack of the thread that reads the engine.
  auto parsed = quorvane_base::parse_json(line);
  if (!parsed || !parsed->is_object()) return Other{};
  const json& value = *parsed;

  std::optional<std::string> method;
  if (const auto found = value.find("method"); found != value.end() && found->is_string()) {
    method = found->get<std::string>();
  }
  const json* id = nullptr;
  if (const auto found = value.find("id"); found != value.end() && !found->is_null()) id = &*found;
  json params = json::object();
  if (const auto found = value.find("params"); found != value.end()) params = *found;

  if (method && id) return Request{std::move(*method), *id, std::move(params)};
  if (method) return Notification{std::move(*method), std::move(params)};
  if (id != nullptr) {
    if (id->is_number_unsigned()) return Response{id->get<std::uint64_t>(), std::move(*parsed)};
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
      return Response{static_cast<std::uint64_t>(id->get<std::int64_t>()), std::move(*parsed)};
    }
  }
  return Other{};
}

quorvane_base::Result<json> result_of(const json& message) {
  if (const auto error = message.find("error"); error != message.end()) {
    std::string text = "agent error";
    if (error->is_object()) {
      if (const auto said = error->find("message"); said != error->end() && said->is_string()) {
        text = said->get<std::string>();
      }
      if (const auto data = error->find("data"); data != error->end()) {
        text += " (" + wire_text(*data) + ")";
      }
    }
    return quorvane_base::fail(std::move(text));
  }
  if (const auto result = message.find("result"); result != message.end()) return *result;
  return json(nullptr);
}

std::string wire_text(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quorvane_agent::acp
