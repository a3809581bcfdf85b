#pragma once
// The declaration index for the page: loaded indexes shared by workspace
// (LeanIndexes in app/states.hpp), the bodies of the index commands, the
// JSON forms of their answers, and the Lean code of a library card.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "base/result.hpp"
#include "lean/index.hpp"

namespace quorvane_lib {

// The most a search answers and the most module names suggested.
inline constexpr std::uint64_t SEARCH_LIMIT = 200;
inline constexpr std::uint64_t MODULES_LIMIT = 20;
// What an about card chooses in all and lists further per group.
inline constexpr std::size_t ABOUT_LIMIT = 8;
inline constexpr std::size_t ABOUT_MORE = 6;

using SharedIndex = std::shared_ptr<const quorvane_lean::search::Index>;

// The workspace's index: the one loaded before, or its file loaded now (no
// lock is held while loading; of two loads at once the later is kept); null
// when the workspace has no index file; or the load's error, and then
// nothing is kept. Blocks: call it on the blocking pool.
quorvane_base::Result<SharedIndex> index_of(LeanIndexes& indexes, const std::filesystem::path& workspace,
                                           quorvane_lean::search::Helpers helpers = {});
// Forgets the workspace's index, so the next use reads the file again.
void forget_index(LeanIndexes& indexes, const std::filesystem::path& workspace);

// {"ready","stale","total","entries"}; without an index, nothing ready.
nlohmann::ordered_json search_answer_json(const quorvane_lean::search::Index* index,
                                          const std::vector<const quorvane_lean::search::Entry*>& found);
// [{"role","read","more","total"}] in group order.
nlohmann::ordered_json about_json(const std::vector<quorvane_lean::search::AboutGroup>& groups);

// The Lean text of a library card: imports of the declaration's module and
// of its related declarations' modules (those with Lean names), then one
// `#check @` line for it and for each of them. `name` and `module` must
// already be Lean names.
std::string card_code(std::string_view name, std::string_view module, const quorvane_lean::search::Index* index);

// Bodies of `lean_search`, `lean_modules_like` and `lean_library_about`:
// they run on the blocking pool and answer through `reply`.
void lean_search(Call& call, Reply reply);
void lean_modules_like(Call& call, Reply reply);
void lean_library_about(Call& call, Reply reply);

// The body of `lean_library_card`: the proof steps of the card's code, or
// "not a Lean name: {} in {}" before anything else happens. Blocks.
Answer lean_library_card(LeanIndexes& indexes, const std::string& project, const std::string& name,
                         const std::string& module);
// The body of `lean_index_build`: a fresh index for the project's workspace
// and its count; the loaded one is forgotten only when the build succeeded.
// Blocks for the whole build.
Answer lean_index_build(LeanIndexes& indexes, const std::string& project);

}  // namespace quorvane_lib
