/*
 * Converts between the JSON text of a proof-step document and the Steps structs. Reading is driven
 * by tables: each record type has a static list of fields, and each field makes a sink that writes
 * straight into one member, with nested records and arrays handled by sinks of their own. Writing
 * does not use the tables; the put functions append keys by hand to one string, so a new key has
 * to be added in both halves. read_steps() and write_steps() are the ways in.
 */
#include "lean/steps_record.hpp"

#include <fmt/format.h>

#include "lean/record_reader.hpp"

namespace quorvane_lean::steps {

namespace {

using records::array_sink;
using records::Field;
using records::RecordSink;
using records::Sink;
using SinkPtr = std::unique_ptr<Sink>;

// Declared ahead because the tables name these functions, while their definitions at the end of
// the tables need the tables in turn.
SinkPtr hyp_sink(Hyp& h);
SinkPtr goal_sink(Goal& g);
SinkPtr step_sink(Step& s);
SinkPtr message_sink(Message& m);
SinkPtr string_element(std::string& s) { return records::string_sink(s); }
SinkPtr json_element(nlohmann::json& j) { return records::json_sink(j); }

// The fields of each record, in the order they are written and in which a
// missing required key is looked for.
const std::vector<Field<Hyp>>& hyp_fields() {
  // An entry holds the key, a second accepted spelling or "" for none, whether the key must be
  // present, and the function that makes the sink for its value. The list is built on the first
  // call and shared by later ones.
  static const std::vector<Field<Hyp>> fields = {
      {"names", "", true, [](Hyp& h) { return array_sink<std::string>(h.names, string_element); }},
      {"namesTeX", "", true, [](Hyp& h) { return records::string_sink(h.names_tex); }},
      {"type", "", true, [](Hyp& h) { return records::string_sink(h.type); }},
      {"typeTeX", "", true, [](Hyp& h) { return records::string_sink(h.type_tex); }},
      {"isProp", "", false, [](Hyp& h) { return records::bool_sink(h.is_prop); }},
  };
  return fields;
}

const std::vector<Field<Goal>>& goal_fields() {
  static const std::vector<Field<Goal>> fields = {
      {"case?", "case", false,
       [](Goal& g) -> SinkPtr {
         // A string or null; null leaves the case absent.
         struct CaseSink : Sink {
           // Keeps a reference to the goal's own member, so the goal must stay where it is until
           // the value has been read.
           explicit CaseSink(std::optional<std::string>& t) : target(t) {}
           bool open(records::Reader& reader, const records::Event& e) override {
             if (e.kind == records::Event::Kind::null) {
               target.reset();
               return true;
             }
             // Numbers, booleans, arrays and objects end here as a type error; a string or null is
             // the whole range allowed.
             if (e.kind != records::Event::Kind::string) return reader.wrong_type(e, "a string");
             // Takes the string out of the event instead of copying it, so the event's text must
             // not be used after this.
             target = std::move(*const_cast<std::string*>(e.text));
             return true;
           }
           std::optional<std::string>& target;
         };
         return std::make_unique<CaseSink>(g.case_name);
       }},
      {"hyps", "", true, [](Goal& g) { return array_sink<Hyp>(g.hyps, hyp_sink); }},
      {"target", "", true, [](Goal& g) { return records::string_sink(g.target); }},
      {"targetTeX", "", true, [](Goal& g) { return records::string_sink(g.target_tex); }},
      {"targetStatement", "", false, [](Goal& g) { return records::optional_json_sink(g.target_statement); }},
  };
  return fields;
}

const std::vector<Field<Step>>& step_fields() {
  // An optional key that is missing leaves the member at its default. For `uses` and `chain` that
  // is an empty list, which put_step() writes back as [], so a short input step comes out with
  // more keys than it had.
  static const std::vector<Field<Step>> fields = {
      {"line", "", true, [](Step& s) { return records::u32_sink(s.line); }},
      {"col", "", true, [](Step& s) { return records::u32_sink(s.col); }},
      {"endLine", "", true, [](Step& s) { return records::u32_sink(s.end_line); }},
      {"endCol", "", true, [](Step& s) { return records::u32_sink(s.end_col); }},
      {"tactic", "", true, [](Step& s) { return records::string_sink(s.tactic); }},
      {"kind", "", true, [](Step& s) { return records::string_sink(s.kind); }},
      {"goalsBefore", "", true, [](Step& s) { return array_sink<Goal>(s.goals_before, goal_sink); }},
      {"goalsAfter", "", true, [](Step& s) { return array_sink<Goal>(s.goals_after, goal_sink); }},
      {"parent", "parent?", false, [](Step& s) { return records::optional_u32_sink(s.parent); }},
      {"uses", "", false, [](Step& s) { return array_sink<std::string>(s.uses, string_element); }},
      {"chain", "", false, [](Step& s) { return array_sink<nlohmann::json>(s.chain, json_element); }},
      {"how", "", false, [](Step& s) { return records::optional_json_sink(s.how); }},
  };
  return fields;
}

const std::vector<Field<Message>>& message_fields() {
  static const std::vector<Field<Message>> fields = {
      {"line", "", true, [](Message& m) { return records::u32_sink(m.line); }},
      {"endLine", "", true, [](Message& m) { return records::u32_sink(m.end_line); }},
      {"severity", "", true, [](Message& m) { return records::string_sink(m.severity); }},
      {"text", "", true, [](Message& m) { return records::string_sink(m.text); }},
  };
  return fields;
}

const std::vector<Field<Steps>>& steps_fields() {
  // Just `steps` and `messages` must be there; an input with those two alone reads well and leaves
  // the other lists empty and `millis` at 0.
  static const std::vector<Field<Steps>> fields = {
      {"steps", "", true, [](Steps& s) { return array_sink<Step>(s.steps, step_sink); }},
      {"messages", "", true, [](Steps& s) { return array_sink<Message>(s.messages, message_sink); }},
      {"declarations", "", false, [](Steps& s) { return array_sink<nlohmann::json>(s.declarations, json_element); }},
      {"computations", "", false, [](Steps& s) { return array_sink<nlohmann::json>(s.computations, json_element); }},
      {"lemmas", "", false, [](Steps& s) { return array_sink<nlohmann::json>(s.lemmas, json_element); }},
      {"details", "", false, [](Steps& s) { return array_sink<nlohmann::json>(s.details, json_element); }},
      {"millis", "", false, [](Steps& s) { return records::u64_sink(s.millis); }},
  };
  return fields;
}

// Each of these ties one record to its table. The sink fills the record in place, so nested goals
// and hypotheses are read directly into the vectors that own them.
SinkPtr hyp_sink(Hyp& h) { return std::make_unique<RecordSink<Hyp>>(h, hyp_fields()); }
SinkPtr goal_sink(Goal& g) { return std::make_unique<RecordSink<Goal>>(g, goal_fields()); }
SinkPtr step_sink(Step& s) { return std::make_unique<RecordSink<Step>>(s, step_fields()); }
SinkPtr message_sink(Message& m) { return std::make_unique<RecordSink<Message>>(m, message_fields()); }

// ---- writing

void put_string(std::string& out, std::string_view text) {
  out += '"';
  // Goes byte by byte. Bytes from 0x80 up are passed on as they are, which keeps multi-byte UTF-8
  // characters whole.
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: byte 0xC3 would be -61 there, fall below 0x20 and
        // be escaped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Puts the comma before the key, so `first` has to be true for the key right after an opening
// brace and false for the rest. The key is not escaped and must hold no quotes, backslashes or
// control characters.
void put_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

void put_value(std::string& out, const nlohmann::json& value) {
  // An indent of -1 keeps the value on one line, and false leaves non-ASCII characters unescaped.
  // The `replace` handler writes U+FFFD for bad UTF-8, where the library's default would throw.
  out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An absent value and a present JSON null both come out as null, so a reader of the answer can't
// tell them apart.
void put_optional(std::string& out, const std::optional<nlohmann::json>& value) {
  if (value) {
    put_value(out, *value);
  } else {
    out += "null";
  }
}

// `put` is called with the output and one item and must append exactly one JSON value; the commas
// are added here. An empty vector gives [].
template <class T, class Put>
void put_list(std::string& out, const std::vector<T>& items, Put put) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    put(out, items[i]);
  }
  out += ']';
}

void put_strings(std::string& out, const std::vector<std::string>& items) {
  put_list(out, items, [](std::string& o, const std::string& s) { put_string(o, s); });
}

void put_values(std::string& out, const std::vector<nlohmann::json>& items) {
  put_list(out, items, put_value);
}

void put_hyp(std::string& out, const Hyp& h) {
  out += '{';
  put_key(out, "names", true);
  put_strings(out, h.names);
  put_key(out, "namesTeX");
  put_string(out, h.names_tex);
  put_key(out, "type");
  put_string(out, h.type);
  put_key(out, "typeTeX");
  put_string(out, h.type_tex);
  put_key(out, "isProp");
  out += h.is_prop ? "true" : "false";
  out += '}';
}

void put_goal(std::string& out, const Goal& g) {
  out += '{';
  // Written under this spelling whichever one was read: a goal that came in with "case" leaves
  // with "case?".
  put_key(out, "case?", true);
  if (g.case_name) {
    put_string(out, *g.case_name);
  } else {
    out += "null";
  }
  put_key(out, "hyps");
  put_list(out, g.hyps, put_hyp);
  put_key(out, "target");
  put_string(out, g.target);
  put_key(out, "targetTeX");
  put_string(out, g.target_tex);
  // Unlike the case, an absent statement drops the key itself and not only its value.
  if (g.target_statement) {
    put_key(out, "targetStatement");
    put_value(out, *g.target_statement);
  }
  out += '}';
}

void put_step(std::string& out, const Step& s) {
  out += fmt::format(R"({{"line":{},"col":{},"endLine":{},"endCol":{})", s.line, s.col, s.end_line, s.end_col);
  put_key(out, "tactic");
  put_string(out, s.tactic);
  put_key(out, "kind");
  put_string(out, s.kind);
  put_key(out, "goalsBefore");
  put_list(out, s.goals_before, put_goal);
  put_key(out, "goalsAfter");
  put_list(out, s.goals_after, put_goal);
  put_key(out, "parent");
  // Tests whether a parent is present, not its number, so parent 0 is written as 0 and not as
  // null.
  out += s.parent ? std::to_string(*s.parent) : "null";
  put_key(out, "uses");
  put_strings(out, s.uses);
  put_key(out, "chain");
  put_values(out, s.chain);
  put_key(out, "how");
  put_optional(out, s.how);
  out += '}';
}

void put_message(std::string& out, const Message& m) {
  // Leaves the object open in the same way as put_step().
  out += fmt::format(R"({{"line":{},"endLine":{})", m.line, m.end_line);
  put_key(out, "severity");
  put_string(out, m.severity);
  put_key(out, "text");
  put_string(out, m.text);
  out += '}';
}

}  // namespace

quorvane_base::Result<Steps> read_steps(std::string_view text) {
  Steps steps;
  // The sink writes into the local `steps` while the text is being parsed. On an error the
  // half-filled record is dropped and the caller gets the error alone.
  auto read = records::Reader::read(text, std::make_unique<RecordSink<Steps>>(steps, steps_fields()));
  if (!read) return read.error();
  return steps;
}

std::string write_steps(const Steps& steps) {
  std::string out;
  out.reserve(256);
  out += '{';
  put_key(out, "steps", true);
  // List keys are written even when empty. A default Steps gives
  // {"steps":[],"messages":[],"declarations":[],"computations":[],"lemmas":[],"details":[],"millis":0}.
  put_list(out, steps.steps, put_step);
  put_key(out, "messages");
  put_list(out, steps.messages, put_message);
  put_key(out, "declarations");
  put_values(out, steps.declarations);
  put_key(out, "computations");
  put_values(out, steps.computations);
  put_key(out, "lemmas");
  put_values(out, steps.lemmas);
  put_key(out, "details");
  put_values(out, steps.details);
  put_key(out, "millis");
  out += std::to_string(steps.millis);
  out += '}';
  return out;
}

}  // namespace quorvane_lean::steps
