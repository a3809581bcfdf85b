#include "refs/pacing.hpp"

#include <thread>

namespace quorvane_refs {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

std::shared_ptr<Clock> Clock::steady() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

PacingTable::PacingTable(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

std::shared_ptr<PacingTable> PacingTable::process() {
  static const auto table = std::make_shared<PacingTable>(Clock::steady());
  return table;
}

void PacingTable::pace(const std::string& host, std::chrono::milliseconds interval) {
  Clock::time_point start;
  Clock::time_point now;
  {
    std::lock_guard lock(mutex_);
    now = clock_->now();
    auto [entry, fresh] = next_.try_emplace(host, now);
    start = fresh ? now : std::max(now, entry->second);
    entry->second = start + interval;
  }
  if (start > now) clock_->sleep_until(start);
}

}  // namespace quorvane_refs
