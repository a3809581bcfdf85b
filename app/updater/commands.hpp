#pragma once
// The updater's shell commands as the page calls them: `check` answers the
// published update held as a resource (or null), `download` streams it with
// Started/Progress/Finished events and holds the bytes as a second
// resource, `install` installs those bytes, `download_and_install` does both.

#include "app/dispatcher.hpp"

namespace quorvane_lib::updater {

// plugin:updater|check {headers?: [[name, value]…], timeout?: ms}
//   → null | {rid, currentVersion, version, date, body, rawJson}
Answer check(Call& call);
// plugin:updater|download {onEvent, rid} → the downloaded bytes' rid
Answer download(Call& call);
// plugin:updater|install {updateRid, bytesRid} → null
Answer install(Call& call);
// plugin:updater|download_and_install {onEvent, rid} → null
Answer download_and_install(Call& call);

}  // namespace quorvane_lib::updater
