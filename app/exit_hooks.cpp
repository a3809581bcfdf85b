#include "app/exit_hooks.hpp"

#include "app/lean_setup.hpp"

#include <future>
#include <thread>

namespace quorvane_lib::agent {

void on_exit(AgentState& state, std::chrono::milliseconds bound) {
  // The permit is usually held at exit by the closing of the last window,
  // which stops that window's engine within the same bound; a command that
  // holds it longer must not hold up the exit, and its run's scratch folder
  // is then left to the next start's sweep.
  if (!state.lock.try_lock_for(bound)) return;
  std::unique_lock lock(state.lock, std::adopt_lock);
  if (!state.runtime) return;
  std::shared_ptr<Runtime> runtime(std::move(state.runtime));
  lock.unlock();

  auto scratch = runtime->scratch_folder();
  // The shutdown runs apart so that a runtime that ignores its bound cannot
  // keep the program from ending; the thread is left behind in that case.
  auto done = std::async(std::launch::async, [runtime, bound] { runtime->shutdown(bound); });
  if (done.wait_for(bound) == std::future_status::timeout) {
    std::thread([done = std::move(done)]() mutable { done.wait(); }).detach();
  }
  std::error_code ec;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
}

}  // namespace quorvane_lib::agent

namespace quorvane_lib::lean_setup {

void on_exit(LeanSetup& setup, std::chrono::milliseconds poll, std::chrono::milliseconds bound) {
  stop(setup, poll, bound);
}

}  // namespace quorvane_lib::lean_setup
