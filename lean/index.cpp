#include "lean/index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <simdjson.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "base/errno_text.hpp"

namespace quorvane_lean::search {

namespace dom = simdjson::dom;

std::filesystem::path index_path(const std::filesystem::path& project) {
  return project / ".lake" / "quorvane" / "index.jsonl";
}

std::string_view role_text(Role role) {
  static constexpr std::array<std::string_view, ROLE_COUNT> texts = {
      "rule", "characterisation", "example", "closure", "consequence", "property"};
  return texts[static_cast<std::size_t>(role)];
}

std::optional<Role> role_of_letter(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  switch (letter[0]) {
    case 'r': return Role::rule;
    case 'c': return Role::characterisation;
    case 'x': return Role::example;
    case 'k': return Role::closure;
    case 'q': return Role::consequence;
    case 'p': return Role::property;
    default: return std::nullopt;
  }
}

nlohmann::ordered_json entry_json(const Entry& entry) {
  nlohmann::ordered_json out;
  out["n"] = entry.n;
  out["k"] = entry.k;
  out["m"] = entry.m;
  if (entry.d) out["d"] = *entry.d;
  if (entry.e) out["e"] = *entry.e;
  if (!entry.a.empty()) {
    auto pairs = nlohmann::ordered_json::array();
    for (const auto& pair : entry.a) pairs.push_back({pair.name, pair.letter});
    out["a"] = std::move(pairs);
  }
  if (entry.s) out["s"] = true;
  return out;
}

// ---- lower-casing

namespace {

// One case map per thread: ICU's UCaseMap is not to be shared between
// threads, and opening one per call would cost more than the mapping.
UCaseMap* case_map() {
  struct Holder {
    UCaseMap* map = nullptr;
    Holder() {
      UErrorCode status = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &status);  // the root locale: no Turkish dotless i
      if (U_FAILURE(status)) map = nullptr;
    }
    ~Holder() {
      if (map) ucasemap_close(map);
    }
  };
  thread_local Holder holder;
  return holder.map;
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Appends the lowered form of `text` to `out`.
void append_lower(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    const std::size_t at = out.size();
    out.append(text);
    for (std::size_t i = at; i < out.size(); ++i) {
      const char c = out[i];
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + ('a' - 'A'));
    }
    return;
  }
  UCaseMap* map = case_map();
  if (!map) {
    out.append(text);
    return;
  }
  const std::size_t at = out.size();
  // Lowering grows UTF-8 text by at most half again (İ, two bytes, becomes
  // i and a combining dot, three); one retry covers anything else.
  std::size_t room = text.size() + text.size() / 2 + 8;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(at + room);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucasemap_utf8ToLower(map, out.data() + at, static_cast<int32_t>(room), text.data(),
                                                 static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room = static_cast<std::size_t>(written);
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(at + static_cast<std::size_t>(written));
    return;
  }
  out.resize(at);
  out.append(text);
}

bool upper_char(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_isUUppercase(c)); }
bool lower_char(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= 0xAA && u_isULowercase(c)); }

}  // namespace

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lower(text, out);
  return out;
}

std::string module_words_of(std::string_view module) {
  std::string out;
  std::size_t start = 0;
  while (start <= module.size()) {
    std::size_t dot = module.find('.', start);
    if (dot == std::string_view::npos) dot = module.size();
    const std::string_view part = module.substr(start, dot - start);
    start = dot + 1;
    if (part.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    UChar32 before = -1;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(part.size());
    while (i < length) {
      const int32_t from = i;
      UChar32 c;
      U8_NEXT(part.data(), i, length, c);
      if (before >= 0 && c >= 0 && upper_char(c) && lower_char(before)) out.push_back(' ');
      append_lower(part.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from)), out);
      before = c;
    }
  }
  return out;
}

// ---- the arena

// Texts of the entries in large blocks that never move, so an Entry's views
// stay valid however many texts follow.
struct Index::Arena {
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* free = nullptr;
  std::size_t left = 0;

  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left) {
      const std::size_t size = std::max(BLOCK, text.size());
      blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
      free = blocks.back().get();
      left = size;
    }
    std::memcpy(free, text.data(), text.size());
    std::string_view kept(free, text.size());
    free += text.size();
    left -= text.size();
    return kept;
  }
};

Index::Index() : arena_(std::make_unique<Arena>()) {}
Index::Index(Index&&) noexcept = default;
Index& Index::operator=(Index&&) noexcept = default;
Index::~Index() = default;

std::span<const Filed> Index::related(std::string_view name) const {
  const auto found = related_.find(name);
  if (found == related_.end()) return {};
  return found->second;
}

namespace {

std::uint32_t entry_at(const std::vector<std::uint64_t>& starts, std::size_t offset) {
  const auto after = std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint64_t>(offset));
  return static_cast<std::uint32_t>(after - starts.begin() - 1);
}

}  // namespace

std::uint32_t Index::entry_at_name_offset(std::size_t offset) const { return entry_at(name_at_, offset); }
std::uint32_t Index::entry_at_doc_offset(std::size_t offset) const { return entry_at(doc_at_, offset); }

// ---- reading lines

namespace {

// Objects deeper than this make the line unreadable.
constexpr std::size_t MAX_DEPTH = 128;

// Whether the keys of `object` are all different; long objects are sorted
// rather than compared pairwise.
bool distinct_keys(dom::object object) {
  std::vector<std::string_view> keys;
  for (auto field : object) keys.push_back(field.key);
  if (keys.size() <= 8) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      for (std::size_t j = i + 1; j < keys.size(); ++j)
        if (keys[i] == keys[j]) return false;
    return true;
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// A key twice anywhere inside `value` makes the line unreadable, as the
// program's strict reader has it for every format.
bool no_repeated_keys(dom::element value) {
  if (value.is_object()) {
    dom::object object = value.get_object().value_unsafe();
    if (!distinct_keys(object)) return false;
    for (auto field : object)
      if (!no_repeated_keys(field.value)) return false;
  } else if (value.is_array()) {
    dom::array array = value.get_array().value_unsafe();
    for (auto item : array)
      if (!no_repeated_keys(item)) return false;
  }
  return true;
}

// An entry line as read: views into the parser's buffer, valid until the
// next line is parsed.
struct LineEntry {
  std::string_view n, k, m;
  std::optional<std::string_view> d, e;
  std::vector<Entry::Pair> a;
  bool s = false;
};

bool optional_text(dom::element value, std::optional<std::string_view>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out = text;
  return true;
}

bool read_entry(dom::element root, LineEntry& out) {
  dom::object object;
  if (root.get_object().get(object)) return false;
  if (!distinct_keys(object)) return false;
  bool has_n = false, has_k = false, has_m = false;
  out.d.reset();
  out.e.reset();
  out.a.clear();
  out.s = false;
  for (auto field : object) {
    const std::string_view key = field.key;
    if (key == "n") {
      if (field.value.get_string().get(out.n)) return false;
      has_n = true;
    } else if (key == "k") {
      if (field.value.get_string().get(out.k)) return false;
      has_k = true;
    } else if (key == "m") {
      if (field.value.get_string().get(out.m)) return false;
      has_m = true;
    } else if (key == "d") {
      if (!optional_text(field.value, out.d)) return false;
    } else if (key == "e") {
      if (!optional_text(field.value, out.e)) return false;
    } else if (key == "a") {
      dom::array pairs;
      if (field.value.get_array().get(pairs)) return false;
      for (auto item : pairs) {
        dom::array pair;
        if (item.get_array().get(pair) || pair.size() != 2) return false;
        Entry::Pair read;
        if (pair.at(0).get_string().get(read.name) || pair.at(1).get_string().get(read.letter)) return false;
        out.a.push_back(read);
      }
    } else if (key == "s") {
      if (field.value.get_bool().get(out.s)) return false;
    } else if (!no_repeated_keys(field.value)) {
      return false;
    }
  }
  return has_n && has_k && has_m;
}

std::optional<std::uint32_t> read_head(dom::element root) {
  dom::object object;
  if (root.get_object().get(object)) return std::nullopt;
  if (!no_repeated_keys(root)) return std::nullopt;
  std::optional<std::uint32_t> version;
  for (auto field : object) {
    if (field.key != "v") continue;
    std::uint64_t v = 0;
    if (!(field.value.is_int64() || field.value.is_uint64())) return std::nullopt;
    if (field.value.get_uint64().get(v) || v > UINT32_MAX) return std::nullopt;
    version = static_cast<std::uint32_t>(v);
  }
  return version;
}

// The lines of `text`: line feeds end them, a carriage return just before
// one is dropped, the last may lack its line feed.
template <class Visit>
void each_line(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::size_t stop = end;
    if (stop > start && end < text.size() && text[stop - 1] == '\r') --stop;
    visit(start, stop - start);
    start = next;
  }
}

}  // namespace

Index Index::from_text(std::string_view text) {
  // The parser reads up to SIMDJSON_PADDING bytes past a line's end: a
  // padded copy of the whole text lets every line be read in place.
  simdjson::padded_string padded(text);
  return from_padded(std::string_view(padded.data(), text.size()));
}

Index Index::from_padded(std::string_view whole) {
  const char* base = whole.data();

  dom::parser parser;
  Index index;
  // A failed allocation shows as lines that do not parse.
  if (parser.allocate(64 * 1024, MAX_DEPTH) != simdjson::SUCCESS) return index;

  bool first = true;
  LineEntry line;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pair_spans;  // (first pair, count) per entry
  const auto lines = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')) + 1;
  index.entries_.reserve(lines);
  pair_spans.reserve(lines);
  each_line(whole, [&](std::size_t at, std::size_t length) {
    dom::element root;
    const bool parsed = parser.parse(base + at, length, false).get(root) == simdjson::SUCCESS;
    if (first) {
      first = false;
      if (parsed) {
        if (auto version = read_head(root)) index.version_ = *version;
      }
    }
    if (!parsed || !read_entry(root, line)) return;
    Arena& arena = *index.arena_;
    Entry entry;
    entry.n = arena.keep(line.n);
    entry.k = arena.keep(line.k);
    entry.m = arena.keep(line.m);
    if (line.d) entry.d = arena.keep(*line.d);
    if (line.e) entry.e = arena.keep(*line.e);
    entry.s = line.s;
    pair_spans.emplace_back(static_cast<std::uint32_t>(index.pairs_.size()),
                            static_cast<std::uint32_t>(line.a.size()));
    for (const auto& pair : line.a) index.pairs_.push_back({arena.keep(pair.name), arena.keep(pair.letter)});
    index.entries_.push_back(entry);
  });

  const std::size_t count = index.entries_.size();
  // The pair list stopped growing: now the spans can point into it.
  for (std::size_t i = 0; i < count; ++i)
    index.entries_[i].a = std::span<const Entry::Pair>(index.pairs_).subspan(pair_spans[i].first, pair_spans[i].second);

  // Lowered names and docstrings, one flat text each.
  index.name_at_.reserve(count + 1);
  index.doc_at_.reserve(count + 1);
  for (const Entry& entry : index.entries_) {
    index.name_at_.push_back(index.names_.size());
    append_lower(entry.n, index.names_);
    index.names_.push_back('\n');
    index.doc_at_.push_back(index.docs_.size());
    if (entry.d) append_lower(*entry.d, index.docs_);
    index.docs_.push_back('\n');
  }
  index.name_at_.push_back(index.names_.size());
  index.doc_at_.push_back(index.docs_.size());

  // Module numbers and words.
  std::unordered_map<std::string_view, std::uint32_t> module_number;
  index.module_of_.reserve(count);
  for (const Entry& entry : index.entries_) {
    auto [found, added] = module_number.try_emplace(entry.m, static_cast<std::uint32_t>(index.module_words_.size()));
    if (added) index.module_words_.push_back(module_words_of(entry.m));
    index.module_of_.push_back(found->second);
  }

  // Where each entry is filed: first its rule name, then its pairs.
  index.related_.reserve(index.pairs_.size() + count / 8);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = index.entries_[i];
    const auto number = static_cast<std::uint32_t>(i);
    if (entry.e) index.related_[*entry.e].push_back({number, Role::rule});
    for (const auto& pair : entry.a)
      if (auto role = role_of_letter(pair.letter)) index.related_[pair.name].push_back({number, *role});
  }
  return index;
}

quorvane_base::Result<Index> Index::load(const std::filesystem::path& path) {
  auto failed = [&](int errnum) { return quorvane_base::fail(path.string() + ": " + quorvane_base::errno_text(errnum)); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  // Room for the parser's look-ahead past the last line.
  std::string text;
  text.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + simdjson::SIMDJSON_PADDING);
  std::size_t got = 0;
  for (;;) {
    if (got + simdjson::SIMDJSON_PADDING >= text.size()) text.resize(text.size() + 65536);
    const ssize_t n = ::read(fd, text.data() + got, text.size() - simdjson::SIMDJSON_PADDING - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (!simdjson::validate_utf8(text.data(), got))
    return quorvane_base::fail(path.string() + ": stream did not contain valid UTF-8");
  return from_padded(std::string_view(text.data(), got));
}

}  // namespace quorvane_lean::search
