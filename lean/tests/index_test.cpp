// The declaration index: which lines load, what is prepared at load, and
// the JSON form of an entry.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime.hpp"
#include "bench/index_generator.hpp"
#include "lean/index.hpp"

namespace quorvane_lean::search {
namespace {

std::vector<std::string> names_of(const Index& index) {
  std::vector<std::string> names;
  for (const Entry& e : index.entries()) names.emplace_back(e.n);
  return names;
}

std::string nested(std::size_t depth) {
  return R"({"n":"Deep","k":"def","m":"M","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(IndexPath, IsInsideTheProjectsLakeFolder) {
  EXPECT_EQ(index_path("/p"), std::filesystem::path("/p/.lake/quorvane/index.jsonl"));
}

TEST(IndexLoad, ReadsOnlyTheLinesThatAreEntries) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
    std::uint32_t version;
  };
  const std::vector<Case> cases = {
      {"head then entries", "{\"v\":3}\n{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"}\n{\"n\":\"B\",\"k\":\"def\",\"m\":\"M\"}\n",
       {"A", "B"}, 3},
      {"no head", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"}\n", {"A"}, 1},
      {"empty file", "", {}, 1},
      {"last line without line feed", "{\"v\":2}\n{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"}", {"A"}, 2},
      {"carriage returns", "{\"v\":3}\r\n{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"}\r\n", {"A"}, 3},
      {"head out of range", "{\"v\":4294967296}\n", {}, 1},
      {"head negative", "{\"v\":-1}\n", {}, 1},
      {"head a fraction", "{\"v\":3.0}\n", {}, 1},
      {"head with v twice", "{\"v\":3,\"v\":3}\n", {}, 1},
      {"largest head", "{\"v\":4294967295}\n", {}, 4294967295u},
      {"head on the second line only", "\n{\"v\":3}\n", {}, 1},
      {"missing m", "{\"n\":\"A\",\"k\":\"def\"}\n{\"n\":\"B\",\"k\":\"def\",\"m\":\"M\"}\n", {"B"}, 1},
      {"n twice", "{\"n\":\"A\",\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"}\n", {}, 1},
      {"unknown key given twice", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"x\":1,\"x\":2}\n", {}, 1},
      {"repeated key deeper down", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"x\":[{\"y\":1,\"y\":1}]}\n", {}, 1},
      {"unknown key", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"x\":{\"y\":[1,2]}}\n", {"A"}, 1},
      {"bad JSON", "{\"n\":\"A\",\"k\":\"def\",\"m\":\n{\"n\":\"B\",\"k\":\"def\",\"m\":\"M\"}\n", {"B"}, 1},
      {"text after the object", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"} x\n", {}, 1},
      {"white space after the object", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\"} \t\r\n", {"A"}, 1},
      {"name not a string", "{\"n\":1,\"k\":\"def\",\"m\":\"M\"}\n", {}, 1},
      {"a null", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"a\":null}\n", {}, 1},
      {"a pair of three", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"a\":[[\"B\",\"c\",\"d\"]]}\n", {}, 1},
      {"s null", "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"s\":null}\n", {}, 1},
      {"an array line", "[\"A\"]\n", {}, 1},
      {"nested 128 deep", nested(128) + "\n", {"Deep"}, 1},
      {"nested 129 deep", nested(129) + "\n", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Index index = Index::from_text(c.text);
    EXPECT_EQ(names_of(index), c.names);
    EXPECT_EQ(index.version(), c.version);
  }
}

TEST(IndexLoad, KeepsOptionalFieldsAndFilesRelatedNames) {
  const Index index = Index::from_text(
      "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"d\":null,\"e\":\"X\",\"a\":[[\"X\",\"p\"]]}\n"
      "{\"n\":\"B\",\"k\":\"theorem\",\"m\":\"M\",\"d\":\"Doc\",\"a\":[[\"B\",\"c\"],[\"C\",\"z\"],[\"D\",\"cc\"],[\"E\",\"C\"]],"
      "\"s\":true}\n");
  ASSERT_EQ(index.size(), 2u);
  const Entry& a = index.entries()[0];
  EXPECT_FALSE(a.d.has_value());
  EXPECT_EQ(a.e, std::optional<std::string_view>("X"));
  EXPECT_FALSE(a.s);
  const Entry& b = index.entries()[1];
  EXPECT_EQ(b.d, std::optional<std::string_view>("Doc"));
  EXPECT_TRUE(b.s);
  EXPECT_EQ(b.a.size(), 4u);  // unknown letters stay in the entry; they file it nowhere

  auto filed = [&](std::string_view name) {
    std::vector<std::pair<std::uint32_t, Role>> out;
    for (const Filed& f : index.related(name)) out.emplace_back(f.entry, f.role);
    return out;
  };
  using P = std::vector<std::pair<std::uint32_t, Role>>;
  EXPECT_EQ(filed("X"), (P{{0, Role::rule}, {0, Role::property}}));
  EXPECT_EQ(filed("B"), (P{{1, Role::characterisation}}));
  EXPECT_EQ(filed("C"), P{});
  EXPECT_EQ(filed("D"), P{});
  EXPECT_EQ(filed("E"), P{});
}

TEST(IndexLoad, PreparesLoweredTextAndModules) {
  const Index index = Index::from_text(
      "{\"n\":\"Nat.Prime.Two\",\"k\":\"def\",\"m\":\"Mathlib.Order.Basic\",\"d\":\"ΣΑΣ İx\"}\n"
      "{\"n\":\"ÄB\",\"k\":\"def\",\"m\":\"Mathlib.Order.Basic\"}\n"
      "{\"n\":\"C\",\"k\":\"def\",\"m\":\"Mathlib.Data.Nat.Basic\"}\n");
  EXPECT_EQ(index.lowered_name(0), "nat.prime.two");
  // Full lower-casing: the final sigma, and İ becoming i with a combining dot.
  EXPECT_EQ(index.lowered_doc(0), "σας i̇x");
  EXPECT_EQ(index.lowered_name(1), "äb");
  EXPECT_EQ(index.lowered_doc(1), "");
  EXPECT_EQ(index.module_words(), (std::vector<std::string>{"mathlib order basic", "mathlib data nat basic"}));
  EXPECT_EQ(index.module_of(), (std::vector<std::uint32_t>{0, 0, 1}));
  const std::size_t at = index.lowered_names().find("äb");
  EXPECT_EQ(index.entry_at_name_offset(at), 1u);
  EXPECT_EQ(index.entry_at_doc_offset(index.lowered_docs().size() - 1), 2u);
}

TEST(ModuleWords, BreakOnlyWhereLowerMeetsUpper) {
  struct Case {
    const char* module;
    const char* words;
  };
  const Case cases[] = {
      {"Mathlib.Algebra.GroupPower.Basic", "mathlib algebra group power basic"},
      {"Mathlib.Data.Nat.GCD.Basic", "mathlib data nat gcd basic"},
      {"Mathlib.Analysis.SpecialFunctions.Log2Deriv", "mathlib analysis special functions log2deriv"},
      {"A..B.", "a b"},
      {"ÄbcÖde.ΣΑΣ", "äbc öde σασ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(module_words_of(c.module), c.words) << c.module;
}

TEST(EntryJson, WritesOnlyWhatIsPresent) {
  const Index index = Index::from_text(
      "{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"d\":null,\"a\":[],\"s\":false}\n"
      "{\"s\":true,\"a\":[[\"B\",\"c\"]],\"e\":\"E\",\"d\":\"D\",\"m\":\"M\",\"k\":\"theorem\",\"n\":\"B\"}\n");
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(entry_json(index.entries()[0]).dump(), R"({"n":"A","k":"def","m":"M"})");
  EXPECT_EQ(entry_json(index.entries()[1]).dump(),
            R"({"n":"B","k":"theorem","m":"M","d":"D","e":"E","a":[["B","c"]],"s":true})");
}

class IndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvane-index-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path folder_;
};

TEST_F(IndexFile, FailsOnWhatIsNoText) {
  const auto missing = Index::load(folder_ / "missing.jsonl");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("No such file or directory"), std::string::npos) << missing.message();

  const auto folder = Index::load(folder_);
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.message().find("Is a directory"), std::string::npos) << folder.message();

  const auto bad = Index::load(write("bad.jsonl", "{\"v\":3}\n{\"n\":\"A\xff\",\"k\":\"def\",\"m\":\"M\"}\n"));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find("UTF-8"), std::string::npos) << bad.message();
}

TEST_F(IndexFile, LoadsAFileWithAHugeLine) {
  // A ten-megabyte docstring between two ordinary lines.
  std::string text = "{\"v\":3}\n{\"n\":\"A\",\"k\":\"def\",\"m\":\"M\",\"d\":\"" + std::string(10 << 20, 'x') +
                     "\"}\n{\"n\":\"B\",\"k\":\"def\",\"m\":\"M\"}";
  const auto index = Index::load(write("big.jsonl", text));
  ASSERT_TRUE(index.ok()) << index.message();
  EXPECT_EQ(names_of(*index), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(index->lowered_doc(0).size(), std::size_t{10 << 20});
  EXPECT_EQ(index->version(), 3u);
}

// A generated index with unreadable lines here and there and some lines
// ended by CRLF, read whole (in pieces, from memory alone and from a file
// with a pool's help) and line by line by nlohmann's reader: the same
// entries, texts, modules and filings, in the same order.
TEST_F(IndexFile, PiecesReadAsTheLinesReadOneByOne) {
  const std::string generated = quorvane_bench::IndexGenerator().generate(16'000);
  std::string text;
  std::size_t number = 0;
  for (std::size_t start = 0; start < generated.size(); ++number) {
    const std::size_t end = generated.find('\n', start);
    std::string line = generated.substr(start, end - start);
    start = end + 1;
    if (number % 997 == 500) line = R"({"n":"Spoilt","k":)";
    if (number % 3 == 1) line += "\r";
    text += line + "\n";
  }

  struct Expected {
    nlohmann::json line;
    std::uint32_t module;
  };
  std::vector<Expected> expected;
  std::map<std::string, std::uint32_t> modules;
  std::vector<std::string> module_names;
  std::map<std::string, std::vector<std::pair<std::uint32_t, Role>>> filed;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.contains("n")) continue;
    const std::string module = json["m"];
    auto [found, added] = modules.try_emplace(module, static_cast<std::uint32_t>(module_names.size()));
    if (added) module_names.push_back(module);
    const auto entry = static_cast<std::uint32_t>(expected.size());
    if (json.contains("e")) filed[json["e"]].emplace_back(entry, Role::rule);
    for (const auto& pair : json.value("a", nlohmann::json::array()))
      if (auto role = role_of_letter(pair[1].get<std::string>())) filed[pair[0]].emplace_back(entry, *role);
    expected.push_back({std::move(json), found->second});
  }
  ASSERT_GT(expected.size(), 15'900u);

  quorvane_base::Runtime runtime;
  ASSERT_TRUE(runtime.start(1, 4).ok());
  const Helpers pool = [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); };
  auto from_file = Index::load(write("index.jsonl", text), pool);
  ASSERT_TRUE(from_file.ok()) << from_file.message();
  const Index alone = Index::from_text(text);
  for (const Index* index : {static_cast<const Index*>(&*from_file), &alone}) {
    ASSERT_EQ(index->size(), expected.size());
    EXPECT_EQ(index->version(), 3u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Entry& entry = index->entries()[i];
      const nlohmann::json& line = expected[i].line;
      ASSERT_EQ(nlohmann::json(entry_json(entry)), line) << i;
      ASSERT_EQ(index->lowered_name(i), lower_text(entry.n)) << i;
      ASSERT_EQ(index->lowered_doc(i), lower_text(entry.d.value_or(""))) << i;
      ASSERT_EQ(index->module_of()[i], expected[i].module) << i;
    }
    ASSERT_EQ(index->module_words().size(), module_names.size());
    for (std::size_t m = 0; m < module_names.size(); ++m)
      EXPECT_EQ(index->module_words()[m], module_words_of(module_names[m]));
    for (const auto& [name, places] : filed) {
      std::vector<std::pair<std::uint32_t, Role>> got;
      for (const Filed& f : index->related(name)) got.emplace_back(f.entry, f.role);
      ASSERT_EQ(got, places) << name;
    }
    EXPECT_TRUE(index->related("Spoilt").empty());
  }

  // One byte that is not UTF-8, far into the file, fails the whole of it.
  std::string spoilt = text;
  spoilt[spoilt.size() * 3 / 4] = '\xff';
  const auto bad = Index::load(write("bad.jsonl", spoilt), pool);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find("stream did not contain valid UTF-8"), std::string::npos) << bad.message();
  (void)runtime.stop();
}

// Helpers that never start, start late (after the call answered) or run
// on threads of their own: every piece runs once and the call returns only
// after all have run.
TEST(RunPieces, EveryPieceRunsOnceHoweverTheHelpersBehave) {
  std::vector<std::function<void()>> late;
  std::vector<std::thread> threads;
  const std::vector<std::pair<const char*, Helpers>> cases = {
      {"none", Helpers{}},
      {"never starting", [](std::function<void()>) {}},
      {"starting late", [&late](std::function<void()> job) { late.push_back(std::move(job)); }},
      {"on threads", [&threads](std::function<void()> job) { threads.emplace_back(std::move(job)); }},
  };
  for (const auto& [name, helpers] : cases) {
    std::vector<std::atomic<int>> ran(300);
    run_pieces(helpers, ran.size(), [&](std::size_t i) {
      if (i % 7 == 0) std::this_thread::yield();
      ++ran[i];
    });
    for (std::size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i].load(), 1) << name << " " << i;
    for (auto& job : late) job();
    late.clear();
    for (auto& thread : threads) thread.join();
    threads.clear();
    for (std::size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i].load(), 1) << name << " " << i;
  }
}

TEST(RunPieces, APieceThatThrowsFailsTheCall) {
  std::vector<std::thread> threads;
  const Helpers helpers = [&threads](std::function<void()> job) { threads.emplace_back(std::move(job)); };
  std::atomic<int> ran{0};
  EXPECT_THROW(run_pieces(helpers, 64,
                          [&](std::size_t i) {
                            ++ran;
                            if (i == 37) throw std::runtime_error("piece 37");
                          }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 64);
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace quorvane_lean::search
