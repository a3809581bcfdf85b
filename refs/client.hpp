#pragma once
// The catalogue client: every request to a public catalogue goes through it.
// It sends with the program's User-Agent and a total time limit, paces
// requests per host, retries once after a refusal for load (429), refuses web
// pages sent in place of data, and holds the records of the project's Mathlib
// bibliography.

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "refs/csl.hpp"
#include "refs/pacing.hpp"
#include "refs/sites.hpp"

namespace quorvane_refs {

struct RefsSearch;  // refs/search.hpp

// Where each catalogue's API answers.
struct Catalogues {
  quorvane_base::http::Endpoint crossref{"https", "api.crossref.org", {}};
  quorvane_base::http::Endpoint arxiv{"https", "export.arxiv.org", {}};
  quorvane_base::http::Endpoint dblp{"https", "dblp.org", {}};
  quorvane_base::http::Endpoint openalex{"https", "api.openalex.org", {}};
  quorvane_base::http::Endpoint wikidata{"https", "www.wikidata.org", {}};
};

// The least time between two requests to one catalogue's host.
struct PacingIntervals {
  std::chrono::milliseconds dblp{1000};
  std::chrono::milliseconds arxiv{3000};
  std::chrono::milliseconds crossref{500};
  std::chrono::milliseconds other{200};  // OpenAlex, Wikidata and any other host
};

// The product token every request is known by.
inline constexpr std::string_view kProductToken = "Quorvane/0.1.0";

struct ClientOptions {
  // The project's Mathlib bibliography; none, or a file that cannot be read
  // as UTF-8 text, gives no Mathlib records.
  std::optional<std::filesystem::path> bibliography;
  Catalogues catalogues;
  Sites sites;
  PacingIntervals intervals;
  // The pacing table and its clock; null: the process's own table.
  std::shared_ptr<PacingTable> pacing;
  // Whole request, from sending to the end of the body.
  std::chrono::milliseconds timeout{20'000};
  // Where the catalogues' operators can reach the program's maker; it follows
  // the product token in the User-Agent.
  std::string contact = "mailto:feedback@quorvane.org";
};

class Client {
 public:
  // The client, or the HTTP library's message when it cannot be made.
  static quorvane_base::Result<Client> create(ClientOptions options);

  // The records of the Mathlib bibliography, in file order.
  const std::vector<Found>& mathlib() const { return mathlib_; }
  const Catalogues& catalogues() const { return options_.catalogues; }
  const Sites& sites() const { return options_.sites; }

  // Waits for the turn of the URL's host (the empty host for a URL without
  // one).
  void pace(std::string_view url) const;
  // A paced GET; after a 429 it waits as the answer's Retry-After says (2 s
  // when it says no number of seconds, at most 10 s) and tries once more.
  // Any other status is the answer; only a failure to send, or a body over
  // kMaxAnswerBytes, is an error.
  quorvane_base::Result<quorvane_base::http::Response> fetch(std::string_view url) const;
  // fetch, the answer's data left as text: nothing for 404; an error
  // "{code} {reason}" for any other status outside 2xx, and for a web page
  // ("text/html") sent instead of data.
  quorvane_base::Result<std::optional<std::string>> fetch_data(std::string_view url) const;
  // fetch_data, read as JSON.
  quorvane_base::Result<std::optional<nlohmann::json>> fetch_json(std::string_view url) const;

  // Asks the five catalogues for the query at once, each on a thread of its
  // own, waits for all five (each request bounded by the time limit and its
  // one retry), then searches the Mathlib bibliography and ranks everything
  // found (refs/search.hpp). A catalogue's failure is listed, never the
  // search's: it always answers.
  RefsSearch search(std::string_view query, std::size_t limit) const;

 private:
  Client(ClientOptions options, quorvane_base::http::Client http, std::vector<Found> mathlib);
  std::chrono::milliseconds interval_for(const std::string& host) const;

  ClientOptions options_;
  quorvane_base::http::Client http_;
  std::vector<Found> mathlib_;
};

// The most of an answer's body a catalogue request keeps (32 MiB); a longer
// body fails the request with kTooLargeMessage.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} << 20;
inline constexpr std::string_view kTooLargeMessage = "the catalogue's answer is larger than 32 MiB";

// The longest wait a 429 answer can impose before the second attempt.
inline constexpr std::chrono::seconds kRetryCap{10};
// The wait a 429 answer asks for: Retry-After as whole seconds (digits, a "+"
// before them allowed); 2 s when it is absent or anything else (a date, a
// negative or too large number).
std::chrono::seconds retry_delay(const std::string* retry_after);

// The base URL with the pairs appended to its query, form-encoded ("a b&c"
// becomes "a+b%26c").
std::string query_url(std::string_view base, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quorvane_refs
