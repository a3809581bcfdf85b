#pragma once
// Uninstalling: the user's work optionally kept in the documents folder, the
// data folder removed, the chosen API keys deleted and the installed program
// moved to the trash. The program goes on running; quitting is separate.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/states.hpp"
#include "base/environment.hpp"
#include "base/result.hpp"

namespace quorvane_lib::storage_uninstall {

// Where API keys are kept (the keyring); deleting one stores an empty value.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // Stores `value` for the account; an empty value deletes its key.
  virtual quorvane_base::Result<void> put(const std::string& account, const std::string& value) = 0;
};

// The program's keyring (the Secret Service); a key whose deletion fails
// there is reported as left.
KeyStore& keyring();

// "Quorvane drafts" in `documents`, else the first of "Quorvane drafts 2",
// "… 3" and so on that names nothing there yet (a file of the name counts).
std::filesystem::path kept_folder(const std::filesystem::path& documents);

// The installed program that goes to the trash: $APPIMAGE when set, else the
// executable's folder or the one above it when named "quorvane" (in any case),
// such as /opt/quorvane; none when there is none.
std::optional<std::filesystem::path> installed_program(const std::filesystem::path& executable,
                                                       const quorvane_base::Environment& env);

// Whether the user may move `installed` to the trash: it lies inside the home
// folder, not on a read-only file system, in a folder the user may write.
// System places such as /usr or /opt and an AppImage's own mount never are.
bool trashable(const std::filesystem::path& installed, const std::filesystem::path& home);

// After `installed` went to the trash: when it was the program's folder of
// an install laid out under a prefix (PREFIX/lib/quorvane), the desktop's
// files that install put beside it go too, so that no launcher entry is left
// pointing at nothing: bin/quorvane when it leads into that folder, and the
// desktop entry, AppStream metainfo and hicolor icons named for the
// application id. Nothing else there is touched.
void remove_desktop_files(const std::filesystem::path& installed);

struct Request {
  bool keep_work = false;
  std::vector<std::string> accounts;
};

// What the uninstall touches, as the program finds it; tests give their own.
struct Places {
  std::filesystem::path data;
  quorvane_base::Result<std::filesystem::path> documents;
  quorvane_base::Result<std::filesystem::path> home;
  std::optional<std::filesystem::path> executable;
  quorvane_base::Environment environment;
};

// {"kept", "keysLeft", "trashed"}, or the first failure's text. Refused while
// the Lean set-up or the runtime's download runs.
Answer uninstall(States& states, const Places& places, KeyStore& keys, const Request& request);

// The command over the program's own places and keyring.
Answer storage_uninstall(States& states, KeyStore& keys, bool keep_work, std::vector<std::string> accounts);

}  // namespace quorvane_lib::storage_uninstall
