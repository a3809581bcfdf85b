#include "base/http_client.hpp"

#include "base/curl_library.hpp"
#include "base/transfer_failure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <chrono>
#include <mutex>

namespace quorvane_base::http {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// libcurl's global set-up is done once, before the first handle; since 7.84
// it is thread-safe, but older libraries need it done exactly once.
CURLcode global_init() {
  static const CURLcode code = curl::global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl::easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl::multi_cleanup(multi); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// A streamed transfer's two handles, kept together between transfers: a
// transfer run in a multi handle leaves its connection in that multi
// handle's cache, not in the easy handle's own, so reusing the connection
// means reusing the pair.
struct StreamHandles {
  Easy easy;
  Multi multi;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl::slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl::slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

// What one transfer collects while libcurl runs it.
struct Transfer {
  const Request* request;
  Response response;
  bool stopped = false;
  // Streamed transfers: the handle (for the status), whether on_head was
  // called, and when the server last sent anything.
  CURL* easy = nullptr;
  bool headed = false;
  std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
};

// Hands the final answer's head to on_head once; false when it refused.
bool give_head(Transfer& transfer) {
  if (transfer.headed || !transfer.request->on_head) return true;
  transfer.headed = true;
  long status = 0;
  curl::easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  return transfer.request->on_head(transfer.response.status, transfer.response.headers);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  transfer.heard = std::chrono::steady_clock::now();
  // A status line starts a new response: the headers of a redirect or of a
  // "100 Continue" before it are not the answer's.
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    transfer.response.headers.push_back(
        Header{ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return line.size();
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view piece(data, size * count);
  transfer.heard = std::chrono::steady_clock::now();
  if (transfer.easy != nullptr && !give_head(transfer)) {
    transfer.stopped = true;
    return 0;
  }
  if (transfer.request->on_body) {
    if (!transfer.request->on_body(piece)) {
      transfer.stopped = true;
      return 0;  // libcurl ends the transfer with a write error
    }
  } else {
    transfer.response.body.append(piece);
  }
  return piece.size();
}

}  // namespace

Result<Endpoint> Endpoint::parse(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  auto bad = [&](std::string_view why) {
    return fail(fmt::format("not a service address: {} ({})", text, why));
  };
  if (!parsed) return bad(parsed.error().message());
  const auto& url = *parsed;
  std::string scheme = ascii_lower(url.scheme());
  if (scheme != "http" && scheme != "https") return bad("the scheme must be http or https");
  if (!url.has_authority() || url.host_address().empty()) return bad("no host");
  if (url.has_userinfo()) return bad("user names are not allowed");
  if (!(url.encoded_path().empty() || url.encoded_path() == "/") || url.has_query() ||
      url.has_fragment()) {
    return bad("only a scheme, a host and a port");
  }
  Endpoint endpoint;
  endpoint.scheme = std::move(scheme);
  endpoint.host = url.host_address();
  if (url.has_port()) {
    if (url.port().empty() || url.port_number() == 0) return bad("the port must be 1 to 65535");
    endpoint.port = url.port_number();
  }
  return endpoint;
}

std::string Endpoint::origin() const {
  bool ipv6 = host.find(':') != std::string::npos;
  std::string out = ipv6 ? fmt::format("{}://[{}]", scheme, host) : fmt::format("{}://{}", scheme, host);
  if (port) out += fmt::format(":{}", *port);
  return out;
}

std::string Endpoint::url(std::string_view path_and_query) const {
  return origin() + std::string(path_and_query);
}

std::optional<std::string> url_host(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->host_address().empty()) return std::nullopt;
  return parsed->host_address();
}

const std::string* Response::header(std::string_view name) const {
  for (const auto& header : headers) {
    if (ascii_iequal(header.name, name)) return &header.value;
  }
  return nullptr;
}

namespace detail {
class ExchangeEngine;
std::shared_ptr<ExchangeEngine> make_exchange_engine(Runtime& runtime, const ClientOptions& options);
void start_exchange(const std::shared_ptr<ExchangeEngine>& engine, Request request, ExchangeStarted started);
}  // namespace detail

struct Client::Impl {
  ClientOptions options;
  std::mutex engine_mutex;  // guards engine
  std::shared_ptr<detail::ExchangeEngine> engine;  // made by the first exchange
  std::mutex mutex;          // guards idle and idle_streams
  std::vector<Easy> idle;    // handles with their open connections, for reuse
  std::vector<StreamHandles> idle_streams;  // the same for streamed transfers

  Easy take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Easy handle = std::move(idle.back());
        idle.pop_back();
        // Clears the options of the last request; the handle keeps its
        // connection cache, which is what reuse is about.
        curl::easy_reset(handle.get());
        return handle;
      }
    }
    return Easy(curl::easy_init());
  }

  void give_back(Easy handle) {
    std::lock_guard lock(mutex);
    if (idle.size() < options.max_idle_handles) idle.push_back(std::move(handle));
  }

  // A pair whose easy handle is not in its multi handle; either may be null
  // when libcurl could not make it.
  StreamHandles take_stream() {
    {
      std::lock_guard lock(mutex);
      if (!idle_streams.empty()) {
        StreamHandles handles = std::move(idle_streams.back());
        idle_streams.pop_back();
        curl::easy_reset(handles.easy.get());
        return handles;
      }
    }
    return StreamHandles{Easy(curl::easy_init()), Multi(curl::multi_init())};
  }

  void give_back_stream(StreamHandles handles) {
    std::lock_guard lock(mutex);
    if (idle_streams.size() < options.max_idle_handles) idle_streams.push_back(std::move(handles));
  }
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(ClientOptions options) {
  if (const std::string& failure = curl::load(); !failure.empty()) return fail(failure);
  if (CURLcode code = global_init(); code != CURLE_OK) {
    return fail(fmt::format("the HTTP library could not start: {}", curl::easy_strerror(code)));
  }
  // One handle now, so a library that cannot make handles fails here and
  // not on the first request.
  Easy first(curl::easy_init());
  if (!first) return fail("the HTTP library could not make a connection handle");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->idle.push_back(std::move(first));
  return Client(std::move(impl));
}

const ClientOptions& Client::options() const { return impl_->options; }

void Client::exchange(Runtime& runtime, Request request, ExchangeStarted started) const {
  std::shared_ptr<detail::ExchangeEngine> engine;
  {
    std::lock_guard lock(impl_->engine_mutex);
    if (!impl_->engine) impl_->engine = detail::make_exchange_engine(runtime, impl_->options);
    engine = impl_->engine;
  }
  detail::start_exchange(engine, std::move(request), std::move(started));
}

Result<Response> Client::get(std::string_view url) const {
  Request request;
  request.url = std::string(url);
  return send(request);
}

namespace {

// Sets up `easy` for `request`; the header list and error buffer must live
// until the transfer ends.
bool prepare(CURL* easy, const ClientOptions& options, const Request& request, Transfer& transfer, Slist& headers,
             char* error_text) {
  for (const auto* list : {&options.default_headers, &request.headers}) {
    for (const auto& header : *list) {
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      if (!append(headers, line)) return false;
    }
  }
  // libcurl would otherwise wait up to a second for "100 Continue" before
  // sending a larger body, which many servers never send.
  if (!append(headers, "Expect:")) return false;

  curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl::easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Only web addresses: a configured "file://" or other scheme is refused,
  // here and on redirects.
  curl::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl::easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Several threads send at once; time-outs must not use signals.
  curl::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  if (!options.user_agent.empty()) curl::easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  auto timeout = request.timeout.value_or(options.timeout);
  curl::easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (options.max_redirects > 0) {
    curl::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl::easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
  }
  if (!options.ca_file.empty()) curl::easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
  curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl::easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
  curl::easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

  if (request.method == "GET") {
    curl::easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl::easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl::easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST") curl::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return true;
}

// The handle is reset before its next use; clear the pointers into this
// call's stack now so nothing dangles while it waits in the pool.
void unhook(CURL* easy) {
  curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl::easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
}

std::string failure_text(CURLcode code, const char* error_text, bool stopped, std::string_view url) {
  if (stopped) return "the transfer was stopped";
  return transfer_failure_text(code, url, error_text);
}

}  // namespace

struct Interrupt::State {
  std::mutex mutex;  // guards set and multi
  bool set = false;
  // The multi handle of the transfer running now, woken by set().
  CURLM* multi = nullptr;
};

Interrupt::Interrupt() : state_(std::make_unique<State>()) {}
Interrupt::~Interrupt() = default;

void Interrupt::set() {
  std::lock_guard lock(state_->mutex);
  state_->set = true;
  if (state_->multi != nullptr) curl::multi_wakeup(state_->multi);
}

bool Interrupt::is_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->set;
}

Result<Response> Client::send(const Request& request) const {
  const ClientOptions& options = impl_->options;
  Easy handle = impl_->take();
  if (!handle) return fail("the HTTP library could not make a connection handle");
  CURL* easy = handle.get();

  Slist headers;
  Transfer transfer{&request, {}, false};
  char error_text[CURL_ERROR_SIZE] = {};
  if (!prepare(easy, options, request, transfer, headers, error_text)) {
    return fail("out of memory for the request's headers");
  }
  CURLcode code = curl::easy_perform(easy);
  unhook(easy);
  if (code != CURLE_OK) {
    std::string message = failure_text(code, error_text, transfer.stopped, request.url);
    impl_->give_back(std::move(handle));
    return fail(std::move(message));
  }
  long status = 0;
  curl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  impl_->give_back(std::move(handle));
  return std::move(transfer.response);
}

Result<Response> Client::stream(const Request& request, const Interrupt& interrupt) const {
  using Clock = std::chrono::steady_clock;
  const ClientOptions& options = impl_->options;
  Interrupt::State& wake = *interrupt.state_;
  StreamHandles handles = impl_->take_stream();
  if (!handles.easy) return fail("the HTTP library could not make a connection handle");
  if (!handles.multi) return fail("the HTTP library could not make a transfer handle");
  CURL* easy = handles.easy.get();
  CURLM* multi = handles.multi.get();

  Slist headers;
  Transfer transfer{&request, {}, false};
  transfer.easy = easy;
  char error_text[CURL_ERROR_SIZE] = {};
  if (!prepare(easy, options, request, transfer, headers, error_text)) {
    return fail("out of memory for the request's headers");
  }
  // Larger pieces: a big body costs fewer writes and wake-ups of the caller.
  curl::easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl::multi_add_handle(multi, easy);
  {
    std::lock_guard lock(wake.mutex);
    wake.multi = multi;
  }

  enum class End { Running, Done, Interrupted, Silent, Failed } end = End::Running;
  std::string multi_error;
  CURLcode code = CURLE_OK;
  transfer.heard = Clock::now();
  while (end == End::Running) {
    if (interrupt.is_set()) {
      end = End::Interrupted;
      break;
    }
    int running = 0;
    if (CURLMcode failed = curl::multi_perform(multi, &running); failed != CURLM_OK) {
      multi_error = curl::multi_strerror(failed);
      end = End::Failed;
      break;
    }
    if (running == 0) {
      int left = 0;
      code = CURLE_GOT_NOTHING;
      while (CURLMsg* message = curl::multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      }
      end = End::Done;
      break;
    }
    // Poll at most until the read time-out would fall due; curl_multi_wakeup
    // from Interrupt::set() ends the poll at once.
    int wait_ms = 1000;
    if (options.read_timeout.count() > 0) {
      auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.heard);
      if (silent >= options.read_timeout) {
        end = End::Silent;
        break;
      }
      wait_ms = static_cast<int>(std::min<std::int64_t>(wait_ms, (options.read_timeout - silent).count() + 1));
    }
    curl::multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
  {
    std::lock_guard lock(wake.mutex);
    wake.multi = nullptr;
  }
  curl::multi_remove_handle(multi, easy);
  unhook(easy);

  std::optional<std::string> failure;
  switch (end) {
    case End::Interrupted: failure = "the transfer was stopped"; break;
    case End::Silent:
      failure = fmt::format("the server sent nothing for {:g} s",
                            static_cast<double>(options.read_timeout.count()) / 1000.0);
      break;
    case End::Failed: failure = std::move(multi_error); break;
    default:
      if (code == CURLE_PARTIAL_FILE) {
        transfer.response.cut_short = true;
      } else if (code != CURLE_OK) {
        failure = failure_text(code, error_text, transfer.stopped, request.url);
      }
  }
  if (failure) {
    // A transfer cut off midway leaves its connection in an unknown state:
    // the pair is dropped, and its multi handle closes the connection.
    return fail(std::move(*failure));
  }
  long status = 0;
  curl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  // An answer without a body has not shown its head yet.
  give_head(transfer);
  impl_->give_back_stream(std::move(handles));
  return std::move(transfer.response);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string status_text(int status) {
  std::string_view phrase = reason_phrase(status);
  return phrase.empty() ? fmt::format("{:03}", status) : fmt::format("{:03} {}", status, phrase);
}

}  // namespace quorvane_base::http
