// Prints how the licence reader groups each line of its standard input, one
// JSON value a line: {"or": [{"and": [operand, …]}, …]}, where an operand is
// the term as written or a nested value of the same form. The peer test
// compares it with another SPDX expression reader.

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "plugins/licence.hpp"

namespace {

nlohmann::json structure(const quorvane_plugins::LicenceExpression& expression) {
  nlohmann::json alternatives = nlohmann::json::array();
  for (const auto& operands : expression.alternatives) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& operand : operands) {
      list.push_back(operand.group.empty() ? nlohmann::json(operand.term) : structure(operand.group.front()));
    }
    alternatives.push_back({{"and", list}});
  }
  return {{"or", alternatives}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << structure(quorvane_plugins::read_licence_expression(line)).dump() << '\n';
  }
  return 0;
}
