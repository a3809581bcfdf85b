#include "base/curl_library.hpp"

#include <fmt/format.h>

#include <dlfcn.h>

namespace quorvane_base::http::curl {
namespace {

// The soname of libcurl 7 and 8: the one the program is built against.
constexpr const char* kLibrary = "libcurl.so.4";

struct Loaded {
  Calls calls{};
  std::string failure;
};

template <class Call>
bool find(void* library, const char* name, Call& call, std::string& failure) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  if (call == nullptr && failure.empty()) failure = fmt::format("{} has no {}", kLibrary, name);
  return call != nullptr;
}

Loaded load_library() {
  Loaded loaded;
  // Never closed: its handles live as long as the program.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    loaded.failure = fmt::format("the network library could not be loaded: {}", why != nullptr ? why : kLibrary);
    return loaded;
  }
  Calls& c = loaded.calls;
  std::string& failure = loaded.failure;
  find(library, "curl_global_init", c.global_init, failure);
  find(library, "curl_easy_init", c.easy_init, failure);
  find(library, "curl_easy_cleanup", c.easy_cleanup, failure);
  find(library, "curl_easy_reset", c.easy_reset, failure);
  find(library, "curl_easy_setopt", c.easy_setopt, failure);
  find(library, "curl_easy_getinfo", c.easy_getinfo, failure);
  find(library, "curl_easy_perform", c.easy_perform, failure);
  find(library, "curl_easy_pause", c.easy_pause, failure);
  find(library, "curl_easy_strerror", c.easy_strerror, failure);
  find(library, "curl_multi_init", c.multi_init, failure);
  find(library, "curl_multi_cleanup", c.multi_cleanup, failure);
  find(library, "curl_multi_setopt", c.multi_setopt, failure);
  find(library, "curl_multi_add_handle", c.multi_add_handle, failure);
  find(library, "curl_multi_remove_handle", c.multi_remove_handle, failure);
  find(library, "curl_multi_perform", c.multi_perform, failure);
  find(library, "curl_multi_poll", c.multi_poll, failure);
  find(library, "curl_multi_wakeup", c.multi_wakeup, failure);
  find(library, "curl_multi_socket_action", c.multi_socket_action, failure);
  find(library, "curl_multi_info_read", c.multi_info_read, failure);
  find(library, "curl_multi_strerror", c.multi_strerror, failure);
  find(library, "curl_slist_append", c.slist_append, failure);
  find(library, "curl_slist_free_all", c.slist_free_all, failure);
  if (!failure.empty()) failure = fmt::format("the network library is not the one expected: {}", failure);
  return loaded;
}

// Loaded once, by whichever thread asks first; read-only after.
const Loaded& loaded() {
  static const Loaded once = load_library();
  return once;
}

}  // namespace

const std::string& load() { return loaded().failure; }

const Calls& calls() { return loaded().calls; }

}  // namespace quorvane_base::http::curl
