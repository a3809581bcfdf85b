#pragma once
// Bibliographic identifiers as people write them: a DOI (bare, "doi:" or a
// resolver link), an arXiv id (new or old style, with a version or not), an
// OpenAlex work, a Wikidata item, or a key of Mathlib's bibliography.

#include <optional>
#include <string>
#include <string_view>

#include "refs/sites.hpp"

namespace quorvane_refs {

struct Ident {
  enum class Kind { Doi, Arxiv, OpenAlex, Wikidata, Mathlib };
  Kind kind;
  // The identifier without link or prefix: "10.1000/abc", "2101.00001v2",
  // "hep-th/9901001", "W123", "Q42", or a Mathlib key (possibly empty).
  std::string text;

  // The identifier the text names, or nothing. Links are recognised on the
  // configured sites.
  static std::optional<Ident> parse(std::string_view text, const Sites& sites = {});

  friend bool operator==(const Ident&, const Ident&) = default;
};

}  // namespace quorvane_refs
