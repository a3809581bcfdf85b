/*
 * Turns JSON text or files into nlohmann values, also refusing raw NUL bytes, too deep nesting
 * and, on request, duplicate keys, with errors placed by line and column. The text goes through a
 * SAX parse whose events build the value, while a mark moved by the input iterators tells the
 * builder where the parser stands. On top sits a typed view of one object, whose getters name the
 * path in their errors. That view points into the parsed value without owning it, so the value has
 * to outlive it.
 */
#include "base/json.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"

namespace quorvane_base {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// nlohmann's SAX callbacks carry no position, but its iterator input reads
// the text one character at a time: an iterator that records how far it was
// advanced tells the handler where the parser stands.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // Copies of the iterator share the mark and may lag behind, so it moves forward but not back.
    if (at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// Error texts may quote the input, which can hold invalid UTF-8; such a text
// could not itself be written as JSON later, so invalid bytes become U+FFFD.
std::string valid_utf8(const std::string& text) {
  // Writing with the replace handler swaps the bad bytes, and parsing the result undoes the
  // quoting; valid text comes back unchanged.
  const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  return json::parse(quoted).get<std::string>();
}

// "syntax error while parsing value - invalid literal; last read: 'x'" out of
// nlohmann's "[json.exception.parse_error.101] parse error at line 1, column
// 2: syntax error …"; the position is computed by us from the byte offset.
std::string parse_error_reason(const std::string& what) {
  constexpr std::size_t kMaxReason = 300;
  std::string reason = what;
  const std::size_t column = reason.find("column ");
  // Searching from "column " on skips colons in front of it. A message without a position, such as
  // "[json.exception.out_of_range.406] number overflow parsing '1e999'", has no ": " and loses
  // just its bracket.
  const std::size_t colon = reason.find(": ", column == std::string::npos ? 0 : column);
  if (colon != std::string::npos) {
    reason.erase(0, colon + 2);
  } else if (const std::size_t bracket = reason.find("] "); bracket != std::string::npos) {
    reason.erase(0, bracket + 2);
  }
  if (reason.size() > kMaxReason) {
    // The cut counts bytes and can split a character; valid_utf8 repairs that, so it has to run
    // last.
    reason.resize(kMaxReason);
    reason += "…";
  }
  return valid_utf8(reason);
}

// Builds the value from nlohmann's SAX events, checking duplicate keys and
// depth on the way; the first error stops the parse.
class StrictBuilder {
 public:
  // Text, mark and options are referred to, not copied, and must outlive the builder. `furthest`
  // is a pointer to a pointer because the mark moves during the parse.
  StrictBuilder(std::string_view text, const char* const* furthest, const JsonReadOptions& options)
      : text_(text), furthest_(furthest), options_(options) {}

  // Returning false would stop the parse. add() doesn't return null, so a scalar lets it go on.
  bool null() { return add(json(nullptr)) != nullptr; }
  bool boolean(bool value) { return add(json(value)) != nullptr; }
  bool number_integer(json::number_integer_t value) { return add(json(value)) != nullptr; }
  bool number_unsigned(json::number_unsigned_t value) { return add(json(value)) != nullptr; }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return add(json(value)) != nullptr;
  }
  bool string(json::string_t& value) { return add(json(std::move(value))) != nullptr; }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& key) {
    json& object = *open_.back();
    // The object already holds its earlier keys, so contains() finds a repeat before its value is
    // read. With the check off, add() lets the later value replace the earlier one.
    if (options_.reject_duplicate_keys && object.contains(key)) {
      error_ = fmt::format("{}: duplicate key {}", json_position_text(text_, key_start()),
                           json(key).dump());
      return false;
    }
    pending_key_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // `position` counts the characters read, the offending one included.
    const std::size_t offset = position > 0 ? position - 1 : 0;
    error_ = fmt::format("{}: {}", json_position_text(text_, offset), parse_error_reason(e.what()));
    return false;
  }

  const std::string& error() const { return error_; }
  json& root() { return root_; }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

  // A key event comes right after its closing quote was read; its opening
  // quote is the nearest earlier quote not escaped by a backslash.
  std::size_t key_start() const {
    std::size_t close_quote = consumed() > 0 ? consumed() - 1 : 0;
    for (std::size_t i = close_quote; i > 0; --i) {
      if (text_[i - 1] != '"') continue;
      std::size_t backslashes = 0;
      while (i - 1 > backslashes && text_[i - 2 - backslashes] == '\\') ++backslashes;
      // An even run of backslashes is made of escaped backslashes and leaves the quote real; an
      // odd run escapes it.
      if (backslashes % 2 == 0) return i - 1;
    }
    return close_quote;
  }

  // Puts a value where the parse stands: as the root, at the end of the open array, or under
  // pending_key_. open() keeps the returned pointer for containers.
  json* add(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      // Growing the array moves its elements; none of them is open here,
      // since only the last element can be, and it was closed before.
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // Object members are map nodes that stay put when others are added, so the pointers in open_
    // remain valid.
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool open(json&& container) {
    // Tested before adding: with max_depth 2, "[[[" fails at its third bracket, column 3. Scalars
    // don't count, and a max_depth of 0 refuses even an empty array.
    if (open_.size() >= options_.max_depth) {
      // The bracket was the last character read.
      error_ = fmt::format("{}: nesting is deeper than {} levels",
                           json_position_text(text_, consumed() > 0 ? consumed() - 1 : 0),
                           options_.max_depth);
      return false;
    }
    open_.push_back(add(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* const* furthest_;
  const JsonReadOptions& options_;
  json root_;
  std::vector<json*> open_;  // the arrays and objects not yet closed, outermost first
  std::string pending_key_;
  std::string error_;
};

Result<std::string> read_whole_file(const fs::path& file) {
  auto failed = [&](int errnum) {
    return fail(fmt::format("{}: {}", file.string(), errno_text(errnum)));
  };
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failed(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  std::string bytes;
  // The size is just a reservation. Reading goes on until read() returns 0, so a file that grows
  // meanwhile, or one under /proc that reports 0, still comes whole.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal came before any byte was read, so asking again loses nothing.
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<json> read_file_with(const fs::path& file, const JsonReadOptions& options) {
  auto bytes = read_whole_file(file);
  if (!bytes) return bytes.error();
  auto value = parse_json_strict(*bytes, options);
  if (!value) return fail(fmt::format("{}: {}", file.string(), value.message()));
  return value;
}

}  // namespace

std::string json_position_text(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // Count characters, not bytes: UTF-8 continuation bytes start with 10.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return fmt::format("line {}, column {}", line, column);
}

Result<json> parse_json_strict(std::string_view text, const JsonReadOptions& options) {
  // nlohmann's lexer takes a NUL byte for the end of the input, so "[1]\0{garbage" would read
  // as [1] and "123\0" as 123. JSON text never holds a raw NUL (inside a string it must be
  // escaped), so one is refused before parsing.
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    return fail(fmt::format("{}: a NUL byte cannot occur in JSON text", json_position_text(text, offset)));
  }
  const char* furthest = text.data();
  StrictBuilder builder(text, &furthest, options);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // The `true` refuses anything but white space after the value, as in "[1] x"; the `false`
  // refuses comments.
  const bool parsed =
      json::sax_parse(CountingIterator(begin, &furthest), CountingIterator(end, &furthest),
                      &builder, json::input_format_t::json, true, false);
  if (!parsed) {
    if (!builder.error().empty()) return fail(builder.error());
    return fail(fmt::format("{}: the text is not JSON", json_position_text(text, 0)));
  }
  return std::move(builder.root());
}

Result<json> parse_json(std::string_view text) {
  // Repeated keys are let through and the last one wins, but the depth stays bounded.
  return parse_json_strict(text, JsonReadOptions{.reject_duplicate_keys = false, .max_depth = 512});
}

Result<json> read_json_file(const fs::path& file) {
  return read_file_with(file, JsonReadOptions{.reject_duplicate_keys = false, .max_depth = 512});
}

Result<json> read_json_file_strict(const fs::path& file, const JsonReadOptions& options) {
  return read_file_with(file, options);
}

std::string_view json_kind_text(JsonKind kind) {
  switch (kind) {
    case JsonKind::object:
      return "an object";
    case JsonKind::array:
      return "an array";
    case JsonKind::string:
      return "a string";
    case JsonKind::number:
      return "a number";
    case JsonKind::integer:
      return "an integer";
    case JsonKind::boolean:
      return "a boolean";
  }
  return "a value";
}

bool json_is(const json& value, JsonKind kind) {
  switch (kind) {
    case JsonKind::object:
      return value.is_object();
    case JsonKind::array:
      return value.is_array();
    case JsonKind::string:
      return value.is_string();
    case JsonKind::number:
      return value.is_number();
    case JsonKind::integer:
      // The parser stores non-negative whole numbers as unsigned, so those need a range test:
      // 9223372036854775807 passes and 9223372036854775808 doesn't. 1.0 is stored as a float and
      // fails.
      return value.is_number_integer() &&
             (!value.is_number_unsigned() ||
              value.get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case JsonKind::boolean:
      return value.is_boolean();
  }
  return false;
}

// ---------------------------------------------------------------- JsonObject

Result<JsonObject> JsonObject::from(const json& value, std::string where) {
  if (!value.is_object()) return fail(fmt::format("{} must be an object", where));
  return JsonObject(&value, std::move(where));
}

bool JsonObject::has(std::string_view key) const {
  const auto found = value_->find(key);
  // A key set to null counts as absent, the same rule as in optional().
  return found != value_->end() && !found->is_null();
}

Result<void> JsonObject::only_keys(std::initializer_list<std::string_view> allowed) const {
  // Null values aren't skipped here: an unknown key is refused whatever it holds.
  for (const auto& [key, _] : value_->items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || name == key;
    if (!known) return fail(fmt::format("{}: unknown key {}", where_, key));
  }
  return {};
}

// Has three outcomes: an error for a wrong kind, a null pointer for an absent or null key, and
// otherwise a pointer into the parsed value, good until that is changed or destroyed.
Result<const json*> JsonObject::optional(std::string_view key, JsonKind kind) const {
  const auto found = value_->find(key);
  if (found == value_->end() || found->is_null()) return static_cast<const json*>(nullptr);
  if (!json_is(*found, kind)) {
    return fail(fmt::format("{}: {} must be {}", where_, key, json_kind_text(kind)));
  }
  return &*found;
}

Result<const json*> JsonObject::required(std::string_view key, JsonKind kind) const {
  auto value = optional(key, kind);
  // A success with a null pointer becomes an error here, so callers may dereference the pointer of
  // a success unchecked.
  if (value && *value == nullptr) return fail(fmt::format("{}: missing key {}", where_, key));
  return value;
}

namespace {

// The typed getters differ only in kind and C++ type.
template <class T>
Result<T> required_as(const JsonObject& object, std::string_view key, JsonKind kind) {
  auto value = object.required(key, kind);
  if (!value) return value.error();
  // The kind was checked before, so get() meets a matching type; for integers the range test in
  // json_is also keeps the value from wrapping.
  return (*value)->get<T>();
}

template <class T>
Result<std::optional<T>> optional_as(const JsonObject& object, std::string_view key,
                                     JsonKind kind) {
  auto value = object.optional(key, kind);
  if (!value) return value.error();
  // An absent key is a success with an empty optional, distinct from the error above.
  if (*value == nullptr) return std::optional<T>();
  return std::optional<T>((*value)->get<T>());
}

}  // namespace

Result<std::string> JsonObject::string(std::string_view key) const {
  return required_as<std::string>(*this, key, JsonKind::string);
}
Result<std::optional<std::string>> JsonObject::optional_string(std::string_view key) const {
  return optional_as<std::string>(*this, key, JsonKind::string);
}
Result<std::int64_t> JsonObject::integer(std::string_view key) const {
  return required_as<std::int64_t>(*this, key, JsonKind::integer);
}
Result<std::optional<std::int64_t>> JsonObject::optional_integer(std::string_view key) const {
  return optional_as<std::int64_t>(*this, key, JsonKind::integer);
}
Result<double> JsonObject::number(std::string_view key) const {
  return required_as<double>(*this, key, JsonKind::number);
}
Result<std::optional<double>> JsonObject::optional_number(std::string_view key) const {
  return optional_as<double>(*this, key, JsonKind::number);
}
Result<bool> JsonObject::boolean(std::string_view key) const {
  return required_as<bool>(*this, key, JsonKind::boolean);
}
Result<std::optional<bool>> JsonObject::optional_boolean(std::string_view key) const {
  return optional_as<bool>(*this, key, JsonKind::boolean);
}

Result<JsonObject> JsonObject::object(std::string_view key) const {
  auto value = required(key, JsonKind::object);
  if (!value) return value.error();
  // The path grows with the nesting: "config" and the key "server" give "config.server", so an
  // error inside reads "config.server: missing key port".
  return JsonObject(*value, fmt::format("{}.{}", where_, key));
}

Result<std::optional<JsonObject>> JsonObject::optional_object(std::string_view key) const {
  auto value = optional(key, JsonKind::object);
  if (!value) return value.error();
  if (*value == nullptr) return std::optional<JsonObject>();
  return std::optional<JsonObject>(JsonObject(*value, fmt::format("{}.{}", where_, key)));
}

// Takes whole numbers from 0 to `max` inclusive. Both branches are needed: parsed non-negative
// numbers are unsigned, while json(5) made from an int is signed. With max 65535, 5 and 65535
// pass; -1, 65536 and 5.0 give nullopt.
std::optional<std::uint64_t> json_whole_number(const nlohmann::json& value, std::uint64_t max) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  if (number > max) return std::nullopt;
  return number;
}

}  // namespace quorvane_base
