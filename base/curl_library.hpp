#pragma once
// libcurl, loaded on the first transfer rather than with the program: the
// library and what it loads in turn (TLS, LDAP, SSH, RTMP, GnuTLS and its
// constructors) took about 20 ms of the program's start, before its window
// could show, for calls made only once something is fetched.

#include <curl/curl.h>

#include <string>

namespace quorvane_base::http::curl {

/** Loads the library once; answers why it could not, or an empty text. */
const std::string& load();

/** The library's calls, as it declares them; each needs `load()` to have answered an empty text. */
struct Calls {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_socket_action) multi_socket_action;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

/** The calls of the loaded library. */
const Calls& calls();

// The calls by libcurl's own names, less the prefix. The option setters and
// getters take their one value as libcurl's do.
inline CURLcode global_init(long flags) { return calls().global_init(flags); }
inline CURL* easy_init() { return calls().easy_init(); }
inline void easy_cleanup(CURL* easy) { calls().easy_cleanup(easy); }
inline void easy_reset(CURL* easy) { calls().easy_reset(easy); }
template <class Value>
CURLcode easy_setopt(CURL* easy, CURLoption option, Value value) {
  return calls().easy_setopt(easy, option, value);
}
template <class Value>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, Value value) {
  return calls().easy_getinfo(easy, info, value);
}
inline CURLcode easy_perform(CURL* easy) { return calls().easy_perform(easy); }
inline CURLcode easy_pause(CURL* easy, int bits) { return calls().easy_pause(easy, bits); }
inline const char* easy_strerror(CURLcode code) { return calls().easy_strerror(code); }
inline CURLM* multi_init() { return calls().multi_init(); }
inline CURLMcode multi_cleanup(CURLM* multi) { return calls().multi_cleanup(multi); }
template <class Value>
CURLMcode multi_setopt(CURLM* multi, CURLMoption option, Value value) {
  return calls().multi_setopt(multi, option, value);
}
inline CURLMcode multi_add_handle(CURLM* multi, CURL* easy) { return calls().multi_add_handle(multi, easy); }
inline CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) { return calls().multi_remove_handle(multi, easy); }
inline CURLMcode multi_perform(CURLM* multi, int* running) { return calls().multi_perform(multi, running); }
inline CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout_ms, int* ready) {
  return calls().multi_poll(multi, extra, count, timeout_ms, ready);
}
inline CURLMcode multi_wakeup(CURLM* multi) { return calls().multi_wakeup(multi); }
inline CURLMcode multi_socket_action(CURLM* multi, curl_socket_t socket, int events, int* running) {
  return calls().multi_socket_action(multi, socket, events, running);
}
inline CURLMsg* multi_info_read(CURLM* multi, int* left) { return calls().multi_info_read(multi, left); }
inline const char* multi_strerror(CURLMcode code) { return calls().multi_strerror(code); }
inline curl_slist* slist_append(curl_slist* list, const char* line) { return calls().slist_append(list, line); }
inline void slist_free_all(curl_slist* list) { calls().slist_free_all(list); }

}  // namespace quorvane_base::http::curl
