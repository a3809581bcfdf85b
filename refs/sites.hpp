#pragma once
// The public web sites whose addresses appear in identifiers and records:
// links people paste (a DOI link, an arXiv abstract page, an OpenAlex or
// Wikidata entity page) and the page where a Mathlib entry can be read.
// Host names only; the paths are the sites' own.

#include <string>

namespace quorvane_refs {

struct Sites {
  std::string doi_resolver = "doi.org";
  std::string arxiv = "arxiv.org";
  std::string openalex = "openalex.org";
  std::string wikidata = "www.wikidata.org";
  // DBLP's record pages ("/rec/{key}").
  std::string dblp = "dblp.org";
  // Where Mathlib's source, and so its bibliography file, is published.
  std::string code_host = "github.com";
};

}  // namespace quorvane_refs
