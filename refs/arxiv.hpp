#pragma once
// arXiv: searched by words and looked up by id through its export API, which
// answers with an Atom feed. The feed is read by libxml2, forgivingly: a
// broken feed gives the entries that can be read, never a failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refs/catalogue.hpp"
#include "refs/client.hpp"

namespace quorvane_refs::arxiv {

// The Atom feed's entries as records, in feed order. Entries without an id
// or a title, or titled "Error" (how the API reports a bad query), are
// skipped. Nothing is fetched: no DTD, no external entity, and entities
// declared in the feed are not expanded.
std::vector<Found> parse(std::string_view text, const Sites& sites = {});

// The id of an entry's "id" address: the part after the last "/abs/", with
// a final version ("v" and digits) cut.
std::string entry_id(std::string_view address);

// The search terms of a query: "all:{word}" for each of its words of two or
// more bytes.
std::vector<std::string> terms(std::string_view query);

// Every term joined with " AND "; a query without terms sends nothing and
// finds nothing.
Search search(const Client& client, std::string_view query, int rows);
// The first entry of "id_list={id}" (the id as given, version and all), or
// nothing.
Lookup lookup(const Client& client, std::string_view id);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_replacing(std::string_view bytes);

}  // namespace quorvane_refs::arxiv
