#include "agent/usage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <simdjson.h>

#include "agent/shared.hpp"
#include "agent/text.hpp"
#include "base/json.hpp"

namespace quorvane_agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kScannerKeep = 131'072;
constexpr std::size_t kScannerTail = 65'536;

std::uint64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The value when it is a non-negative integer, else 0.
std::uint64_t count_of(const json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    return n >= 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  return 0;
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const json* at_path(const json& object, std::string_view first, std::string_view second) {
  const json* outer = member(object, first);
  return outer == nullptr ? nullptr : member(*outer, second);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The chat address between "://" and the next "/", port included.
std::string record_host(std::string_view endpoint) {
  const auto scheme = endpoint.find("://");
  std::string_view rest = scheme == std::string_view::npos ? endpoint : endpoint.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

std::optional<json> parsed_object(std::string_view text) {
  auto parsed = quorvane_base::parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// Whether a value holds only whole numbers (as integers), strings, flags and
// nulls: then its compact text reads back as the value it was.
bool exact_in_text(const simdjson::dom::element& value) {
  switch (value.type()) {
    case simdjson::dom::element_type::DOUBLE:
      return false;
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array items;
      if (value.get_array().get(items) != simdjson::SUCCESS) return false;
      for (const auto item : items) {
        if (!exact_in_text(item)) return false;
      }
      return true;
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object fields;
      if (value.get_object().get(fields) != simdjson::SUCCESS) return false;
      for (const auto field : fields) {
        if (!exact_in_text(field.value)) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// The "usage" member of a reply that is one JSON document, read without
// building the whole document: a reply of some kilobytes took longer to build
// as values than the rest of its call, and this runs before the engine gets
// the reply's end. Answers nothing when it cannot tell (the document is not
// JSON, is deeply nested, or its usage holds a fraction): the full reading
// then decides, as it always did.
std::optional<std::optional<json>> quick_document_usage(std::string_view document) {
  // Well under the full reading's nesting bound, so a document either reader
  // refuses for its depth is left to that reading.
  constexpr std::size_t kDepth = 64;
  // One parser per thread, kept between replies. A parser made per reply
  // allocated and freed its buffers every time, and freeing them handed the
  // memory back to the system each time: half a millisecond per reply on a
  // busy machine, ten times the parse. The scanner's buffer bounds its size.
  thread_local simdjson::dom::parser parser;
  if (parser.max_depth() != kDepth || parser.capacity() < document.size()) {
    if (parser.allocate(std::max(document.size(), parser.capacity()), kDepth) != simdjson::SUCCESS) return std::nullopt;
  }
  simdjson::dom::element root;
  if (parser.parse(document.data(), document.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  // A repeated key keeps its last value, as in the full reading.
  std::optional<simdjson::dom::element> usage;
  for (const auto field : object) {
    if (field.key == "usage") usage = field.value;
  }
  if (!usage) return std::optional<json>();
  if (!usage->is_object()) return std::optional<json>();
  if (!exact_in_text(*usage)) return std::nullopt;
  auto value = parsed_object(simdjson::minify(*usage));
  if (!value) return std::nullopt;
  return std::optional<json>(std::move(*value));
}

}  // namespace

void UsageScanner::feed(std::string_view piece) {
  total_ += piece.size();
  if (piece.size() >= kScannerTail) {
    // What the trimming below would keep: the piece's own tail. A burst of
    // large pieces is then copied once, not copied and moved down.
    buffer_.assign(piece.substr(piece.size() - kScannerTail));
    return;
  }
  buffer_.append(piece);
  if (buffer_.size() > kScannerKeep) buffer_.erase(0, buffer_.size() - kScannerTail);
}

std::optional<json> UsageScanner::usage() const {
  const std::string decoded = text::lossy_utf8(buffer_);
  const std::string_view all(decoded);
  std::optional<json> found;
  std::size_t start = 0;
  while (start <= all.size()) {
    const auto end = all.find('\n', start);
    std::string_view line = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? all.size() + 1 : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.starts_with("data:")) continue;
    const std::string_view data = text::trim(line.substr(5));
    if (data == "[DONE]" || data.find("\"usage\"") == std::string_view::npos) continue;
    const auto event = parsed_object(data);
    if (!event) continue;
    if (const json* usage = member(*event, "usage"); usage != nullptr && usage->is_object()) found = *usage;
  }
  if (found) return found;
  const std::string_view whole = text::trim(all);
  if (!whole.starts_with('{')) return std::nullopt;
  if (auto quick = quick_document_usage(whole)) return std::move(*quick);
  const auto document = parsed_object(whole);
  if (!document) return std::nullopt;
  if (const json* usage = member(*document, "usage"); usage != nullptr && usage->is_object()) return *usage;
  return std::nullopt;
}

bool carries_output(std::string_view text) {
  // Read on the raw bytes: the keys and quotes looked for are ASCII, and a
  // broken sequence never turns into one, so decoding first changes nothing.
  // One pass from quote to quote: every key begins with one, and a piece
  // with no output (most of a long answer's first pieces) is read once.
  static constexpr std::string_view kTextKeys[] = {"\"content\":", "\"reasoning_content\":", "\"reasoning\":"};
  for (auto at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\"tool_calls\"")) return true;
    for (const std::string_view key : kTextKeys) {
      if (!rest.starts_with(key)) continue;
      std::size_t next = at + key.size();
      while (next < text.size() && is_json_space(text[next])) ++next;
      if (next < text.size() && text[next] == '"' && (next + 1 == text.size() || text[next + 1] != '"')) {
        return true;
      }
    }
  }
  return false;
}

std::string key_fingerprint(const std::optional<std::string>& key) {
  if (!key) return "none";
  if (key->size() <= 8) return "\u2026";
  // The last four characters, not bytes: a key is text the user pasted.
  const std::string valid = text::lossy_utf8(*key);
  std::size_t at = valid.size();
  for (int chars = 0; chars < 4 && at > 0;) {
    --at;
    if ((static_cast<unsigned char>(valid[at]) & 0xC0) != 0x80) ++chars;
  }
  return "\u2026" + valid.substr(at);
}

json ledger_record(std::string_view model, std::string_view endpoint, std::uint16_t status, std::uint64_t ms,
                   const RequestSummary& summary, const std::optional<json>& usage, std::string_view key_print,
                   const std::optional<std::string>& error) {
  static const json none = json::object();
  const json& numbers = usage ? *usage : none;
  const std::uint64_t cache_hit = member(numbers, "prompt_cache_hit_tokens") != nullptr
                                      ? count_of(member(numbers, "prompt_cache_hit_tokens"))
                                      : count_of(at_path(numbers, "prompt_tokens_details", "cached_tokens"));
  json record = {
      {"ts", now_ms()},
      {"host", record_host(endpoint)},
      {"model", std::string(model)},
      {"status", status},
      {"ms", ms},
      {"reqBytes", summary.req_bytes},
      {"messages", summary.messages},
      {"tools", summary.tools},
      {"prompt", count_of(member(numbers, "prompt_tokens"))},
      {"completion", count_of(member(numbers, "completion_tokens"))},
      {"cacheHit", cache_hit},
      {"cacheWrite", count_of(member(numbers, "cache_creation_input_tokens"))},
      {"cacheWrite1h", count_of(member(numbers, "cache_creation_1h_input_tokens"))},
      {"reasoning", count_of(at_path(numbers, "completion_tokens_details", "reasoning_tokens"))},
      {"key", std::string(key_print)},
      {"hasUsage", usage.has_value()},
  };
  if (error) {
    const std::string valid = text::lossy_utf8(*error);
    record["error"] = std::string(text::first_chars(valid, 300));
  }
  return record;
}

void append_ledger(const fs::path& path, const json& record) {
  // Read access only to look at the last byte; a file we may only write to
  // is still appended to.
  auto open_ledger = [&path] {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return fd;
  };
  int fd = open_ledger();
  // Its folder is made when missing only: looking for it before every
  // record cost more than the write.
  if (fd < 0 && errno == ENOENT && path.has_parent_path()) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    fd = open_ledger();
  }
  if (fd < 0) return;
  // Several writers (windows, another instance of the program) append at
  // once: under the lock, the last byte looked at is the last one written,
  // and no other record lands between the look and the write.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string line;
  // A record cut short before its "\n" would swallow this one: end its line.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') line = "\n";
  }
  line += record.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  std::string_view rest(line);
  while (!rest.empty()) {
    const ssize_t wrote = ::write(fd, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  ::close(fd);  // lets go of the lock
}

json ledger_totals(const fs::path& path, std::uint64_t since_ms) {
  struct Sums {
    std::uint64_t calls = 0, prompt = 0, completion = 0, cache_hit = 0, reasoning = 0;
    void add(const json& record) {
      calls += 1;
      prompt += count_of(member(record, "prompt"));
      completion += count_of(member(record, "completion"));
      cache_hit += count_of(member(record, "cacheHit"));
      reasoning += count_of(member(record, "reasoning"));
    }
    json to_json() const {
      return {{"calls", calls}, {"prompt", prompt}, {"completion", completion}, {"cacheHit", cache_hit},
              {"reasoning", reasoning}};
    }
  } all, since;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // One bad byte spoils its own line only.
    const auto record = parsed_object(text::lossy_utf8(line));
    if (!record || record->contains("kind")) continue;
    all.add(*record);
    if (count_of(member(*record, "ts")) >= since_ms) since.add(*record);
  }
  return {{"all", all.to_json()}, {"since", since.to_json()}, {"sinceMs", since_ms}};
}

Meter::Meter(std::shared_ptr<Shared> shared, std::string label, std::string model, std::string endpoint,
             std::uint16_t status, Clock::time_point start, std::uint64_t headers_ms, RequestSummary summary,
             std::string key_print)
    : shared_(std::move(shared)),
      label_(std::move(label)),
      model_(std::move(model)),
      endpoint_(std::move(endpoint)),
      status_(status),
      start_(start),
      headers_ms_(headers_ms),
      summary_(summary),
      key_print_(std::move(key_print)) {}

Meter::~Meter() {
  try {
    finish();
  } catch (...) {
    // A record that cannot be made is lost; the reply is not.
  }
}

std::uint64_t Meter::elapsed_ms() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void Meter::relay(std::string_view piece) {
  if (!first_ms_ && carries_output(piece)) first_ms_ = elapsed_ms();
  scanner_.feed(piece);
}

void Meter::finish() {
  if (done_) return;
  done_ = true;
  std::optional<json> usage = scanner_.usage();
  if (!usage && usage_) usage = std::exchange(usage_, std::nullopt);
  json record = ledger_record(model_, endpoint_, status_, elapsed_ms(), summary_, usage, key_print_, error_);
  record["respBytes"] = scanner_.total();
  record["headersMs"] = headers_ms_;
  if (first_ms_) record["firstMs"] = *first_ms_;
  if (!shared_) return;
  append_ledger(shared_->ledger(), record);
  shared_->events()->to_window(label_, "agent-usage", std::move(record));
}

}  // namespace quorvane_agent
