#pragma once
// A strict reader of JSON documents into plain records, driven by nlohmann's
// SAX parser so that no intermediate tree is built and no input can exhaust
// the stack: a record names its keys, each with the sink its value goes to.
//
// What it enforces, for every record kind it is given:
//   - keys compared byte for byte, with at most one second spelling per key;
//     a key met twice (either spelling) is "duplicate field `{key}`";
//   - unknown keys skipped with their value (which must still be well-formed);
//   - required keys looked for at the object's end in the record's order:
//     "missing field `{key}`";
//   - arrays and objects nested at most `max_depth` deep, skipped values
//     included: "recursion limit exceeded";
//   - nothing but white space after the document: "trailing characters".
// Every error ends in " at line {L} column {C}", where the column counts the
// bytes read on that line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_lean::records {

// One JSON event, as the parser gives it.
struct Event {
  enum class Kind { null, boolean, integer, whole, floating, string, object, array };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t whole = 0;
  double floating = 0;
  const std::string* text = nullptr;  // the string, or the number's spelling

  bool scalar() const { return kind != Kind::object && kind != Kind::array; }
  // "null", "integer `-1`", "string \"x\"", "a map", … for error texts.
  std::string describe() const;
};

class Reader;

// Where one JSON value goes. The reader hands a sink its value's first event
// (open); an object sink then gets its keys and its end, an array sink is
// asked for a sink per element and gets its end. A deep sink takes every
// event of its value itself, nested ones included.
class Sink {
 public:
  virtual ~Sink() = default;
  // The first event of the value; false after reader.fail().
  virtual bool open(Reader& reader, const Event& event) = 0;
  // Objects: the sink for the value of `key` (a skipping sink for unknown keys).
  virtual std::unique_ptr<Sink> key(Reader& reader, std::string& key);
  // Arrays: the sink for the next element.
  virtual std::unique_ptr<Sink> element();
  // The end of the object or array opened.
  virtual bool close(Reader& reader);
  // Deep sinks get every later event here, until they answer `done`.
  virtual bool deep() const { return false; }
  virtual bool event(Reader& reader, const Event& event, const std::string* key, bool end, bool& done);
};

// The parser's side: passes events to the sinks and keeps the position.
class Reader {
 public:
  // Reads `text` whole into `root`; the error text (with its position) on failure.
  static quorvane_base::Result<void> read(std::string_view text, std::unique_ptr<Sink> root,
                                          std::size_t max_depth = 127);

  // Records the first problem; always answers false, for `return reader.fail(…)`.
  bool fail(std::string what);
  // A wrong JSON type: "invalid type: {event}, expected {expected}".
  bool wrong_type(const Event& event, std::string_view expected);

  // The SAX interface.
  bool null();
  bool boolean(bool value);
  bool number_integer(std::int64_t value);
  bool number_unsigned(std::uint64_t value);
  bool number_float(double value, const std::string& spelling);
  bool string(std::string& value);
  bool binary(std::vector<std::uint8_t>& value);
  bool start_object(std::size_t);
  bool key(std::string& value);
  bool end_object();
  bool start_array(std::size_t);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error);

 private:
  struct Level {
    std::unique_ptr<Sink> sink;
    bool opened = false;
  };
  Reader(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}
  bool value(const Event& event);
  bool end();
  std::string at(std::size_t offset) const;

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t consumed_ = 0;  // bytes the parser has taken from the text
  std::size_t event_end_ = 0;  // where the event being handled ends
  std::vector<Level> stack_;
  std::optional<std::string> error_;
  std::optional<std::size_t> error_offset_;
  friend struct CountingIterator;
};

// ---- sinks for plain values

std::unique_ptr<Sink> u32_sink(std::uint32_t& target);
std::unique_ptr<Sink> u64_sink(std::uint64_t& target);
std::unique_ptr<Sink> string_sink(std::string& target);
std::unique_ptr<Sink> bool_sink(bool& target);
// Any JSON value, kept as read: objects keep the last of equal member names.
std::unique_ptr<Sink> json_sink(nlohmann::json& target);
// The same, with null meaning absent.
std::unique_ptr<Sink> optional_json_sink(std::optional<nlohmann::json>& target);
// A whole number, with null meaning absent.
std::unique_ptr<Sink> optional_u32_sink(std::optional<std::uint32_t>& target);
// A value read and thrown away.
std::unique_ptr<Sink> skip_sink();

// An array whose elements each go to `make(new element)`.
template <class T>
class ArraySink : public Sink {
 public:
  using Make = std::unique_ptr<Sink> (*)(T&);
  ArraySink(std::vector<T>& target, Make make) : target_(target), make_(make) {}
  bool open(Reader& reader, const Event& event) override {
    if (event.kind != Event::Kind::array) return reader.wrong_type(event, "a sequence");
    target_.clear();
    return true;
  }
  std::unique_ptr<Sink> element() override { return make_(target_.emplace_back()); }
  bool close(Reader&) override { return true; }

 private:
  std::vector<T>& target_;
  Make make_;
};

template <class T>
std::unique_ptr<Sink> array_sink(std::vector<T>& target, typename ArraySink<T>::Make make) {
  return std::make_unique<ArraySink<T>>(target, make);
}

// ---- records

// One key of a record kind `T`.
template <class T>
struct Field {
  std::string_view key;    // the spelling written back and named in errors
  std::string_view alias;  // a second spelling read as the same key; empty for none
  bool required;           // otherwise the record's own initial value is the default
  std::unique_ptr<Sink> (*sink)(T&);
};

// Reads one JSON object into a `T` by its fields (at most 64).
template <class T>
class RecordSink : public Sink {
 public:
  RecordSink(T& target, const std::vector<Field<T>>& fields) : target_(target), fields_(fields) {}
  bool open(Reader& reader, const Event& event) override {
    if (event.kind != Event::Kind::object) return reader.wrong_type(event, "a map");
    return true;
  }
  std::unique_ptr<Sink> key(Reader& reader, std::string& key) override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field<T>& field = fields_[i];
      if (key != field.key && (field.alias.empty() || key != field.alias)) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if ((seen_ & bit) != 0) {
        reader.fail("duplicate field `" + std::string(field.key) + "`");
        return nullptr;
      }
      seen_ |= bit;
      return field.sink(target_);
    }
    return skip_sink();
  }
  bool close(Reader& reader) override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && (seen_ & (std::uint64_t{1} << i)) == 0) {
        return reader.fail("missing field `" + std::string(fields_[i].key) + "`");
      }
    }
    return true;
  }

 private:
  T& target_;
  const std::vector<Field<T>>& fields_;
  std::uint64_t seen_ = 0;
};

}  // namespace quorvane_lean::records
