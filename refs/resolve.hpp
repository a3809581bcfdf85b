#pragma once
// One identifier, typed or pasted, to exactly one record: the catalogues are
// asked one after another in the order its kind calls for.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "refs/client.hpp"
#include "refs/csl.hpp"

namespace quorvane_refs {

// What asking for one identifier came to. Callers that tell the user why
// there is no record (the reference check) read the kind, never the
// message's words: a transport message may contain any text.
struct Resolution {
  enum class Outcome {
    record,             // `record` holds it
    not_found,          // every catalogue asked answered, and none has it
    unreachable,        // a request failed; `message` is its message
    not_an_identifier,  // the text is no identifier the program knows
  };
  Outcome outcome = Outcome::not_an_identifier;
  std::optional<Found> record;
  // Why there is no record, as one sentence: "arXiv has no {}", "no
  // catalogue knows the DOI {}", a request's failure, "not an identifier
  // the app knows: {}" (quoting the text as given), …
  std::string message;
};

// The identifier's record or why there is none. DOIs of arXiv's own prefix
// go to arXiv only, with the lower-cased id cut from them; other DOIs to
// Crossref, then to OpenAlex only when Crossref does not know them (a
// Crossref failure ends there). Mathlib keys are looked up in the client's
// bibliography without a request.
Resolution look_up(const Client& client, std::string_view ident);

// look_up as one record or its sentence.
quorvane_base::Result<Found> resolve(const Client& client, std::string_view ident);

}  // namespace quorvane_refs
