#pragma once
// The proof-step records: the document the reader tool prints for a Lean text
// and that `lean_steps`, `lean_check_untrusted` and `lean_library_card`
// answer. The core checks the document's shape strictly, sets `millis`, and
// writes it back compactly with one spelling per key; the values inside are
// the tool's and pass through untouched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorvane_lean::steps {

struct Hyp {
  std::vector<std::string> names;
  std::string names_tex;
  std::string type;
  std::string type_tex;
  bool is_prop = false;
};

struct Goal {
  std::optional<std::string> case_name;  // read from "case?" or "case"
  std::vector<Hyp> hyps;
  std::string target;
  std::string target_tex;
  std::optional<nlohmann::json> target_statement;  // left out of the answer when absent
};

struct Step {
  std::uint32_t line = 0;
  std::uint32_t col = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_col = 0;
  std::string tactic;
  std::string kind;
  std::vector<Goal> goals_before;
  std::vector<Goal> goals_after;
  std::optional<std::uint32_t> parent;  // read from "parent" or "parent?"
  std::vector<std::string> uses;
  std::vector<nlohmann::json> chain;
  std::optional<nlohmann::json> how;
};

struct Message {
  std::uint32_t line = 0;
  std::uint32_t end_line = 0;
  std::string severity;
  std::string text;
};

struct Steps {
  std::vector<Step> steps;
  std::vector<Message> messages;
  std::vector<nlohmann::json> declarations;
  std::vector<nlohmann::json> computations;
  std::vector<nlohmann::json> lemmas;
  std::vector<nlohmann::json> details;
  std::uint64_t millis = 0;  // replaced by the core's own measure of the run
};

// Reads the tool's whole standard output; the error names the first problem
// and where: "missing field `messages` at line 1 column 13".
quorvane_base::Result<Steps> read_steps(std::string_view text);

// The compact JSON text: keys in the records' order, absent optional values
// as null (`targetStatement` left out), objects passed through in key order.
std::string write_steps(const Steps& steps);

}  // namespace quorvane_lean::steps
