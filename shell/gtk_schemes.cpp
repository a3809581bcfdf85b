// The program's URI schemes on WebKitGTK: a request read into a Request for
// its handler, and the Responder that answers it once, from any thread.
#include <libsoup/soup.h>

#include <atomic>

#include "shell/gtk_impl.hpp"
#include "shell/response_bytes.hpp"

namespace quorvane_shell {

namespace {

std::string read_stream(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buffer[16 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

struct Responder::State {
  WebKitURISchemeRequest* request;  // one reference, dropped on the GTK thread
  std::atomic<bool> answered{false};

  explicit State(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}

  void finish(Response response) {
    if (answered.exchange(true)) return;
    WebKitURISchemeRequest* req = request;
    request = nullptr;
    invoke_on_main([req, response = std::move(response)]() mutable {
      const auto length = static_cast<gint64>(response.body.size());
      GBytes* bytes = take_bytes(std::move(response.body));
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
      webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
      webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      }
      // Headers given here replace the answer's own, Content-Type included:
      // without it fetch() sees none, and WebAssembly refuses to compile a
      // module it fetched.
      if (!response.content_type.empty() && soup_message_headers_get_one(headers, "Content-Type") == nullptr) {
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(req, answer);
      g_object_unref(answer);
      g_object_unref(stream);
      g_object_unref(req);
    });
  }

  ~State() {
    if (!answered.load()) finish(Response{500, "text/plain", {}, "no answer"});
  }
};

Responder::Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}

void Responder::respond(Response response) const { state_->finish(std::move(response)); }

void Shell::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  Impl* self = binding->impl;
  Request req;
  req.scheme = binding->name;
  req.uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  req.path = path ? path : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) req.origin = origin;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) req.headers.emplace_back(name, value);
  }
  req.body = read_stream(webkit_uri_scheme_request_get_http_body(request));
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    req.window_label = self->label_of(view);
  }
  Responder responder(std::make_shared<Responder::State>(request));
  for (const auto& [name, handler] : self->schemes) {
    if (name == binding->name) {
      handler(std::move(req), responder);
      return;
    }
  }
  responder.respond(Response{404, "text/plain", {}, "not found"});
}

}  // namespace quorvane_shell
