// The proof-step document: read strictly, written back exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lean/steps_record.hpp"

namespace quorvane_lean::steps {
namespace {

// The document's tail when it only has steps and messages.
const std::string kRest = R"("declarations":[],"computations":[],"lemmas":[],"details":[],"millis":0})";
const std::string kGoalRest = R"("hyps":[],"target":"t","targetTeX":"t")";

// A step with one goal before it, whose goal and step carry `goal` and `step`.
std::string with_step(const std::string& step, const std::string& goal = kGoalRest) {
  return R"({"steps":[{"line":1,"col":2,"endLine":3,"endCol":4,"tactic":"rfl","kind":"k","goalsBefore":[{)" + goal +
         R"(}],"goalsAfter":[])" + step + R"(}],"messages":[]})";
}
std::string written_step(const std::string& goal, const std::string& step) {
  return R"({"steps":[{"line":1,"col":2,"endLine":3,"endCol":4,"tactic":"rfl","kind":"k","goalsBefore":[{)" + goal +
         R"(}],"goalsAfter":[],)" + step + R"(}],"messages":[],)" + kRest;
}
const std::string kStepRest = R"("parent":null,"uses":[],"chain":[],"how":null)";

std::string nested(std::size_t depth) {
  return R"({"steps":[],"messages":[],"details":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}
std::string nested_skipped(std::size_t depth) {
  return R"({"steps":[],"messages":[],"extra":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

struct Case {
  const char* name;
  std::string input;
  std::string expected;  // the written document, or "error: {text}"
};

TEST(StepsRecord, documents_are_read_strictly_and_written_in_one_spelling) {
  const std::string g = R"("case?":null,"hyps":[],"target":"t","targetTeX":"t")";
  const std::vector<Case> cases = {
      {"smallest", R"({"steps":[],"messages":[]})", R"({"steps":[],"messages":[],)" + kRest},
      {"blank lines around", "\n\r\n {\"steps\":[],\"messages\":[]}\t\n", R"({"steps":[],"messages":[],)" + kRest},
      {"millis is read", R"({"steps":[],"messages":[],"millis":18446744073709551615})",
       R"({"steps":[],"messages":[],"declarations":[],"computations":[],"lemmas":[],"details":[],"millis":18446744073709551615})"},
      {"no messages", R"({"steps":[]})", "error: missing field `messages` at line 1 column 12"},
      {"neither list", "{\n}", "error: missing field `steps` at line 2 column 1"},
      {"empty output", "", "error: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"a second document", R"({"steps":[],"messages":[]} {})", "error: trailing characters at line 1 column 28"},
      {"text after it", "{\"steps\":[],\"messages\":[]}\nok", "error: trailing characters at line 2 column 1"},
      {"not an object", "[]", "error: invalid type: a sequence, expected a map at line 1 column 1"},
      {"case is read as case?", with_step("", R"("case":"h",)" + kGoalRest),
       written_step(R"("case?":"h","hyps":[],"target":"t","targetTeX":"t")", kStepRest)},
      {"neither case key", with_step(""), written_step(g, kStepRest)},
      {"both case keys", with_step("", R"("case":"h","case?":"h",)" + kGoalRest),
       "error: duplicate field `case?` at line 1 column 111"},
      {"parent? is read as parent", with_step(R"(,"parent?":3)"),
       written_step(g, R"("parent":3,"uses":[],"chain":[],"how":null)")},
      {"parent null", with_step(R"(,"parent":null)"), written_step(g, kStepRest)},
      {"both parent keys", with_step(R"(,"parent":1,"parent?":2)"), "error: duplicate field `parent` at line 1 column 170"},
      {"the same key twice", R"({"steps":[],"steps":[],"messages":[]})", "error: duplicate field `steps` at line 1 column 19"},
      {"targetStatement null is left out", with_step("", kGoalRest + R"(,"targetStatement":null)"), written_step(g, kStepRest)},
      {"targetStatement sorted, last of equal names kept",
       with_step("", kGoalRest + R"(,"targetStatement":{"b":1,"a":2,"b":[null,1.5,-3]})"),
       written_step(g + R"(,"targetStatement":{"a":2,"b":[null,1.5,-3]})", kStepRest)},
      {"how repeats a name", with_step(R"(,"how":{"x":1,"x":2})"),
       written_step(g, R"("parent":null,"uses":[],"chain":[],"how":{"x":2})")},
      {"chain and uses pass through", with_step(R"(,"uses":["a","b"],"chain":[null,{"z":{},"y":[]}])"),
       written_step(g, R"("parent":null,"uses":["a","b"],"chain":[null,{"y":[],"z":{}}],"how":null)")},
      {"hypothesis without isProp",
       with_step("", R"("hyps":[{"names":["h"],"namesTeX":"h","type":"p","typeTeX":"p"}],"target":"t","targetTeX":"t")"),
       written_step(R"("case?":null,"hyps":[{"names":["h"],"namesTeX":"h","type":"p","typeTeX":"p","isProp":false}],"target":"t","targetTeX":"t")",
                    kStepRest)},
      {"isProp null",
       with_step("", R"("hyps":[{"names":[],"namesTeX":"","type":"","typeTeX":"","isProp":null}],"target":"t","targetTeX":"t")"),
       "error: invalid type: null, expected a boolean at line 1 column 163"},
      {"uses null", with_step(R"(,"uses":null)"), "error: invalid type: null, expected a sequence at line 1 column 161"},
      {"millis null", R"({"millis":null,"steps":[],"messages":[]})", "error: invalid type: null, expected u64 at line 1 column 14"},
      {"line -1", R"({"steps":[],"messages":[{"line":-1,"endLine":0,"severity":"","text":""}]})",
       "error: invalid type: integer `-1`, expected u32 at line 1 column 34"},
      {"line 1.5", R"({"steps":[],"messages":[{"line":1.5,"endLine":0,"severity":"","text":""}]})",
       "error: invalid type: floating point `1.5`, expected u32 at line 1 column 35"},
      {"line 1e2", R"({"steps":[],"messages":[{"line":1e2,"endLine":0,"severity":"","text":""}]})",
       "error: invalid type: floating point `1e2`, expected u32 at line 1 column 35"},
      {"line 2^32", R"({"steps":[],"messages":[{"line":4294967296,"endLine":0,"severity":"","text":""}]})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 42"},
      {"line 2^32-1", R"({"steps":[],"messages":[{"line":4294967295,"endLine":0,"severity":"warn","text":"a\"\\\u0001é"}]})",
       R"({"steps":[],"messages":[{"line":4294967295,"endLine":0,"severity":"warn","text":"a\"\\\u0001é"}],)" + kRest},
      {"unknown keys are dropped", R"({"extra":[1,{"a":2}],"steps":[],"messages":[{"x":1,"line":0,"endLine":0,"severity":"","text":""}]})",
       R"({"steps":[],"messages":[{"line":0,"endLine":0,"severity":"","text":""}],)" + kRest},
      {"an unknown key's value is malformed", R"({"extra":[1,},"steps":[],"messages":[]})",
       "error: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 1 column 13"},
      {"invalid UTF-8", "{\"steps\":[],\"messages\":[],\"details\":[\"\xff\"]}",
       "error: syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 39"},
      {"127 levels", nested(127), R"({"steps":[],"messages":[],"declarations":[],"computations":[],"lemmas":[],"details":)" +
                                      std::string(126, '[') + std::string(126, ']') + R"(,"millis":0})"},
      {"128 levels", nested(128), "error: recursion limit exceeded at line 1 column 163"},
      {"128 levels in a skipped value", nested_skipped(128), "error: recursion limit exceeded at line 1 column 161"},
      {"100,000 levels", nested_skipped(100'000), "error: recursion limit exceeded at line 1 column 161"},
  };
  for (const auto& c : cases) {
    auto read = read_steps(c.input);
    EXPECT_EQ(read ? write_steps(*read) : "error: " + read.message(), c.expected) << c.name;
  }
}

TEST(StepsRecord, a_written_document_reads_back_the_same) {
  const std::string text = written_step(
      R"("case?":"c","hyps":[{"names":["a","b"],"namesTeX":"a\\, b","type":"ℕ","typeTeX":"\\mathbb{N}","isProp":true}],"target":"t","targetTeX":"t","targetStatement":[1,"x",true,null,{}])",
      R"("parent":0,"uses":["Nat.add_comm"],"chain":[{"a":-1}],"how":"simp")");
  auto read = read_steps(text);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(write_steps(*read), text);
}

}  // namespace
}  // namespace quorvane_lean::steps
