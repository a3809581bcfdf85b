#pragma once
// The sinks the plug-in records are read with, on the Lean library's strict
// record reader: records named "struct {Name}" in type errors, records that
// may be null (meaning absent), and any JSON value kept in the order it was
// written.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lean/record_reader.hpp"
#include "plugins/manifest.hpp"

namespace quorvane_plugins::records {

using quorvane_lean::records::array_sink;
using quorvane_lean::records::bool_sink;
using quorvane_lean::records::Event;
using quorvane_lean::records::Field;
using quorvane_lean::records::Reader;
using quorvane_lean::records::RecordSink;
using quorvane_lean::records::Sink;
using quorvane_lean::records::string_sink;

// What a record kind is called in errors and which fields it reads;
// specialised beside each record.
template <class T>
struct Kind;

// A record of kind `T`; any other JSON value is "invalid type: {found},
// expected struct {Name}".
template <class T>
class StructSink : public RecordSink<T> {
 public:
  explicit StructSink(T& target) : RecordSink<T>(target, Kind<T>::fields()) {}
  bool open(Reader& reader, const Event& event) override {
    if (event.kind != Event::Kind::object) return reader.wrong_type(event, Kind<T>::name);
    return true;
  }
};

template <class T>
std::unique_ptr<Sink> struct_sink(T& target) {
  return std::make_unique<StructSink<T>>(target);
}

// A record that may be null; null leaves it absent.
template <class T>
class OptionalStructSink : public Sink {
 public:
  explicit OptionalStructSink(std::optional<T>& target) : target_(target) {}
  bool open(Reader& reader, const Event& event) override {
    if (event.kind == Event::Kind::null) {
      target_.reset();
      return true;
    }
    inner_ = struct_sink(target_.emplace());
    return inner_->open(reader, event);
  }
  std::unique_ptr<Sink> key(Reader& reader, std::string& key) override { return inner_->key(reader, key); }
  bool close(Reader& reader) override { return inner_->close(reader); }

 private:
  std::optional<T>& target_;
  std::unique_ptr<Sink> inner_;
};

template <class T>
std::unique_ptr<Sink> optional_struct_sink(std::optional<T>& target) {
  return std::make_unique<OptionalStructSink<T>>(target);
}

// An array of strings.
std::unique_ptr<Sink> strings_sink(std::vector<std::string>& target);

// Any JSON value, its object members in the order written (a member name
// met twice keeps its first place and its last value).
std::unique_ptr<Sink> ordered_json_sink(nlohmann::ordered_json& target);

// The manifest's records, for the catalogue that holds them.
std::unique_ptr<Sink> manifest_sink(Manifest& target);
std::unique_ptr<Sink> dependency_sink(Dependency& target);

}  // namespace quorvane_plugins::records
