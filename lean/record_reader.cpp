/*
 * Turns the parser's stream of events into writes to typed targets by way of a stack of sinks. The
 * parser pulls bytes through CountingIterator and calls Reader, whose value, key and end methods
 * pass each event to the sink on top of the stack and push or pop levels as values begin and
 * finish. A sink refuses an event by recording an error and returning false, which stops the
 * parse; Reader::read then adds the position. Sinks point into the caller's data, so the targets
 * must outlive the read.
 */
#include "lean/record_reader.hpp"

#include <fmt/format.h>

#include <iterator>
#include <limits>

namespace quorvane_lean::records {

using Kind = Event::Kind;

std::string Event::describe() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", boolean);
    case Kind::integer: return fmt::format("integer `{}`", integer);
    case Kind::whole: return fmt::format("integer `{}`", whole);
    // The spelling is shown instead of the double, so the message repeats the number as it was
    // written.
    case Kind::floating: return fmt::format("floating point `{}`", text != nullptr ? *text : "?");
    // Dumping through nlohmann adds the quotes and escapes. The replace handler matters because
    // the default one throws on invalid UTF-8. Text must be set for this kind.
    case Kind::string: return nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Kind::object: return "a map";
    case Kind::array: return "a sequence";
  }
  return "a value";
}

// These defaults serve sinks that take a single scalar: Reader pops such a sink right after open,
// so it gets no keys, elements or end.
std::unique_ptr<Sink> Sink::key(Reader&, std::string&) { return skip_sink(); }
std::unique_ptr<Sink> Sink::element() { return skip_sink(); }
bool Sink::close(Reader&) { return true; }
bool Sink::event(Reader&, const Event&, const std::string*, bool, bool& done) {
  done = true;
  return true;
}

// The parser reads through this iterator, which counts the bytes it takes,
// so errors found by a sink can name where the parser stood.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  // A pointer to the reader's counter, so that copies of the iterator all add to the same count.
  std::size_t* consumed;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    ++*consumed;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

quorvane_base::Result<void> Reader::read(std::string_view text, std::unique_ptr<Sink> root, std::size_t max_depth) {
  Reader reader(text, max_depth);
  // The root level starts unopened; the document's first value opens it, just as a member's value
  // opens the level pushed by key.
  reader.stack_.push_back(Level{std::move(root), false});
  CountingIterator first{text.data(), &reader.consumed_};
  CountingIterator last{text.data() + text.size(), &reader.consumed_};
  // Not strict: what follows the document is looked at below, so that it
  // gets its own text.
  const bool parsed = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, false);
  if (!parsed || reader.error_) {
    // Only parse_error sets an offset of its own. Errors from sinks are placed at the end of the
    // event that caused them.
    const std::size_t offset = reader.error_offset_.value_or(reader.event_end_);
    return quorvane_base::fail(reader.error_.value_or("invalid JSON") + reader.at(offset));
  }
  std::size_t rest = reader.consumed_;
  // For "{} x" the parser stops after 2 bytes and the space moves rest to 3. The x is then
  // reported by the count of bytes up to and including it, 4, which gives column 4.
  while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t' || text[rest] == '\n' || text[rest] == '\r')) {
    ++rest;
  }
  if (rest < text.size()) return quorvane_base::fail("trailing characters" + reader.at(rest + 1));
  return {};
}

std::string Reader::at(std::size_t offset) const {
  // A parser position can lie past the end, when it counts the attempt to read beyond the last
  // byte.
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, offset - line_start);
}

// A later message never replaces the first, which is the one closest to the cause.
bool Reader::fail(std::string what) {
  if (!error_) error_ = std::move(what);
  return false;
}

bool Reader::wrong_type(const Event& event, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", event.describe(), expected));
}

bool Reader::value(const Event& event) {
  event_end_ = consumed_;
  // After a number the parser has read one byte more, to see where it ends.
  const bool number = event.kind == Kind::integer || event.kind == Kind::whole || event.kind == Kind::floating;
  // In "[1,2]" the comma has been taken when the 1 arrives: consumed_ is 3, the event ends at 2. A
  // number that ends the text has no such extra byte, so its last digit is left counted.
  if (number && consumed_ > 0 && std::string_view("0123456789+-.eE").find(text_[consumed_ - 1]) == std::string_view::npos) {
    --event_end_;
  }
  const bool container = !event.scalar();
  // Counted before any sink sees the event, so skipped and deep values obey the limit too. With a
  // limit of 127 the 128th open container fails.
  if (container && ++depth_ > max_depth_) return fail("recursion limit exceeded");
  Level* top = &stack_.back();
  // A deep sink stays on top for its whole value, so nested containers add no levels to the stack.
  if (top->opened && top->sink->deep()) {
    bool done = false;
    if (!top->sink->event(*this, event, nullptr, false, done)) return false;
    if (done) stack_.pop_back();
    return true;
  }
  // An opened level that is not deep must be an array here: inside an object, key has just pushed
  // an unopened level for the member's value.
  if (top->opened) {
    // Inside an open array: the element gets a sink of its own.
    stack_.push_back(Level{top->sink->element(), false});
    // The push may have moved the vector's storage, so the old pointer must not be used again.
    top = &stack_.back();
  }
  if (!top->sink->open(*this, event)) return false;
  top->opened = true;
  // A scalar is complete with its first event; a container's level stays until end pops it.
  if (!container) stack_.pop_back();
  return true;
}

bool Reader::end() {
  event_end_ = consumed_;
  if (depth_ > 0) --depth_;
  Level& top = stack_.back();
  // A deep sink also hears the ends of nested containers, and only its done flag tells when its
  // own value is finished.
  if (top.sink->deep()) {
    bool done = false;
    if (!top.sink->event(*this, Event{}, nullptr, true, done)) return false;
    if (done) stack_.pop_back();
    return true;
  }
  if (!top.sink->close(*this)) return false;
  stack_.pop_back();
  return true;
}

bool Reader::null() { return value(Event{Kind::null}); }
bool Reader::boolean(bool v) {
  Event e{Kind::boolean};
  e.boolean = v;
  return value(e);
}
// The sign decides the kind, so that the unsigned sinks need to look at whole only. "-0" arrives
// here as 0 and becomes a whole number.
bool Reader::number_integer(std::int64_t v) {
  Event e{v < 0 ? Kind::integer : Kind::whole};
  e.integer = v;
  e.whole = v < 0 ? 0 : static_cast<std::uint64_t>(v);
  return value(e);
}
bool Reader::number_unsigned(std::uint64_t v) {
  Event e{Kind::whole};
  e.whole = v;
  return value(e);
}
// Integers too large for 64 bits arrive here as well: 18446744073709551616 is floating to the
// sinks, so u64 refuses it as a wrong type. The event only borrows the spelling for the length of
// this call.
bool Reader::number_float(double v, const std::string& spelling) {
  Event e{Kind::floating};
  e.floating = v;
  e.text = &spelling;
  return value(e);
}
bool Reader::string(std::string& v) {
  Event e{Kind::string};
  e.text = &v;
  return value(e);
}
// Required by the SAX interface; the parser does not call it for JSON text.
bool Reader::binary(std::vector<std::uint8_t>&) { return fail("binary values are not JSON"); }
bool Reader::start_object(std::size_t) { return value(Event{Kind::object}); }
bool Reader::start_array(std::size_t) { return value(Event{Kind::array}); }
bool Reader::end_object() { return end(); }
bool Reader::end_array() { return end(); }

// For a plain object this prepares the level that the next value opens. A null sink means the key
// was refused and the error is already recorded. In {"a":1,"a":2} a duplicate is thus placed at
// the end of the second key, column 10.
bool Reader::key(std::string& v) {
  event_end_ = consumed_;
  Level& top = stack_.back();
  if (top.sink->deep()) {
    bool done = false;
    Event e{Kind::string};
    e.text = &v;
    // The done flag is not acted on here, so a deep sink cannot finish on a key.
    return top.sink->event(*this, e, &v, false, done);
  }
  auto sink = top.sink->key(*this, v);
  if (!sink) return false;
  stack_.push_back(Level{std::move(sink), false});
  return true;
}

bool Reader::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
  // nlohmann's text is "[json.exception.parse_error.101] parse error at line
  // 1, column 2: {what}"; the position is given in this reader's own terms.
  std::string what = error.what();
  if (const auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
  // The token it quotes may be long or not UTF-8; the position says where.
  if (const auto last = what.find("; last read: '"); last != std::string::npos) {
    // Searched from the back, since the quoted token could itself contain these words. From
    // "invalid literal; last read: '{x'; expected string literal" the erase leaves "invalid
    // literal; expected string literal"; without an expected part, everything from the token on
    // goes.
    const auto expected = what.rfind("'; expected ");
    what.erase(last, expected != std::string::npos && expected > last ? expected + 1 - last : std::string::npos);
  }
  error_offset_ = position;
  return fail(std::move(what));
}

// ---- plain sinks

namespace {

class U32Sink : public Sink {
 public:
  explicit U32Sink(std::uint32_t& target) : target_(target) {}
  bool open(Reader& reader, const Event& e) override {
    // A negative or fractional number is a wrong type, while 4294967296 has the right type and
    // fails the range test below.
    if (e.kind != Kind::whole) return reader.wrong_type(e, "u32");
    if (e.whole > std::numeric_limits<std::uint32_t>::max()) {
      return reader.fail(fmt::format("invalid value: integer `{}`, expected u32", e.whole));
    }
    target_ = static_cast<std::uint32_t>(e.whole);
    return true;
  }

 private:
  std::uint32_t& target_;
};

class U64Sink : public Sink {
 public:
  explicit U64Sink(std::uint64_t& target) : target_(target) {}
  bool open(Reader& reader, const Event& e) override {
    if (e.kind != Kind::whole) return reader.wrong_type(e, "u64");
    target_ = e.whole;
    return true;
  }

 private:
  std::uint64_t& target_;
};

class OptionalU32Sink : public Sink {
 public:
  explicit OptionalU32Sink(std::optional<std::uint32_t>& target) : target_(target) {}
  bool open(Reader& reader, const Event& e) override {
    if (e.kind == Kind::null) {
      target_.reset();
      return true;
    }
    std::uint32_t value = 0;
    // Reads into a local, so a refused value leaves the target as it was.
    if (!U32Sink(value).open(reader, e)) return false;
    target_ = value;
    return true;
  }

 private:
  std::optional<std::uint32_t>& target_;
};

class StringSink : public Sink {
 public:
  explicit StringSink(std::string& target) : target_(target) {}
  bool open(Reader& reader, const Event& e) override {
    if (e.kind != Kind::string) return reader.wrong_type(e, "a string");
    // The cast holds because a string event points at the mutable buffer that the parser handed to
    // Reader::string. A floating event's text is const and must not be moved from.
    target_ = std::move(*const_cast<std::string*>(e.text));
    return true;
  }

 private:
  std::string& target_;
};

class BoolSink : public Sink {
 public:
  explicit BoolSink(bool& target) : target_(target) {}
  bool open(Reader& reader, const Event& e) override {
    if (e.kind != Kind::boolean) return reader.wrong_type(e, "a boolean");
    target_ = e.boolean;
    return true;
  }

 private:
  bool& target_;
};

// Builds any JSON value without recursion: a stack of the open containers.
class JsonSink : public Sink {
 public:
  // Exactly one of the two pointers is set. With an optional, target_ is filled in by open, once
  // the value is known not to be null.
  JsonSink(nlohmann::json* target, std::optional<nlohmann::json>* optional)
      : target_(target), optional_(optional) {}
  bool open(Reader&, const Event& e) override {
    if (optional_ != nullptr) {
      if (e.kind == Kind::null) {
        optional_->reset();
        return true;
      }
      target_ = &optional_->emplace();
    }
    *target_ = make(e);
    if (!e.scalar()) open_.push_back(target_);
    return true;
  }
  bool deep() const override { return true; }
  bool event(Reader&, const Event& e, const std::string* key, bool end, bool& done) override {
    nlohmann::json& top = *open_.back();
    // A key event also has the string kind, so it must be caught before the code that stores
    // values.
    if (key != nullptr) {
      key_ = *key;
      return true;
    }
    if (end) {
      open_.pop_back();
      done = open_.empty();
      return true;
    }
    nlohmann::json* placed = nullptr;
    if (top.is_array()) {
      top.push_back(make(e));
      placed = &top.back();
    } else {
      // A member name met twice keeps the last value.
      placed = &(top[key_] = make(e));
    }
    // The pointers in open_ stay valid because only the innermost container grows; its parents are
    // not touched until it has been popped.
    if (!e.scalar()) open_.push_back(placed);
    return true;
  }

 private:
  static nlohmann::json make(const Event& e) {
    switch (e.kind) {
      case Kind::null: return nullptr;
      case Kind::boolean: return e.boolean;
      case Kind::integer: return e.integer;
      case Kind::whole: return e.whole;
      case Kind::floating: return e.floating;
      case Kind::string: return std::move(*const_cast<std::string*>(e.text));
      case Kind::object: return nlohmann::json::object();
      case Kind::array: return nlohmann::json::array();
    }
    return nullptr;
  }

  nlohmann::json* target_;
  std::optional<nlohmann::json>* optional_;
  std::vector<nlohmann::json*> open_;
  // One name is enough: the value that follows uses it before any nested key can overwrite it.
  std::string key_;
};

// Takes a value's events and keeps nothing; the reader still counts its depth.
class SkipSink : public Sink {
 public:
  bool open(Reader&, const Event& e) override {
    if (!e.scalar()) depth_ = 1;
    return true;
  }
  bool deep() const override { return true; }
  bool event(Reader&, const Event& e, const std::string* key, bool end, bool& done) override {
    if (key != nullptr) return true;
    if (end) {
      // The container from open counts as 1, so [[],{}] runs 1, 2, 1, 2, 1, 0 and is done at its
      // own closing bracket.
      done = --depth_ == 0;
    } else if (!e.scalar()) {
      ++depth_;
    }
    return true;
  }

 private:
  std::size_t depth_ = 0;
};

}  // namespace

std::unique_ptr<Sink> u32_sink(std::uint32_t& target) { return std::make_unique<U32Sink>(target); }
std::unique_ptr<Sink> u64_sink(std::uint64_t& target) { return std::make_unique<U64Sink>(target); }
std::unique_ptr<Sink> string_sink(std::string& target) { return std::make_unique<StringSink>(target); }
std::unique_ptr<Sink> bool_sink(bool& target) { return std::make_unique<BoolSink>(target); }
std::unique_ptr<Sink> json_sink(nlohmann::json& target) { return std::make_unique<JsonSink>(&target, nullptr); }
std::unique_ptr<Sink> optional_json_sink(std::optional<nlohmann::json>& target) {
  return std::make_unique<JsonSink>(nullptr, &target);
}
std::unique_ptr<Sink> optional_u32_sink(std::optional<std::uint32_t>& target) {
  return std::make_unique<OptionalU32Sink>(target);
}
std::unique_ptr<Sink> skip_sink() { return std::make_unique<SkipSink>(); }

}  // namespace quorvane_lean::records
