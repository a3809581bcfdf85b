/*
 * Turns the events of the record reader into a list of strings or into any JSON value with its
 * member order kept. For a JSON value, the opening event gives the outermost value and each later
 * event brings a member name, a nested value or the end of a container; a stack of pointers into
 * the growing value shows where the next one goes. The sinks write into the caller's target, which
 * must outlive them.
 */
#include "plugins/record_sinks.hpp"

namespace quorvane_plugins::records {

namespace {

using EventKind = Event::Kind;

// Builds the value without recursion: a stack of the open containers.
class OrderedJsonSink : public Sink {
 public:
  explicit OrderedJsonSink(nlohmann::ordered_json& target) : target_(target) {}
  bool open(Reader&, const Event& e) override {
    target_ = make(e);
    if (!e.scalar()) open_.push_back(&target_);
    return true;
  }
  bool deep() const override { return true; }
  bool event(Reader&, const Event& e, const std::string* key, bool end, bool& done) override {
    if (key != nullptr) {
      key_ = *key;
      return true;
    }
    if (end) {
      open_.pop_back();
      done = open_.empty();
      return true;
    }
    // Pointers on the stack stay valid because a container changes only while it is on top. For
    // {"a":[1,2]} the object is pushed, "a" is remembered, the array is placed and pushed, 1 and 2
    // are appended, and the two ends empty the stack, which sets `done`.
    nlohmann::ordered_json& top = *open_.back();
    nlohmann::ordered_json* placed = nullptr;
    if (top.is_array()) {
      top.push_back(make(e));
      placed = &top.back();
    } else {
      placed = &(top[key_] = make(e));
    }
    if (!e.scalar()) open_.push_back(placed);
    return true;
  }

 private:
  static nlohmann::ordered_json make(const Event& e) {
    switch (e.kind) {
      case EventKind::null: return nullptr;
      case EventKind::boolean: return e.boolean;
      case EventKind::integer: return e.integer;
      case EventKind::whole: return e.whole;
      case EventKind::floating: return e.floating;
      case EventKind::string: return *e.text;
      case EventKind::object: return nlohmann::ordered_json::object();
      case EventKind::array: return nlohmann::ordered_json::array();
    }
    return nullptr;
  }

  nlohmann::ordered_json& target_;
  std::vector<nlohmann::ordered_json*> open_;
  // One name is enough: the value after it uses it up before a nested object can overwrite it.
  std::string key_;
};

}  // namespace

std::unique_ptr<Sink> strings_sink(std::vector<std::string>& target) {
  return array_sink<std::string>(target, &string_sink);
}

std::unique_ptr<Sink> ordered_json_sink(nlohmann::ordered_json& target) {
  return std::make_unique<OrderedJsonSink>(target);
}

}  // namespace quorvane_plugins::records
