// Streamed exchanges on the runtime's event loop: libcurl's multi-socket
// interface with Asio watching the sockets and keeping curl's timer, so no
// thread waits on a transfer and a slow reader holds the server back.

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "base/curl_library.hpp"
#include "base/http_client.hpp"
#include "base/transfer_failure.hpp"
#include "base/runtime_asio.hpp"

namespace quorvane_base::http::detail {

namespace asio = boost::asio;

namespace {

// A piece waits here while nobody asks; past this the server is held back.
constexpr std::size_t kQueued = 256 * 1024;

// Folds ASCII letters alone, whatever the locale: "Content-Type" becomes "content-type", and other
// bytes pass unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The result is a view into the argument. Line ends are cut at the back because curl hands header
// lines over with their "\r\n"; the bare "\r\n" that closes a head comes out empty, which
// on_header relies on.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl::slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

void add(Slist& list, const std::string& line) {
  curl_slist* grown = curl::slist_append(list.get(), line.c_str());
  // For a list that isn't empty, slist_append returns the pointer `list` already holds; without
  // the release, reset would free what it is about to keep. On failure the result is null and the
  // old list stays.
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

// Proxies from the environment stay in use, except for this computer.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      list = std::string(value) + "," + list;
      break;
    }
  }
  return list;
}

}  // namespace

class ExchangeEngine;

// Shared between the engine's map and the pending waits, so a wait that ends after close_socket
// still finds its flags. `reading` and `writing` allow one pending wait per direction; `closed`
// tells a late handler to leave the number alone, which the system may have given out again.
struct Socket {
  explicit Socket(asio::posix::stream_descriptor d) : descriptor(std::move(d)) {}
  asio::posix::stream_descriptor descriptor;
  int wanted = 0;  // CURL_POLL_IN / OUT bits curl asked for
  bool reading = false;
  bool writing = false;
  bool closed = false;
};

// State of one request, used on the engine's strand once start is posted. It holds the engine and
// the engine's map holds it, a cycle that keeps both alive while curl works and that remove()
// breaks. curl gets raw pointers to this object, so it must stay at one address until then.
struct Transfer : std::enable_shared_from_this<Transfer> {
  std::shared_ptr<ExchangeEngine> engine;
  // Null before start and again after remove(), which is how other methods tell whether curl still
  // has the transfer.
  CURL* easy = nullptr;
  Request request;
  Slist headers;
  Slist resolve;
  std::string no_proxy;
  char error[CURL_ERROR_SIZE] = {};
  ExchangeStarted started;
  std::chrono::milliseconds read_timeout{0};
  // The idle time-out: every piece moves the deadline, and one wait, armed
  // at most once at a time, looks at it when it fires and waits on if it
  // moved. Re-arming the timer for every piece would cost a wake-up each.
  asio::steady_timer idle;
  std::chrono::steady_clock::time_point idle_deadline;
  bool idle_armed = false;
  unsigned idle_round = 0;  // a wait cancelled by stop_idle finds it changed

  int status = 0;
  std::vector<Header> head;
  // The final head has come whole; it is handed over once curl has taken in
  // everything that arrived with it, so an answer that came at once goes to
  // the caller in one piece.
  bool head_ready = false;
  bool head_given = false;
  bool follows_redirects = false;

  std::deque<std::string> queue;
  std::size_t queued = 0;
  // Set by ask() after take() found nothing, so a waiting reader and a filled queue don't occur
  // together.
  std::function<void(Exchange::Piece)> waiting;
  // True from the moment on_write refuses a piece until resume(); the idle time-out is off
  // meanwhile.
  bool paused = false;
  std::optional<Exchange::Piece> last;  // the end or the error, once known
  bool done = false;

  explicit Transfer(asio::strand<asio::any_io_executor>& strand) : idle(strand) {}

  void restart_idle();
  void stop_idle();
  void arm_idle();
  void head_complete();
  void give_head();
  void ask(std::function<void(Exchange::Piece)> deliver);
  std::optional<Exchange::Piece> take();
  void resume();
  void finished(CURLcode code, bool silent);
  void drop();
};

// Owns curl's multi handle and runs it on the strand: on_socket and on_timer learn what curl
// wants, arm() and timer_ wait for it, and action() lets curl proceed and collects the results.
// The waits hold weak pointers, so a pending one doesn't keep the engine alive.
class ExchangeEngine : public std::enable_shared_from_this<ExchangeEngine> {
 public:
  ExchangeEngine(asio::any_io_executor executor, ClientOptions options)
      : strand(asio::make_strand(executor)), timer_(strand), options(std::move(options)), multi_(curl::multi_init()) {
    curl::multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &ExchangeEngine::on_socket);
    curl::multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl::multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &ExchangeEngine::on_timer);
    curl::multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }
  // No transfer can be left in the map here, as each would hold the engine. The members outlive
  // this body, so close_socket still finds sockets_ in place.
  ~ExchangeEngine() {
    // Closes the cached connections through close_socket below.
    curl::multi_cleanup(multi_);
  }

  void start(std::shared_ptr<Transfer> transfer);
  // The caller needs its own shared_ptr across this call, because the map may hold the last one.
  // The handle must leave the multi before easy_cleanup, and none of this may happen inside one of
  // curl's callbacks.
  void remove(Transfer& transfer) {
    transfers_.erase(transfer.easy);
    curl::multi_remove_handle(multi_, transfer.easy);
    curl::easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
  }
  // Lets curl go on with a transfer it was told to hold back. Never from
  // within action(), where curl may be inside one of its callbacks: then it
  // is posted.
  void kick() {
    if (acting_) {
      asio::post(strand, [weak = weak_from_this()] {
        if (auto alive = weak.lock()) alive->kick();
      });
      return;
    }
    action(CURL_SOCKET_TIMEOUT, 0);
  }
  // Heads that came whole during this action, handed over at its end.
  std::vector<std::shared_ptr<Transfer>> heads;

  asio::strand<asio::any_io_executor> strand;

 private:
  static curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* engine = static_cast<ExchangeEngine*>(self);
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    boost::system::error_code error;
    asio::posix::stream_descriptor descriptor(engine->strand);
    descriptor.assign(fd, error);
    // The descriptor didn't take ownership, so the number has to be closed by hand.
    if (error) {
      ::close(fd);
      return CURL_SOCKET_BAD;
    }
    engine->sockets_[fd] = std::make_shared<Socket>(std::move(descriptor));
    return fd;
  }

  static int close_socket(void* self, curl_socket_t fd) {
    auto* engine = static_cast<ExchangeEngine*>(self);
    if (auto found = engine->sockets_.find(fd); found != engine->sockets_.end()) {
      // Set for handlers that are already queued: they hold the Socket themselves and will look at
      // this flag.
      found->second->closed = true;
      // Waits still pending end with operation_aborted; the descriptor no
      // longer owns the number, which is closed here.
      (void)found->second->descriptor.release();
      engine->sockets_.erase(found);
    }
    return ::close(fd);
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto* engine = static_cast<ExchangeEngine*>(self);
    auto found = engine->sockets_.find(fd);
    if (found == engine->sockets_.end()) return 0;
    const auto& socket = found->second;
    // CURL_POLL_REMOVE is a value of its own and not a direction, so it becomes 0. CURL_POLL_INOUT
    // has both bits set and passes both tests in arm().
    socket->wanted = what == CURL_POLL_REMOVE ? 0 : what;
    engine->arm(socket);
    return 0;
  }

  // A new time-out replaces the old one: negative means none, 0 goes through a post, 250 sets the
  // timer to 250 ms. Calling action() directly would enter curl again from inside its own
  // callback.
  static int on_timer(CURLM*, long ms, void* self) {
    auto* engine = static_cast<ExchangeEngine*>(self);
    engine->timer_.cancel();
    if (ms < 0) return 0;
    if (ms == 0) {
      // Due at once (a transfer just added or resumed): a post costs less
      // than a round through the system's timer.
      if (!engine->due_posted_) {
        engine->due_posted_ = true;
        asio::post(engine->strand, [weak = engine->weak_from_this()] {
          auto alive = weak.lock();
          if (!alive) return;
          // Lowered before action(), so that a 0 reported during it posts anew.
          alive->due_posted_ = false;
          alive->action(CURL_SOCKET_TIMEOUT, 0);
        });
      }
      return 0;
    }
    engine->timer_.expires_after(std::chrono::milliseconds(ms));
    engine->timer_.async_wait([weak = engine->weak_from_this()](boost::system::error_code error) {
      auto alive = weak.lock();
      if (!error && alive) alive->action(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  // Asio's waits fire once, while curl's wish stands until it changes it, so the handlers arm
  // again at their end. They lower the flag before action(), because curl may call on_socket from
  // inside it and that call must be able to start the next wait.
  void arm(const std::shared_ptr<Socket>& socket) {
    if ((socket->wanted & CURL_POLL_IN) && !socket->reading) {
      socket->reading = true;
      socket->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                    [weak = weak_from_this(), socket](boost::system::error_code error) {
                                      socket->reading = false;
                                      auto alive = weak.lock();
                                      if (!alive || socket->closed || error) return;
                                      const int fd = socket->descriptor.native_handle();
                                      // curl may have lost interest in reading while the wait was
                                      // pending.
                                      if (socket->wanted & CURL_POLL_IN) alive->action(fd, CURL_CSELECT_IN);
                                      // action() may have closed the socket, and its descriptor is
                                      // released then.
                                      if (!socket->closed) alive->arm(socket);
                                    });
    }
    if ((socket->wanted & CURL_POLL_OUT) && !socket->writing) {
      socket->writing = true;
      socket->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                    [weak = weak_from_this(), socket](boost::system::error_code error) {
                                      socket->writing = false;
                                      auto alive = weak.lock();
                                      if (!alive || socket->closed || error) return;
                                      const int fd = socket->descriptor.native_handle();
                                      if (socket->wanted & CURL_POLL_OUT) alive->action(fd, CURL_CSELECT_OUT);
                                      if (!socket->closed) alive->arm(socket);
                                    });
    }
  }

  // Runs curl for one socket event or a time-out, then reports finished transfers first and whole
  // heads second. acting_ stays set through both, so a reader's callback that resumes a transfer
  // gets its kick() posted instead of nested.
  void action(curl_socket_t fd, int events) {
    const bool outer = !acting_;
    acting_ = true;
    int running = 0;
    curl::multi_socket_action(multi_, fd, events, &running);
    while (true) {
      int left = 0;
      CURLMsg* message = curl::multi_info_read(multi_, &left);
      if (message == nullptr) break;
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = transfers_.find(message->easy_handle);
      if (found == transfers_.end()) continue;
      std::shared_ptr<Transfer> transfer = found->second;
      // Read before remove(), since the message isn't valid once its handle has left the multi.
      const CURLcode code = message->data.result;
      remove(*transfer);
      transfer->finished(code, false);
    }
    // The transfers that finished above gave their heads themselves.
    while (!heads.empty()) {
      std::vector<std::shared_ptr<Transfer>> ready = std::move(heads);
      heads.clear();
      for (const auto& transfer : ready) transfer->give_head();
    }
    if (outer) acting_ = false;
  }

  friend struct Transfer;
  asio::steady_timer timer_;

 public:
  ClientOptions options;

 private:
  CURLM* multi_;
  bool acting_ = false;  // inside action()
  bool due_posted_ = false;  // an action for a time-out due at once is posted
  std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::map<CURL*, std::shared_ptr<Transfer>> transfers_;

 public:
  // curl's own callbacks, set on every handle.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer.restart_idle();
    // A status line opens a new head, and one transfer can bring several: an interim 100, a
    // redirect, the final answer. In "HTTP/1.1 200 OK" the first space is at 8, so the three
    // characters from 9 give 200.
    if (line.starts_with("HTTP/")) {
      transfer.head.clear();
      const auto space = line.find(' ');
      transfer.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (trimmed(line).empty()) {
      // A 1xx head is interim and a 3xx may still be followed. With redirects on, a 304 is held
      // back here too; its head goes out from finished(), or through on_write if a body comes.
      const bool redirect = transfer.follows_redirects && transfer.status >= 300 && transfer.status < 400;
      if (transfer.status >= 200 && !redirect) transfer.head_complete();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      transfer.head.push_back({lower(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))});
    }
    // Another count would make curl abort the transfer.
    return size * count;
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.restart_idle();
    // Body bytes prove that the head was final, also for a 3xx that on_header held back.
    transfer.head_complete();
    if (length == 0) return 0;
    if (transfer.waiting) {
      // Taken out before the call, because the reader may ask for the next piece from within it
      // and so set `waiting` again.
      auto deliver = std::move(transfer.waiting);
      transfer.waiting = nullptr;
      deliver(Exchange::Piece{Exchange::Piece::Kind::data, std::string(data, length)});
      return length;
    }
    // The limit is tested before adding, so the queue can pass it by one piece: with 250 KiB
    // waiting, a 16 KiB piece is still taken and makes 266 KiB, and the next is refused.
    if (transfer.queued < kQueued) {
      transfer.queue.emplace_back(data, length);
      transfer.queued += length;
      return length;
    }
    // Nobody asks: curl keeps this piece and the socket goes unread.
    transfer.paused = true;
    // While paused, the silence is the reader's doing and mustn't count as the server's. curl
    // offers the same piece again after the resume.
    transfer.stop_idle();
    return CURL_WRITEFUNC_PAUSE;
  }

  // curl copies plain string options but keeps pointers to the lists, the body, the error buffer
  // and the callback data. Those live in Transfer and must stay unchanged until easy_cleanup.
  void configure(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const Request& request = transfer.request;
    for (const Header& header : options.default_headers) add(transfer.headers, header.name + ": " + header.value);
    for (const Header& header : request.headers) add(transfer.headers, header.name + ": " + header.value);
    for (const std::string& entry : options.resolve) add(transfer.resolve, entry);
    transfer.no_proxy = no_proxy_list();
    curl::easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl::easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    curl::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl::easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl::easy_setopt(easy, CURLOPT_NOPROXY, transfer.no_proxy.c_str());
    curl::easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
    curl::easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
    if (transfer.resolve) curl::easy_setopt(easy, CURLOPT_RESOLVE, transfer.resolve.get());
    if (!options.user_agent.empty()) curl::easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    // The request's own time-out wins over the client's. It bounds the whole transfer, where
    // read_timeout bounds the gaps; to curl, 0 means no limit.
    const auto total = request.timeout.value_or(options.timeout);
    curl::easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    curl::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    transfer.follows_redirects = options.max_redirects > 0;
    if (transfer.follows_redirects) {
      curl::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl::easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
    }
    if (!options.ca_file.empty()) curl::easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
    curl::easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ExchangeEngine::on_header);
    curl::easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ExchangeEngine::on_write);
    curl::easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl::easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &ExchangeEngine::open_socket);
    curl::easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl::easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &ExchangeEngine::close_socket);
    curl::easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    if (request.method == "GET") {
      curl::easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      // Without a size curl would measure the body with strlen and stop at a NUL byte. POSTFIELDS
      // makes the request a POST; CUSTOMREQUEST then swaps the method word, so a PUT sends its
      // body the same way.
      curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl::easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      if (request.method != "POST") curl::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  void add_transfer(std::shared_ptr<Transfer> transfer) {
    // Entered before the handle joins the multi, so action() can find the transfer from the first
    // report on. If joining fails the entry is undone here without remove(), as the multi never
    // took the handle.
    transfers_[transfer->easy] = transfer;
    const CURLMcode code = curl::multi_add_handle(multi_, transfer->easy);
    if (code != CURLM_OK) {
      transfers_.erase(transfer->easy);
      curl::easy_cleanup(transfer->easy);
      transfer->easy = nullptr;
      transfer->done = true;
      auto started = std::move(transfer->started);
      started(ExchangeFailure{curl::multi_strerror(code), false});
      return;
    }
    // The idle clock starts here, so connecting and waiting for the first header line count
    // against read_timeout too.
    transfer->restart_idle();
  }
};

namespace {

class Handle : public Exchange {
 public:
  explicit Handle(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
  ~Handle() override {
    // Posted even from the strand itself: a reader may destroy the handle during a delivery inside
    // on_write, where the easy handle must not be freed. The captured pointer keeps the transfer
    // alive until drop() has run.
    asio::post(transfer_->engine->strand, [transfer = transfer_] { transfer->drop(); });
  }
  void next(std::function<void(Piece)> deliver) override {
    // Asked from the transfer's own strand (from `started`, or from a
    // delivery): answered at once, without a round through the queue.
    if (transfer_->engine->strand.running_in_this_thread()) return transfer_->ask(std::move(deliver));
    asio::post(transfer_->engine->strand,
               [transfer = transfer_, deliver = std::move(deliver)]() mutable { transfer->ask(std::move(deliver)); });
  }
  std::optional<Piece> ready() override {
    // Off the strand the state can't be read, so nullopt doesn't mean that the exchange has ended.
    if (!transfer_->engine->strand.running_in_this_thread()) return std::nullopt;
    return transfer_->take();
  }

 private:
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace

void Transfer::restart_idle() {
  // A read_timeout of 0 or less turns the idle limit off.
  if (read_timeout.count() <= 0 || done || paused) return;
  idle_deadline = std::chrono::steady_clock::now() + read_timeout;
  if (!idle_armed) arm_idle();
}

// With a limit of 30 s, a wait set at 0 is due at 30. A piece at 10 moves the deadline to 40 and
// leaves the timer alone; at 30 the handler finds 40 still ahead and waits until then.
void Transfer::arm_idle() {
  idle_armed = true;
  idle.expires_at(idle_deadline);
  idle.async_wait([weak = weak_from_this(), round = idle_round](boost::system::error_code error) {
    auto transfer = weak.lock();
    // A wait that stop_idle cancelled must not clear idle_armed, which may belong to a newer wait
    // by now.
    if (!transfer || round != transfer->idle_round) return;
    transfer->idle_armed = false;
    if (error || transfer->done || transfer->paused || transfer->easy == nullptr) return;
    if (std::chrono::steady_clock::now() < transfer->idle_deadline) {
      transfer->arm_idle();  // a piece came meanwhile
      return;
    }
    transfer->engine->remove(*transfer);
    transfer->finished(CURLE_OPERATION_TIMEDOUT, true);
  });
}

void Transfer::stop_idle() {
  if (!idle_armed) return;
  idle_armed = false;
  ++idle_round;
  idle.cancel();
}

// Runs inside curl's callbacks, so it just notes the head; action() hands it over after curl has
// returned. The shared pointer in `heads` keeps the transfer until then.
void Transfer::head_complete() {
  if (head_given || head_ready) return;
  head_ready = true;
  engine->heads.push_back(shared_from_this());
}

// Can be reached from finished() and again from `heads`; head_given makes the second call do
// nothing.
void Transfer::give_head() {
  if (head_given) return;
  head_given = true;
  auto call = std::move(started);
  started = nullptr;
  call(ExchangeHead{status, head, std::make_unique<Handle>(shared_from_this())});
}

// Data goes before `last`, so an error doesn't overtake bytes that came ahead of it. `last` is
// copied, so a later ask gets the same end again.
std::optional<Exchange::Piece> Transfer::take() {
  if (!queue.empty()) {
    // Everything that waits goes as one piece: fewer hand-overs when the
    // reader is behind.
    std::string piece = std::move(queue.front());
    queue.pop_front();
    if (!queue.empty()) piece.reserve(queued);
    for (; !queue.empty(); queue.pop_front()) piece += queue.front();
    // Counted as empty before resume(), since easy_pause may call on_write at once with the piece
    // curl held back; that piece then opens the next queue.
    queued = 0;
    resume();
    return Exchange::Piece{Exchange::Piece::Kind::data, std::move(piece)};
  }
  if (last) return *last;
  return std::nullopt;
}

void Transfer::resume() {
  if (paused && easy != nullptr) {
    // Cleared before easy_pause, which may run on_write and pause anew; clearing it afterwards
    // would lose that. restart_idle() also does nothing while it is set.
    paused = false;
    restart_idle();
    curl::easy_pause(easy, CURLPAUSE_CONT);
    engine->kick();
  }
}

void Transfer::ask(std::function<void(Exchange::Piece)> deliver) {
  if (auto piece = take()) return deliver(std::move(*piece));
  waiting = std::move(deliver);
  resume();
}

void Transfer::finished(CURLcode code, bool silent) {
  done = true;
  stop_idle();
  std::string text;
  if (silent) {
    text = fmt::format("the server sent nothing for {:g} s", static_cast<double>(read_timeout.count()) / 1000.0);
  } else if (code != CURLE_OK) {
    text = transfer_failure_text(code, request.url, error);
  }
  if (!head_given && !head_ready && code != CURLE_OK) {
    head_given = true;
    auto call = std::move(started);
    started = nullptr;
    call(ExchangeFailure{std::move(text), code == CURLE_OPERATION_TIMEDOUT});
    return;
  }
  last = code == CURLE_OK ? Exchange::Piece{Exchange::Piece::Kind::end, ""}
                          : Exchange::Piece{Exchange::Piece::Kind::error, std::move(text)};
  if (!head_given) {
    // The head goes now, with the whole body (or what came of it) and its
    // end waiting behind it; a body-less answer's end comes at once.
    give_head();
    return;
  }
  if (waiting && queue.empty()) {
    auto deliver = std::move(waiting);
    waiting = nullptr;
    deliver(*last);
  }
}

// A waiting reader is forgotten without being called. A transfer that has finished is out of curl
// already, so there is nothing to remove.
void Transfer::drop() {
  waiting = nullptr;
  stop_idle();
  if (!done && easy != nullptr) {
    done = true;
    engine->remove(*this);
  }
}

void ExchangeEngine::start(std::shared_ptr<Transfer> transfer) {
  transfer->easy = curl::easy_init();
  if (transfer->easy == nullptr) {
    auto started = std::move(transfer->started);
    started(ExchangeFailure{"the HTTP library could not make a connection handle", false});
    return;
  }
  configure(*transfer);
  add_transfer(std::move(transfer));
}

std::shared_ptr<ExchangeEngine> make_exchange_engine(Runtime& runtime, const ClientOptions& options) {
  // The engine must be owned by a shared_ptr, because its waits and posts lock weak_from_this().
  return std::make_shared<ExchangeEngine>(runtime_executor(runtime), options);
}

void start_exchange(const std::shared_ptr<ExchangeEngine>& engine, Request request, ExchangeStarted started) {
  auto transfer = std::make_shared<Transfer>(engine->strand);
  transfer->engine = engine;
  transfer->request = std::move(request);
  transfer->started = std::move(started);
  transfer->read_timeout = engine->options.read_timeout;
  // Thanks to the post, `started` runs on the strand and not from inside this function, even when
  // the transfer can't be started.
  asio::post(engine->strand, [engine, transfer] { engine->start(transfer); });
}

}  // namespace quorvane_base::http::detail
