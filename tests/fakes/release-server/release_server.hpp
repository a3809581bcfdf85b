#pragma once
// A release and package server for tests: serves the files of a fixtures
// folder over HTTP on a loopback address, answers byte ranges as a download
// host does, and plays scripted misbehaviour per request so downloads can be
// tested against every way a real host fails. Usable inside a test process or
// as the program `release-server`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_fakes {

// What the server does with one request. Each path has a queue of acts; a
// request takes the next one, and `Serve` is played when the queue is empty.
struct Act {
  enum class Kind {
    Serve,        // the file, honouring Range: 200, 206 with Content-Range, 416 "bytes */{length}"
    Status,       // `status` with a short text body (503, 429, 404, ...)
    Full,         // 200 with the whole file, ignoring Range
    WrongStart,   // 206 whose Content-Range starts `count` bytes after the byte asked for
    Malformed,    // 206 with an unreadable Content-Range
    StarLength,   // 206 with Content-Range "bytes {first}-{last}/*"
    Short,        // the head of the whole answer, then `count` bytes of its body, then the connection closes
    Stall,        // the head, then nothing until the server stops
    Trickle,      // the answer, `count` bytes at a time with `every` between pieces
    Redirect,     // 302 to `location`
    WrongBytes,   // the answer with every byte of its body inverted
    Endless,      // 200 with no stated length and a body that never ends
  };
  Kind kind = Kind::Serve;
  int status = 0;
  std::uint64_t count = 0;
  std::chrono::milliseconds every{0};
  std::string location;

  // "serve", "503", "429", "full", "wrong-start", "malformed", "star-length",
  // "short:N", "stall", "trickle:N:MS", "redirect:/other", "wrong-bytes",
  // "endless"; none for anything else.
  static std::optional<Act> parse(std::string_view text);
};

// One request as the server saw it.
struct Logged {
  std::string method;
  std::string target;
  std::string range;       // "" when none was sent
  std::string user_agent;  // "" when none was sent
};

// A certificate and its key (PEM files) for serving HTTPS.
struct Tls {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class ReleaseServer {
 public:
  // Listens on `address` ("127.0.0.1"), port 0 picks a free one; speaks
  // HTTPS when given `tls`. Throws when it cannot listen or load the key.
  explicit ReleaseServer(std::filesystem::path fixtures, std::string address = "127.0.0.1",
                         std::uint16_t port = 0, std::optional<Tls> tls = std::nullopt);
  // Ends every connection, stalled ones included, and waits for their threads.
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // "http://127.0.0.1:{port}", or "https://…" when it speaks HTTPS.
  std::string base() const;
  std::uint16_t port() const;
  // Appends acts for requests of `target` (a path such as "/v1/a.tar.zst").
  void script(const std::string& target, std::vector<Act> acts);
  // The requests so far, in order of arrival.
  std::vector<Logged> log() const;
  // Lets every stalled answer end its connection now.
  void release_stalls();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane_fakes
