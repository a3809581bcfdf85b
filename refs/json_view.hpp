#pragma once
// One way for the catalogue readers to walk JSON, whoever read it: answers
// are read by simdjson as they arrive (no value tree of nlohmann's is
// built), while records built in tests and the rare answer simdjson refuses
// are nlohmann values. Each reader is written once, as a template over
// these two views, so both read alike. Only the readers' sources include
// this header.
//
// A view reads as nlohmann's lenient reader would: a repeated key means its
// last value, and a whole number is an integer that fits 64 bits.

#include <simdjson.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"

namespace quorvane_refs::json_view {

// A value held by nlohmann; a default view is null.
class Tree {
 public:
  Tree() = default;
  explicit Tree(const nlohmann::json& value) : value_(&value) {}

  bool is_object() const { return value_ != nullptr && value_->is_object(); }
  bool is_array() const { return value_ != nullptr && value_->is_array(); }
  bool is_null() const { return value_ == nullptr || value_->is_null(); }
  std::optional<std::string_view> string() const {
    if (value_ == nullptr || !value_->is_string()) return std::nullopt;
    return std::string_view(value_->get_ref<const std::string&>());
  }
  std::optional<std::int64_t> whole_number() const {
    if (value_ == nullptr) return std::nullopt;
    if (value_->is_number_unsigned()) {
      auto number = value_->get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(number);
    }
    if (value_->is_number_integer()) return value_->get<std::int64_t>();
    return std::nullopt;
  }
  // The member, or null (also when this is not an object).
  Tree operator[](std::string_view key) const {
    if (!is_object()) return {};
    auto found = value_->find(key);
    return found == value_->end() ? Tree() : Tree(*found);
  }
  // The number of elements of an array (0 otherwise).
  std::size_t size() const { return is_array() ? value_->size() : 0; }
  // The first element of an array, or null.
  Tree front() const { return is_array() && !value_->empty() ? Tree(value_->front()) : Tree(); }
  // Calls `visit` with each element of an array (nothing otherwise).
  template <class Visit>
  void each(Visit&& visit) const {
    if (!is_array()) return;
    for (const nlohmann::json& element : *value_) visit(Tree(element));
  }

 private:
  const nlohmann::json* value_ = nullptr;
};

// A value in a document simdjson read; a default view is null.
class Tape {
 public:
  Tape() = default;
  explicit Tape(simdjson::dom::element value) : value_(value), present_(true) {}

  bool is_object() const { return present_ && value_.is_object(); }
  bool is_array() const { return present_ && value_.is_array(); }
  bool is_null() const { return !present_ || value_.is_null(); }
  std::optional<std::string_view> string() const {
    if (!present_ || !value_.is_string()) return std::nullopt;
    std::string_view text = value_.get_string().value_unsafe();
    return text;
  }
  std::optional<std::int64_t> whole_number() const {
    if (!present_) return std::nullopt;
    if (value_.is_int64()) {
      std::int64_t number = value_.get_int64().value_unsafe();
      return number;
    }
    // simdjson reads integers past the signed range as unsigned; nlohmann
    // reads every non-negative integer so. Either way those do not fit.
    return std::nullopt;
  }
  Tape operator[](std::string_view key) const {
    if (!is_object()) return {};
    // The last of repeated keys, as nlohmann keeps it.
    Tape found;
    // Held in a local: the result object is a temporary.
    simdjson::dom::object object = value_.get_object().value_unsafe();
    for (auto field : object) {
      // The length and first byte settle most keys without a call to memcmp.
      if (field.key.size() == key.size() && (key.empty() || field.key[0] == key[0]) && field.key == key) {
        found = Tape(field.value);
      }
    }
    return found;
  }
  std::size_t size() const { return is_array() ? value_.get_array().value_unsafe().size() : 0; }
  Tape front() const {
    if (!is_array()) return {};
    simdjson::dom::array array = value_.get_array().value_unsafe();
    for (simdjson::dom::element element : array) return Tape(element);
    return {};
  }
  template <class Visit>
  void each(Visit&& visit) const {
    if (!is_array()) return;
    simdjson::dom::array array = value_.get_array().value_unsafe();
    for (simdjson::dom::element element : array) visit(Tape(element));
  }

 private:
  simdjson::dom::element value_;
  bool present_ = false;
};

// The string member `key`, when it is one.
template <class View>
std::optional<std::string_view> string_at(const View& value, std::string_view key) {
  return value[key].string();
}

// A string, or the first element of an array when that is a string.
template <class View>
std::optional<std::string_view> first_string(const View& value) {
  if (auto text = value.string()) return text;
  return value.front().string();
}

// Deeper than this and simdjson leaves the answer to nlohmann's reader,
// whose own bound (512) then decides; catalogue answers nest a few levels.
inline constexpr std::size_t kTapeDepth = 256;

// Answers up to this size are read by a parser each thread keeps, so its
// buffers are not mapped and faulted in afresh for every answer. A larger
// answer gets a parser of its own, freed after it, so no thread keeps
// buffers the size of the largest answer it ever read (simdjson's come to
// about fifteen times the text).
inline constexpr std::size_t kKeptParserBytes = std::size_t(1) << 20;

// The thread's kept parser while no read on this thread holds it; a read
// holds it until its records are built, as they point into its document.
class KeptParser {
 public:
  KeptParser() : slot_(free_slot()) {}
  ~KeptParser() {
    if (slot_ != nullptr) busy() = false;
  }
  KeptParser(const KeptParser&) = delete;
  KeptParser& operator=(const KeptParser&) = delete;
  // Null when the kept parser is in use further up this thread's stack.
  simdjson::dom::parser* get() const { return slot_; }

 private:
  static bool& busy() {
    thread_local bool in_use = false;
    return in_use;
  }
  static simdjson::dom::parser* free_slot() {
    if (busy()) return nullptr;
    thread_local simdjson::dom::parser parser;
    busy() = true;
    return &parser;
  }
  simdjson::dom::parser* slot_;
};

// Calls `read` with the answer's root as a Tape, or, when simdjson refuses
// the text, as nlohmann's lenient reader reads it (a Tree); that reader's
// refusal is the error. So an answer reads, or fails with the same message,
// whichever reader took it.
template <class Read>
auto read_answer(std::string_view text, Read&& read) -> quorvane_base::Result<decltype(read(Tape()))> {
  std::optional<KeptParser> kept;
  if (text.size() <= kKeptParserBytes) kept.emplace();
  std::optional<simdjson::dom::parser> own;
  simdjson::dom::parser* parser = kept ? kept->get() : nullptr;
  if (parser == nullptr) parser = &own.emplace();
  // A kept parser only grows, and to no more than kKeptParserBytes; the
  // depth stays kTapeDepth whatever the size.
  bool ready = parser->capacity() >= text.size() && parser->max_depth() == kTapeDepth;
  if (!ready) ready = parser->allocate(text.size(), kTapeDepth) == simdjson::SUCCESS;
  simdjson::dom::element root;
  if (ready && parser->parse(text.data(), text.size(), true).get(root) == simdjson::SUCCESS) {
    return read(Tape(root));
  }
  auto value = quorvane_base::parse_json(text);
  if (!value) return value.error();
  return read(Tree(*value));
}

}  // namespace quorvane_refs::json_view
