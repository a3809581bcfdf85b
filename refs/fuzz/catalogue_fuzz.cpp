// Catalogue answers as the readers take them: an Atom feed through the arXiv
// reader, or JSON text through the Crossref, DBLP or OpenAlex answer readers
// and, parsed, through the Crossref, DBLP, OpenAlex or Wikidata record
// builder. None may crash, hang or build a record without a string
// type and title.
//
// Input: one byte choosing the reader (its value modulo 5: arXiv, Crossref,
// DBLP, OpenAlex, Wikidata), then the feed or the JSON text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "refs/arxiv.hpp"
#include "refs/crossref.hpp"
#include "refs/dblp.hpp"
#include "refs/openalex.hpp"
#include "refs/wikidata.hpp"

namespace {

using quorvane_refs::Found;

void check(const Found& record, std::string_view source) {
  bool sound = record.source == source && record.csl.is_object() && record.csl.contains("type") &&
               record.csl["type"].is_string() && record.csl.contains("title") && record.csl["title"].is_string();
  if (!sound) {
    std::fprintf(stderr, "unsound %.*s record: %s\n", static_cast<int>(source.size()), source.data(),
                 record.csl.dump().c_str());
    std::abort();
  }
}

void check(const std::optional<Found>& record, std::string_view source) {
  if (record) check(*record, source);
}

void check_all(const quorvane_refs::Search& records, std::string_view source) {
  if (!records) return;
  for (const Found& record : *records) check(record, source);
}

void check_all(const quorvane_refs::Lookup& record, std::string_view source) {
  if (record) check(*record, source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      for (const Found& record : quorvane_refs::arxiv::parse(text)) check(record, "arxiv");
      return 0;
    // The answer readers take the text as it came, through simdjson.
    case 1:
      check_all(quorvane_refs::crossref::read_search(text), "crossref");
      check_all(quorvane_refs::crossref::read_work(text), "crossref");
      break;
    case 2: check_all(quorvane_refs::dblp::read_search(text), "dblp"); break;
    case 3:
      check_all(quorvane_refs::openalex::read_search(text), "openalex");
      check_all(quorvane_refs::openalex::read_work(text), "openalex");
      break;
    default:
      break;
  }
  // The same depth bound as the client's reader, so deep input cannot
  // exhaust the stack here either.
  auto value = quorvane_base::parse_json(text);
  if (!value) return 0;
  switch (data[0] % 5) {
    case 1: check(quorvane_refs::crossref::from_item(*value), "crossref"); break;
    case 2: check(quorvane_refs::dblp::from_info(*value), "dblp"); break;
    case 3: check(quorvane_refs::openalex::from_work(*value), "openalex"); break;
    case 4: {
      const nlohmann::json& labels = quorvane_refs::member(*value, "labels_of_links");
      check(quorvane_refs::wikidata::from_item(*value, labels), "wikidata");
      break;
    }
  }
  return 0;
}
