#pragma once
// Bibliographic records: a record is a CSL-JSON object (type, title, author,
// editor, issued, container-title, …), and a Found is one record with where
// it came from. Readers treat a missing or mistyped key as absent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_refs {

// One record as a catalogue, the Mathlib bibliography or a resolution made it.
struct Found {
  std::string id;       // its identifier in its source (a DOI, an arXiv id, a Mathlib key, …)
  std::string url;      // a page where a person can see it in its source
  std::string fetched;  // the day it was made, as today() gives it
  nlohmann::json csl;   // the record
  std::string source;   // "crossref", "arxiv", "dblp", "openalex", "wikidata" or "mathlib"
};

// The family names of the authors (the editors when there is no author
// list), each as its words joined by single spaces; names without a family
// or literal text are skipped.
std::vector<std::string> csl_families(const nlohmann::json& record);
// issued.date-parts[0][0] when it is a whole number that fits 64 bits.
std::optional<std::int64_t> csl_year(const nlohmann::json& record);
// The title, or "" when there is none.
std::string csl_title(const nlohmann::json& record);

// A display name as a CSL name: {given, family} split at the last space, or
// {literal} for one word or a name beginning with "The ".
nlohmann::json csl_name(std::string_view text);

// The day `days` after 1970-01-01 as "YYYY-MM-DD" (negative counts as 0).
std::string civil_date(std::int64_t days);
// Today's date (UTC) in that form.
std::string today();

}  // namespace quorvane_refs
