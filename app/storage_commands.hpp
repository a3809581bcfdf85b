#pragma once
// The free-space dialog's commands over the data folder's storage parts
// (drafts/storage.hpp): what each part takes, and freeing the parts that the
// program can fetch again.

#include <string>

#include "app/dispatcher.hpp"
#include "app/states.hpp"

namespace quorvane_lib::storage_commands {

// {"drafts", "elanLean", "parts"}: the number of drafts, whether the user's
// own elan already holds the program's Lean, and one row per part.
Answer storage_status();

// Frees a removable part ("lean" or "python"). Refused while the Lean set-up
// or the runtime's download is writing into the part; freeing "lean" lets go
// of every Lean server first.
Answer storage_remove(States& states, const std::string& part);

}  // namespace quorvane_lib::storage_commands
