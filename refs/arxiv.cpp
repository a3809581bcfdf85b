#include "refs/arxiv.hpp"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unicode/ustring.h>

#include <climits>
#include <memory>
#include <mutex>

#include "refs/words.hpp"

namespace quorvane_refs::arxiv {

namespace {

using nlohmann::json;

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

std::string_view text_of(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

bool is_atom(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && text_of(node->name) == name && node->ns != nullptr &&
         text_of(node->ns->href) == kAtom;
}

const xmlNode* first_child(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (is_atom(child, name)) return child;
  }
  return nullptr;
}

// Text and CDATA below the node. Entity references are not followed: the
// parser is told not to substitute entities, and following them here would
// expand what it declined to (a "billion laughs" feed).
void gather(const xmlNode* node, std::string& out) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      out += text_of(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      gather(child, out);
    }
  }
}

// The element's text with white space runs made one space, or nothing
// without the element.
std::optional<std::string> element_text(const xmlNode* parent, std::string_view name) {
  const xmlNode* element = first_child(parent, name);
  if (element == nullptr) return std::nullopt;
  std::string raw;
  gather(element, raw);
  std::string out;
  for (std::string_view piece : split_white(raw)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::optional<std::int64_t> year_of(std::string_view published) {
  if (published.size() < 4) return std::nullopt;
  // The fourth byte must end a character: the fifth may not continue one.
  if (published.size() > 4 && (static_cast<unsigned char>(published[4]) & 0xC0) == 0x80) return std::nullopt;
  return decimal(published.substr(0, 4));
}

std::optional<Found> from_entry(const xmlNode* entry, const Sites& sites) {
  auto address = element_text(entry, "id");
  if (!address) return std::nullopt;
  auto title = element_text(entry, "title");
  if (!title || *title == "Error") return std::nullopt;
  std::string id = entry_id(*address);
  std::string url = fmt::format("https://{}/abs/{}", sites.arxiv, id);

  json csl = {{"type", "article"},
              {"title", *title},
              {"container-title", "arXiv"},
              {"number", "arXiv:" + id},
              {"DOI", "10.48550/arXiv." + id},
              {"URL", url}};
  json authors = json::array();
  for (const xmlNode* child = entry->children; child != nullptr; child = child->next) {
    if (!is_atom(child, "author")) continue;
    if (auto name = element_text(child, "name")) authors.push_back(csl_name(*name));
  }
  if (!authors.empty()) csl["author"] = std::move(authors);
  if (auto published = element_text(entry, "published")) {
    if (auto year = year_of(*published)) csl["issued"] = issued_year(*year);
  }
  return Found{.id = std::move(id), .url = std::move(url), .fetched = today(), .csl = std::move(csl), .source = "arxiv"};
}

Search fetch_feed(const Client& client, const std::string& url) {
  auto response = client.fetch(url);
  if (!response) return response.error();
  // Every status outside 2xx fails, 404 included: the export API answers
  // with a feed whenever it knows what was asked.
  if (response->status < 200 || response->status > 299) {
    return quorvane_base::fail(quorvane_base::http::status_text(response->status));
  }
  return parse(utf8_replacing(response->body), client.sites());
}

}  // namespace

std::string entry_id(std::string_view address) {
  if (auto abs = address.rfind("/abs/"); abs != std::string_view::npos) address.remove_prefix(abs + 5);
  auto v = address.rfind('v');
  if (v != std::string_view::npos && v + 1 < address.size() &&
      address.find_first_not_of("0123456789", v + 1) == std::string_view::npos) {
    address = address.substr(0, v);
  }
  return std::string(address);
}

std::vector<Found> parse(std::string_view text, const Sites& sites) {
  static std::once_flag ready;
  std::call_once(ready, [] { xmlInitParser(); });
  std::vector<Found> records;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return records;
  // Recover mode reads what it can of a broken feed; no network, and no DTD
  // loading or entity substitution, so a feed cannot make the parser read a
  // file or expand entities without end.
  Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                        XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return records;
  const xmlNode* feed = xmlDocGetRootElement(doc.get());
  if (feed == nullptr || !is_atom(feed, "feed")) return records;
  for (const xmlNode* child = feed->children; child != nullptr; child = child->next) {
    if (!is_atom(child, "entry")) continue;
    if (auto record = from_entry(child, sites)) records.push_back(std::move(*record));
  }
  return records;
}

std::vector<std::string> terms(std::string_view query) {
  std::vector<std::string> out;
  for (auto& word : words(query)) {
    if (word.size() >= 2) out.push_back("all:" + word);
  }
  return out;
}

Search search(const Client& client, std::string_view query, int rows) {
  auto wanted = terms(query);
  if (wanted.empty()) return std::vector<Found>();
  std::string joined;
  for (const auto& term : wanted) {
    if (!joined.empty()) joined += " AND ";
    joined += term;
  }
  return fetch_feed(client, query_url(client.catalogues().arxiv.url("/api/query"),
                                      {{"search_query", joined}, {"max_results", std::to_string(rows)}}));
}

Lookup lookup(const Client& client, std::string_view id) {
  auto found = fetch_feed(client, query_url(client.catalogues().arxiv.url("/api/query"), {{"id_list", std::string(id)}}));
  if (!found) return found.error();
  if (found->empty()) return std::optional<Found>();
  return std::optional<Found>(std::move(found->front()));
}

std::string utf8_replacing(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) return {};
  // Through UTF-16, as ICU substitutes there; every byte becomes at most one
  // UTF-16 unit.
  std::u16string wide(bytes.size(), u'\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &length, bytes.data(),
                       static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length) * 3, '\0');
  std::int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &written, wide.data(), length, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace quorvane_refs::arxiv
