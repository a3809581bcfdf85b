#pragma once
// Pacing of catalogue requests: each host gets its requests at most one
// interval apart, in the order they asked, whichever thread sends them;
// different hosts never wait for each other. One table serves the whole
// process so that concurrent searches together respect a catalogue's limit.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quorvane_refs {

// The time pacing and retries are measured and waited in; tests hand in one
// that only pretends to sleep.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_until(time_point when) = 0;

  // The monotonic clock with real sleeps.
  static std::shared_ptr<Clock> steady();
};

class PacingTable {
 public:
  explicit PacingTable(std::shared_ptr<Clock> clock);

  // The table every catalogue client of the process shares, on the steady clock.
  static std::shared_ptr<PacingTable> process();

  // Takes the host's next turn (now, or one interval after the turn taken
  // before) and waits for it.
  void pace(const std::string& host, std::chrono::milliseconds interval);

  Clock& clock() { return *clock_; }

 private:
  std::shared_ptr<Clock> clock_;
  std::mutex mutex_;  // guards next_; never held while sleeping
  std::map<std::string, Clock::time_point> next_;  // earliest start of each host's next request
};

}  // namespace quorvane_refs
