#pragma once
// One identifier, typed or pasted, to exactly one record: the catalogues are
// asked one after another in the order its kind calls for.

#include <string_view>

#include "base/result.hpp"
#include "refs/client.hpp"
#include "refs/csl.hpp"

namespace quorvane_refs {

// The record the identifier names, or one sentence saying why there is
// none: the identifier is not one the program knows ("not an identifier the
// app knows: {}", quoting it as given), no catalogue has it, or a request
// failed (its message). DOIs of arXiv's own prefix go to arXiv only; other
// DOIs to Crossref, then to OpenAlex only when Crossref does not know them.
// Mathlib keys are looked up in the client's bibliography without a request.
quorvane_base::Result<Found> resolve(const Client& client, std::string_view ident);

}  // namespace quorvane_refs
