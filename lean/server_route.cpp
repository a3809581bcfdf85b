#include "lean/server_route.hpp"

#include <simdjson.h>

#include "base/json.hpp"
#include "lean/lsp.hpp"

namespace quorvane_lean::server {

using nlohmann::json;

namespace {

constexpr std::string_view kPublishDiagnostics = "textDocument/publishDiagnostics";

static_assert(lsp::BODY_PADDING >= simdjson::SIMDJSON_PADDING,
              "the decoder's bodies must carry the padding the SIMD reader looks ahead into");

using simdjson::ondemand::json_type;

// How one value read as a given kind turned out: of that kind, of another
// kind, or broken (malformed where the pass looked: the text is read whole).
enum class Outcome { read, other_kind, broken };

// A text value, unescaped into the parser's own buffer: valid until the
// document is read again.
Outcome read_text(simdjson::ondemand::value value, std::string_view& text) {
  json_type type;
  if (value.type().get(type)) return Outcome::broken;
  if (type != json_type::string) return Outcome::other_kind;
  if (value.get_string().get(text)) return Outcome::broken;
  return Outcome::read;
}

// A request id as the lenient reader takes it: a whole number from 0 to
// 2^64 - 1 ("-0" included); a fraction, a negative or larger number, or any
// other kind is another kind.
Outcome read_id(simdjson::ondemand::value value, std::uint64_t& id) {
  json_type type;
  if (value.type().get(type)) return Outcome::broken;
  if (type != json_type::number) return Outcome::other_kind;
  if (value.get_uint64().get(id) == simdjson::SUCCESS) return Outcome::read;
  std::int64_t negative = 0;
  if (value.get_int64().get(negative) == simdjson::SUCCESS) {
    id = 0;
    return negative == 0 ? Outcome::read : Outcome::other_kind;
  }
  double other = 0;
  if (value.get_double().get(other) == simdjson::SUCCESS) return Outcome::other_kind;
  return Outcome::broken;
}

// params.uri (when it is text) and whether params.diagnostics is an array;
// false when params is not an object or cannot be read.
bool read_params(simdjson::ondemand::value params, std::optional<std::string_view>& uri, bool& list) {
  uri.reset();
  list = false;
  simdjson::ondemand::object object;
  if (params.get_object().get(object)) return false;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "uri") {
      std::string_view text;
      const Outcome outcome = read_text(field.value(), text);
      if (outcome == Outcome::broken) return false;
      uri.reset();
      if (outcome == Outcome::read) uri = text;
    } else if (key == "diagnostics") {
      json_type type;
      if (field.value().type().get(type)) return false;
      list = type == json_type::array;
    }
    if (field.error()) return false;
  }
  return true;
}

}  // namespace

Route route_of(const json& message) {
  if (!message.is_object()) return {};
  const auto method = message.find("method");
  const auto id = message.find("id");
  if (method != message.end() && method->is_string()) {
    if (id != message.end()) return {Route::Kind::request, 0, {}};
    if (*method != kPublishDiagnostics) return {};
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return {};
    const auto uri = params->find("uri");
    const auto list = params->find("diagnostics");
    if (uri == params->end() || !uri->is_string() || list == params->end() || !list->is_array()) return {};
    return {Route::Kind::diagnostics, 0, uri->get<std::string>()};
  }
  if (id == message.end()) return {};
  if (id->is_number_unsigned()) return {Route::Kind::answer, id->get<std::uint64_t>(), {}};
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    return {Route::Kind::answer, static_cast<std::uint64_t>(id->get<std::int64_t>()), {}};
  }
  return {};
}

// The quick pass keeps index memory of about five times the longest text it
// has read, for the reader's life; longer messages, which are rare, are read
// whole instead.
constexpr std::size_t kQuickPassBytes = 1 << 20;

struct RouteReader::Parser {
  simdjson::ondemand::parser parser{kQuickPassBytes};
};

RouteReader::RouteReader() : parser_(std::make_unique<Parser>()) {}
RouteReader::~RouteReader() = default;

std::optional<Route> RouteReader::read(std::string_view body) {
  auto doc = parser_->parser.iterate(simdjson::padded_string_view(body.data(), body.size(),
                                                                  body.size() + lsp::BODY_PADDING));
  if (doc.error()) return std::nullopt;
  simdjson::ondemand::object object;
  if (doc.get_object().get(object)) return std::nullopt;

  // What the top-level keys say, each by its last occurrence.
  bool method_is_text = false;
  bool publishes = false;  // the method is the publication of diagnostics
  bool has_id = false;
  bool id_is_whole = false;  // the id is a request id
  std::uint64_t id = 0;
  // params is read only when the method before it is the one that needs it;
  // when it came first, the pass goes over the object again below.
  bool params_read = false;
  bool params_pending = false;
  std::optional<std::string_view> uri;
  bool list = false;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return std::nullopt;
    if (key == "method") {
      std::string_view method;
      const Outcome outcome = read_text(field.value(), method);
      if (outcome == Outcome::broken) return std::nullopt;
      method_is_text = outcome == Outcome::read;
      publishes = method_is_text && method == kPublishDiagnostics;
    } else if (key == "id") {
      has_id = true;
      const Outcome outcome = read_id(field.value(), id);
      if (outcome == Outcome::broken) return std::nullopt;
      id_is_whole = outcome == Outcome::read;
    } else if (key == "params") {
      params_pending = !publishes;
      if (!params_pending && !(params_read = read_params(field.value(), uri, list))) return std::nullopt;
    }
    if (field.error()) return std::nullopt;
  }
  // Anything after the object (another value, a stray bracket) makes the
  // text no JSON: the whole reading names the fault.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;

  if (method_is_text) {
    if (has_id) return Route{Route::Kind::request, 0, {}};
    if (!publishes) return Route{};
    if (params_pending) {
      doc.rewind();
      if (doc.get_object().get(object)) return std::nullopt;
      for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return std::nullopt;
        if (key == "params" && !(params_read = read_params(field.value(), uri, list))) return std::nullopt;
        if (field.error()) return std::nullopt;
      }
    }
    if (!params_read || !uri || !list) return Route{};
    return Route{Route::Kind::diagnostics, 0, std::string(*uri)};
  }
  if (id_is_whole) return Route{Route::Kind::answer, id, {}};
  return Route{};
}

namespace {

ServerResult<json> read_whole(std::string_view text) {
  auto value = quorvane_base::parse_json(text);
  if (!value) return ServerError::stopped(lsp::FrameError{lsp::FrameError::Kind::InvalidJson, value.message()}.text());
  return std::move(*value);
}

}  // namespace

ServerResult<json> read_answer(std::string_view method, std::string_view text) {
  auto message = read_whole(text);
  if (!message) return message.error();
  if (auto error = message->find("error"); error != message->end()) {
    const auto words = error->is_object() ? error->find("message") : error->end();
    return ServerError::answered(std::string(method), words != error->end() && words->is_string()
                                                          ? words->get<std::string>()
                                                          : "unknown error");
  }
  auto result = message->find("result");
  return result == message->end() ? json(nullptr) : std::move(*result);
}

ServerResult<std::vector<json>> read_published(std::string_view text) {
  auto message = read_whole(text);
  if (!message) return message.error();
  // Routing found the list in this text by the same rules, so this holds;
  // were it ever otherwise, no verdict is better than a wrong one.
  const json* list = nullptr;
  if (const auto params = message->find("params"); params != message->end() && params->is_object()) {
    if (const auto found = params->find("diagnostics"); found != params->end()) list = &*found;
  }
  if (list == nullptr || !list->is_array()) return ServerError::stopped("its published diagnostics could not be read");
  return std::vector<json>(list->begin(), list->end());
}

}  // namespace quorvane_lean::server
