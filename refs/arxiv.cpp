#include "refs/arxiv.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>

#include "refs/words.hpp"

namespace quorvane_refs::arxiv {

namespace {

using nlohmann::json;

constexpr std::string_view kAtom = "http://www.w3.org/2005/Atom";

std::string_view text_of(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// An element's local name, when it is in the Atom namespace; "" otherwise
// (no Atom element has an empty name).
std::string_view atom_name(const xmlChar* local_name, const xmlChar* uri) {
  return uri != nullptr && std::strcmp(reinterpret_cast<const char*>(uri), kAtom.data()) == 0 ? text_of(local_name)
                                                                                            : std::string_view();
}

// `raw` with white space runs made one space and none at either end, into
// `out`.
void normalise(std::string_view raw, std::string& out) { join_white(raw, out); }

std::string normalised(std::string_view raw) {
  std::string out;
  // Never longer than the raw text: one allocation rather than one per
  // doubling.
  out.reserve(raw.size());
  normalise(raw, out);
  return out;
}

std::optional<std::int64_t> year_of(std::string_view published) {
  if (published.size() < 4) return std::nullopt;
  // The fourth byte must end a character: the fifth may not continue one.
  if (published.size() > 4 && (static_cast<unsigned char>(published[4]) & 0xC0) == 0x80) return std::nullopt;
  return decimal(published.substr(0, 4));
}

// The feed read as it streams by: libxml2 hands over elements and text and
// no document is built. The reader keeps the stack of open elements in the
// parser's own node stack, as libxml2's tree builder does, because in
// recover mode the parser closes elements there without telling anyone;
// sharing it makes a broken feed read exactly as libxml2's tree of it would.
// Only what a record needs is kept: of each entry (a child of the Atom
// feed), its first "id", "title" and "published" children and the first
// "name" of each "author" child, each as all the text below it.
class FeedReader {
 public:
  FeedReader(xmlParserCtxt* context, const Sites& sites) : context_(context), sites_(sites) {}

  std::vector<Found> take() {
    // A feed cut short ends with elements open; what was read of them
    // counts, as if they had been closed.
    close_to(0);
    return std::move(records_);
  }

  static void on_start(void* self, const xmlChar* local_name, const xmlChar* /*prefix*/, const xmlChar* uri,
                       int /*namespace_count*/, const xmlChar** /*namespaces*/, int /*attribute_count*/,
                       int /*defaulted*/, const xmlChar** /*attributes*/) {
    static_cast<FeedReader*>(self)->start(local_name, uri);
  }
  static void on_end(void* self, const xmlChar* /*local_name*/, const xmlChar* /*prefix*/, const xmlChar* /*uri*/) {
    auto* reader = static_cast<FeedReader*>(self);
    reader->sync();
    if (reader->open_ == 0) return;
    reader->close_to(reader->open_ - 1);
    nodePop(reader->context_);
  }
  // Text and CDATA alike. Entity references never arrive here: the parser
  // is given no way to look entities up, so a declared entity is dropped
  // rather than expanded (a "billion laughs" feed) or fetched.
  static void on_text(void* self, const xmlChar* text, int length) {
    auto* reader = static_cast<FeedReader*>(self);
    reader->sync();
    if (reader->open_ > 0 && reader->top().target != nullptr) {
      reader->top().target->append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }
  }
  // A comment, processing instruction or DOCTYPE before the root element:
  // libxml2's tree then hangs elements met after the root was closed beside
  // it rather than inside it.
  static void on_other(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<FeedReader*>(self)->note_other();
  }
  static void on_comment(void* self, const xmlChar*) { static_cast<FeedReader*>(self)->note_other(); }
  static void on_instruction(void* self, const xmlChar*, const xmlChar*) {
    static_cast<FeedReader*>(self)->note_other();
  }

 private:
  enum class Kind { Other, Feed, Entry, Author };
  // An element's text, once the element is met.
  struct Field {
    bool seen = false;
    std::string text;
  };
  struct Frame {
    xmlNode node{};  // what the parser's node stack holds for this element
    Kind kind = Kind::Other;
    std::string* target = nullptr;  // where text below this element goes
  };

  // Elements the parser closed on its own since the last call.
  void sync() {
    auto open = static_cast<std::size_t>(context_->nodeNr < 0 ? 0 : context_->nodeNr);
    if (open < open_) close_to(open);
  }

  void note_other() {
    if (!root_seen_) other_before_root_ = true;
  }

  void start(const xmlChar* local_name, const xmlChar* uri) {
    sync();
    // The parent as libxml2's tree builder picks it: the open element, or
    // after the root was closed, the root when it is the document's first
    // child (anything else there takes the element beside it).
    Kind parent = Kind::Other;
    std::string* target = nullptr;
    const bool outermost = open_ == 0;
    if (!outermost) {
      parent = top().kind;
      target = top().target;
    } else if (root_seen_) {
      parent = other_before_root_ ? Kind::Other : root_kind_;
    }

    const std::string_view name = atom_name(local_name, uri);
    Frame& frame = push();
    frame.target = target;
    if (outermost && !root_seen_) {
      root_seen_ = true;
      root_kind_ = name == "feed" ? Kind::Feed : Kind::Other;
      frame.kind = root_kind_;
    } else if (parent == Kind::Feed && name == "entry") {
      frame.kind = Kind::Entry;
      begin_entry();
    } else if (parent == Kind::Entry && target == nullptr) {
      if (name == "id" && !id_.seen) {
        own(frame, id_);
      } else if (name == "title" && !title_.seen) {
        own(frame, title_);
      } else if (name == "published" && !published_.seen) {
        own(frame, published_);
      } else if (name == "author") {
        frame.kind = Kind::Author;
        name_.seen = false;
      }
    } else if (parent == Kind::Author && target == nullptr && !name_.seen && name == "name") {
      own(frame, name_);
    }
    if (nodePush(context_, &frame.node) < 0) {
      // Too deep: the parser stops here, and the element is not kept.
      --open_;
    }
  }

  static void own(Frame& frame, Field& into) {
    into.text.clear();
    into.seen = true;
    frame.target = &into.text;
  }

  // Closes frames until `size` are left.
  void close_to(std::size_t size) {
    while (open_ > size) {
      Frame& frame = top();
      if (frame.kind == Kind::Author) end_author();
      if (frame.kind == Kind::Entry) end_entry();
      --open_;
    }
  }

  Frame& top() { return frames_[open_ - 1]; }

  // A cleared frame on top. Frames closed earlier are reused rather than
  // freed: a deque gives back a block whenever its last element goes, and
  // the elements of an entry open and close by the thousand.
  Frame& push() {
    if (open_ == frames_.size()) {
      // Made in place: a frame holds a whole xmlNode.
      frames_.emplace_back();
    } else {
      frames_[open_] = Frame();
    }
    return frames_[open_++];
  }

  void begin_entry() {
    id_.seen = title_.seen = published_.seen = name_.seen = false;
    author_count_ = 0;
  }

  void end_author() {
    if (name_.seen) {
      if (author_count_ == author_names_.size()) author_names_.emplace_back();
      normalise(name_.text, author_names_[author_count_++]);
    }
    name_.seen = false;
  }

  void end_entry() {
    if (!id_.seen || !title_.seen) return;
    std::string title = normalised(title_.text);
    if (title == "Error") return;
    normalise(id_.text, scratch_);
    std::string id = entry_id(scratch_);
    std::string url = concat({"https://", sites_.arxiv, "/abs/", id});

    // Members in key order (see add_member).
    json csl(json::value_t::object);
    add_member(csl, "DOI", "10.48550/arXiv." + id);
    add_member(csl, "URL", url);
    if (author_count_ > 0) {
      // Sized once: the entry's names are all known by now.
      json authors(json::value_t::array);
      authors.get_ref<json::array_t&>().reserve(author_count_);
      for (std::size_t i = 0; i < author_count_; ++i) authors.push_back(csl_name(author_names_[i]));
      add_member(csl, "author", std::move(authors));
    }
    add_member(csl, "container-title", "arXiv");
    if (published_.seen) {
      normalise(published_.text, scratch_);
      if (auto year = year_of(scratch_)) add_member(csl, "issued", issued_year(*year));
    }
    add_member(csl, "number", "arXiv:" + id);
    add_member(csl, "title", std::move(title));
    add_member(csl, "type", "article");
    records_.push_back(
        Found{.id = std::move(id), .url = std::move(url), .fetched = today_, .csl = std::move(csl), .source = "arxiv"});
  }

  xmlParserCtxt* context_;
  const Sites& sites_;
  const std::string today_ = today();
  std::vector<Found> records_;

  // The open elements, outermost first, are the first open_ frames; a deque
  // so that the nodes the parser's stack points at stay where they are.
  std::deque<Frame> frames_;
  std::size_t open_ = 0;
  bool root_seen_ = false;
  Kind root_kind_ = Kind::Other;
  bool other_before_root_ = false;
  // The open entry's fields and its authors' names (the first
  // author_count_ of author_names_); their buffers are reused from entry to
  // entry.
  Field id_, title_, published_, name_;
  std::vector<std::string> author_names_;
  std::size_t author_count_ = 0;
  std::string scratch_;
};

}  // namespace

std::vector<Found> parse(std::string_view text, const Sites& sites) {
  static std::once_flag ready;
  std::call_once(ready, [] { xmlInitParser(); });
  // Well-formed UTF-8 (what the fetch hands over) is read as it is: libxml2
  // then neither converts it nor copies it once more. Other bytes go
  // through libxml2's UTF-8 input, which reads them as it always has.
  const bool utf8 = valid_utf8(text);
  // The byte order mark, which the UTF-8 input would skip.
  if (utf8 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  xmlParserCtxt* context = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  if (context == nullptr) return {};
  FeedReader reader(context, sites);

  // Elements, text, and what may precede the root; no document is built,
  // no DTD is read (no external subset callback), and with no entity
  // look-up no entity is expanded or fetched.
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = FeedReader::on_start;
  handler.endElementNs = FeedReader::on_end;
  handler.characters = FeedReader::on_text;
  handler.ignorableWhitespace = FeedReader::on_text;
  handler.cdataBlock = FeedReader::on_text;
  handler.internalSubset = FeedReader::on_other;
  handler.comment = FeedReader::on_comment;
  handler.processingInstruction = FeedReader::on_instruction;

  xmlSAXHandler* own_handler = context->sax;
  context->sax = &handler;
  context->userData = &reader;
  // Recover mode reads what it can of a broken feed; no network in any case.
  // The text is UTF-8 whatever its declaration or first bytes say: the
  // declaration is ignored, and with the encoding named no guess is made
  // from the first bytes.
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                 XML_PARSE_IGNORE_ENC);
  context->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  if (!utf8) {
    // As xmlReadMemory sets a given encoding.
    if (xmlCharEncodingHandler* input = xmlFindCharEncodingHandler("UTF-8")) xmlSwitchToEncoding(context, input);
  }
  xmlParseDocument(context);
  std::vector<Found> records = reader.take();
  // The parser's node stack points into the reader's frames; it is emptied
  // before they go.
  while (context->nodeNr > 0) nodePop(context);
  context->sax = own_handler;
  // Entity declarations are kept in a stand-in document even without a
  // callback for them.
  if (context->myDoc != nullptr) {
    xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
  }
  xmlFreeParserCtxt(context);
  return records;
}

namespace {

Search fetch_feed(const Client& client, const std::string& url) {
  auto response = client.fetch(url);
  if (!response) return response.error();
  // Every status outside 2xx fails, 404 included: the export API answers
  // with a feed whenever it knows what was asked.
  if (response->status < 200 || response->status > 299) {
    return quorvane_base::fail(quorvane_base::http::status_text(response->status));
  }
  // A well-formed answer, the usual one, is read as it came, not copied first.
  const std::string& body = response->body;
  return valid_utf8(body) ? parse(body, client.sites()) : parse(utf8_replacing(body), client.sites());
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
