#include "lean/install_plan.hpp"

#include "lean/copies.hpp"
#include "lean/setup.hpp"

namespace quorvane_lean::install {

namespace fs = std::filesystem;

std::vector<Step> Todo::steps() const {
  std::vector<Step> steps;
  if (toolchain) {
    steps.push_back(Step::Download);
    steps.push_back(Step::Unpack);
  }
  if (pack) steps.push_back(Step::Copy);
  if (mathlib) steps.push_back(Step::Mathlib);
  if (reader) steps.push_back(Step::Reader);
  return steps;
}

Plan Plan::make(fs::path data, std::string pack, fs::path pack_source, fs::path reader_source,
                const std::optional<fs::path>& elan_home) {
  Plan plan;
  plan.toolchain = setup::toolchain_at(elan_home, data);
  if (auto row = setup::archive_for(setup::platform_key())) plan.fetch = Fetch::pinned(*row);
  plan.data = std::move(data);
  plan.pack = std::move(pack);
  plan.pack_source = std::move(pack_source);
  plan.reader_source = std::move(reader_source);
  return plan;
}

fs::path Plan::pack_copy() const { return setup::app_workspace(data, pack); }
fs::path Plan::reader_copy() const { return data / "lean" / "quorvane"; }

Todo Plan::todo() const {
  Todo todo;
  todo.toolchain = !toolchain.has_value();

  const fs::path pack_copy = this->pack_copy();
  if (auto changes = copies::compare(pack_source, pack_copy, copies::Kind::Pack); !changes) {
    todo.pack = true;
    todo.mathlib = !setup::mathlib_ready(pack_copy);
  } else {
    todo.mathlib = changes->rerun;
    // The Mathlib step copies the two pins itself, right before it fetches,
    // so an unfinished fetch leaves the copy's pins as they were.
    auto counts = [&](const std::string& name) {
      return !(todo.mathlib && (name == "lean-toolchain" || name == "lake-manifest.json"));
    };
    for (const auto* names : {&changes->changed, &changes->gone}) {
      for (const auto& name : *names) todo.pack = todo.pack || counts(name);
    }
  }

  if (auto changes = copies::compare(reader_source, reader_copy(), copies::Kind::Reader); !changes) {
    todo.reader = true;
    todo.build = true;
  } else {
    todo.build = changes->rerun;
    todo.reader = !changes->changed.empty() || !changes->gone.empty() || todo.build;
  }
  return todo;
}

}  // namespace quorvane_lean::install
