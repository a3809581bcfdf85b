#pragma once
// The one JSON writer of the core: command answers, channel messages, HTTP
// bodies and the JSON the program keeps in its own files.
//
// Two kinds of value reach it. Typed records are built as
// nlohmann::ordered_json and keep their members in the order the record
// declares them; every other value the core builds or passes on is an
// nlohmann::json, whose objects hold their members in ascending byte order
// of the keys. The writer keeps whatever order the value has.
//
// Compact text has no whitespace; strings escape only the quotation mark,
// the backslash and bytes below 0x20 (the short forms \b \t \n \f \r, else
// \u00xx); everything else, the solidus and 0x7F included, is written as its
// UTF-8 bytes. Text that is not valid UTF-8 (a tool's output, a file's name)
// never fails an answer: each ill-formed part is written as U+FFFD, as a
// UTF-8 decoder that replaces maximal ill-formed subparts would read it.
// Unsigned, signed and floating numbers are kept apart; a float is written in
// the shortest form that reads back to the same value (the digits and layout
// of Python's repr), and a float that is not finite is written null.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_lib::json {

using nlohmann::json;
using nlohmann::ordered_json;

// The compact text of a value.
std::string compact(const json& value);
std::string compact(const ordered_json& value);
// Appends the compact text of a value to `out`.
void write_compact(std::string& out, const json& value);
void write_compact(std::string& out, const ordered_json& value);

// The pretty text of a value, for the JSON the drafts keep in their bundles:
// two spaces per level, one member or element per line, ": " after a key,
// empty containers as {} and [].
std::string pretty(const json& value);
std::string pretty(const ordered_json& value);

// Appends `text` as a JSON string, quotation marks included.
void write_string(std::string& out, std::string_view text);
// Appends a float: the shortest round-trip form, or null when not finite.
void write_float(std::string& out, double value);
// `text` with each ill-formed UTF-8 part replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// A file path as answer text; a path that is not valid UTF-8 fails the whole
// answer with "path contains invalid UTF-8 characters".
quorvane_base::Result<std::string> path_text(const std::filesystem::path& path);

// Array builders for lists that must become JSON values; each element is a
// deep copy.
json values_to_array(std::vector<json> values);
json value_slice_to_array(std::span<const json> values);
json strings_to_array(std::span<const std::string> strings);
// Deep copies of a slice of values, as a new list or appended to one.
std::vector<json> values_clone(std::span<const json> values);
void values_extend(std::vector<json>& list, std::span<const json> values);

}  // namespace quorvane_lib::json
