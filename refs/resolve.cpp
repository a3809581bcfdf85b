#include "refs/resolve.hpp"

#include <fmt/format.h>

#include <string>

#include "refs/arxiv.hpp"
#include "refs/crossref.hpp"
#include "refs/ident.hpp"
#include "refs/openalex.hpp"
#include "refs/wikidata.hpp"

namespace quorvane_refs {

namespace {

using quorvane_base::fail;
using quorvane_base::Result;

constexpr std::string_view kArxivDoiPrefix = "10.48550/arxiv.";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A look-up's record, or the message for nothing, or its failure.
Result<Found> or_else(Lookup looked, std::string message) {
  if (!looked) return looked.error();
  if (!*looked) return fail(std::move(message));
  return std::move(**looked);
}

Result<Found> resolve_doi(const Client& client, const std::string& doi) {
  std::string lower = ascii_lower(doi);
  if (lower.size() > 14 && lower.starts_with(kArxivDoiPrefix)) {
    std::string id = lower.substr(kArxivDoiPrefix.size());
    return or_else(arxiv::lookup(client, id), fmt::format("arXiv has no {}", id));
  }
  auto crossref = crossref::lookup(client, doi);
  // A Crossref failure ends here: OpenAlex is asked only about DOIs that
  // Crossref does not know.
  if (!crossref) return crossref.error();
  if (*crossref) return std::move(**crossref);
  return or_else(openalex::lookup_doi(client, doi), fmt::format("no catalogue knows the DOI {}", doi));
}

}  // namespace

Result<Found> resolve(const Client& client, std::string_view ident) {
  auto parsed = Ident::parse(ident, client.sites());
  if (!parsed) return fail(fmt::format("not an identifier the app knows: {}", ident));
  const std::string& text = parsed->text;
  switch (parsed->kind) {
    case Ident::Kind::Doi:
      return resolve_doi(client, text);
    case Ident::Kind::Arxiv:
      return or_else(arxiv::lookup(client, text), fmt::format("arXiv has no {}", text));
    case Ident::Kind::OpenAlex:
      return or_else(openalex::lookup_work(client, text), fmt::format("OpenAlex has no {}", text));
    case Ident::Kind::Wikidata:
      return or_else(wikidata::book(client, text), fmt::format("Wikidata has no book {}", text));
    case Ident::Kind::Mathlib:
      for (const Found& record : client.mathlib()) {
        if (record.id == text) return record;
      }
      return fail(fmt::format("Mathlib's bibliography has no {}", text));
  }
  return fail(fmt::format("not an identifier the app knows: {}", ident));
}

}  // namespace quorvane_refs
