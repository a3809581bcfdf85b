#pragma once
// The error of every Lean-server operation, and the result that carries it.

#include <chrono>
#include <string>
#include <utility>
#include <variant>

namespace quorvane_lean::server {

struct ServerError {
  enum class Kind {
    Start,         // `lake serve` could not be started
    Stopped,       // the server's output has ended, or it cannot be written to
    Timeout,       // no answer within the wait
    Answered,      // the server answered with an error
    NoDiagnostics  // a checked text got no diagnostics at all, so it was not checked
  };
  Kind kind = Kind::Stopped;
  std::string method;  // Timeout, Answered
  std::string detail;  // Start: the system's words; Stopped: the reason; Answered: the message; NoDiagnostics: the document
  std::chrono::milliseconds waited{0};  // Timeout

  static ServerError start(std::string reason) { return {Kind::Start, {}, std::move(reason), {}}; }
  static ServerError stopped(std::string reason) { return {Kind::Stopped, {}, std::move(reason), {}}; }
  static ServerError timeout(std::string method, std::chrono::milliseconds waited) {
    return {Kind::Timeout, std::move(method), {}, waited};
  }
  static ServerError answered(std::string method, std::string message) {
    return {Kind::Answered, std::move(method), std::move(message), {}};
  }
  static ServerError no_diagnostics(std::string document) {
    return {Kind::NoDiagnostics, {}, std::move(document), {}};
  }

  // "could not start `lake serve`: {}", "the Lean server stopped: {}",
  // "the Lean server did not answer {} within {} s", "the Lean server
  // answered {} with an error: {}", "the Lean server published no
  // diagnostics for {}".
  std::string text() const;
};

// A value or a ServerError.
template <class T>
class [[nodiscard]] ServerResult {
 public:
  ServerResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ServerResult(ServerError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const ServerError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ServerError> state_;
};

template <>
class [[nodiscard]] ServerResult<void> {
 public:
  ServerResult() = default;
  ServerResult(ServerError error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const ServerError& error() const { return error_; }

 private:
  ServerError error_;
  bool failed_ = false;
};

}  // namespace quorvane_lean::server
