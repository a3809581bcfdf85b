/*
 * Fills a table of libcurl function pointers by looking each one up by its exported name in the
 * shared library. The failure text and the table are both read from one load result, so callers
 * ask for the text first and use the table only when it is empty.
 */
#include "base/curl_library.hpp"

#include "base/shared_library.hpp"

namespace quorvane_base::http::curl {
namespace {

// The soname of libcurl 7 and 8: the one the program is built against.
constexpr const char* kLibrary = "libcurl.so.4";

// Each string must name the same function as the field beside it: the field's type comes from
// curl.h, but the compiler cannot check the string against it. A further call needs a field in
// Calls as well as a line here.
void find_calls(SharedLibrary& library, Calls& c) {
  library.find("curl_global_init", c.global_init);
  library.find("curl_easy_init", c.easy_init);
  library.find("curl_easy_cleanup", c.easy_cleanup);
  library.find("curl_easy_reset", c.easy_reset);
  library.find("curl_easy_setopt", c.easy_setopt);
  library.find("curl_easy_getinfo", c.easy_getinfo);
  library.find("curl_easy_perform", c.easy_perform);
  library.find("curl_easy_pause", c.easy_pause);
  library.find("curl_easy_strerror", c.easy_strerror);
  library.find("curl_multi_init", c.multi_init);
  library.find("curl_multi_cleanup", c.multi_cleanup);
  library.find("curl_multi_setopt", c.multi_setopt);
  library.find("curl_multi_add_handle", c.multi_add_handle);
  library.find("curl_multi_remove_handle", c.multi_remove_handle);
  library.find("curl_multi_perform", c.multi_perform);
  library.find("curl_multi_poll", c.multi_poll);
  library.find("curl_multi_wakeup", c.multi_wakeup);
  library.find("curl_multi_socket_action", c.multi_socket_action);
  library.find("curl_multi_info_read", c.multi_info_read);
  library.find("curl_multi_strerror", c.multi_strerror);
  library.find("curl_slist_append", c.slist_append);
  library.find("curl_slist_free_all", c.slist_free_all);
}

// find_calls is a template argument, so it is fixed at compile time along with the table type it
// fills.
const LibraryCalls<Calls>& loaded() { return load_once<Calls, find_calls>(kLibrary, "the network library"); }

}  // namespace

const std::string& load() { return loaded().failure; }

// Does not look at `failure` itself; that check is left to the caller.
const Calls& calls() { return loaded().calls; }

}  // namespace quorvane_base::http::curl
