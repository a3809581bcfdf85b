#pragma once
// What the catalogue readers answer, and the small readings of catalogue JSON
// they share. A search answers records or the failure's message; a look-up
// answers one record, nothing (the catalogue does not know it), or the
// failure's message.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "refs/csl.hpp"

namespace quorvane_refs {

using Search = quorvane_base::Result<std::vector<Found>>;
using Lookup = quorvane_base::Result<std::optional<Found>>;

// The member `key` of an object when it is a string; null otherwise (also
// when `value` is not an object).
const std::string* string_at(const nlohmann::json& value, std::string_view key);
// The member when present; a shared null otherwise (also when `value` is not
// an object).
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);
// A string, or the first element of an array when that is a string.
const std::string* first_string(const nlohmann::json& value);
// A JSON integer that fits a signed 64-bit value (not a fractional number).
std::optional<std::int64_t> whole_number(const nlohmann::json& value);
// Text read wholly as a decimal integer: an optional "+" or "-" (only "-"
// when `plus` is false), then digits, fitting 64 bits.
std::optional<std::int64_t> decimal(std::string_view text, bool plus = true);

// application/x-www-form-urlencoded bytes: letters, digits and "*-._" kept,
// a space as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);
// A path's bytes: letters, digits, "-._~" and "/" kept, every other byte as
// "%XX", so "#", "?" and "%" stay inside the path.
std::string path_encode(std::string_view text);

// Adds the member `key`, which `object` (an object) does not hold yet.
// Members added in key order are placed with one comparison each; any
// other order gives the same object, only more slowly.
void add_member(nlohmann::json& object, std::string_view key, nlohmann::json value);

// The parts one after another, in one allocation (record-page addresses,
// thousands to an answer).
std::string concat(std::initializer_list<std::string_view> parts);

// {"date-parts": [[year]]}
nlohmann::json issued_year(std::int64_t year);

}  // namespace quorvane_refs
