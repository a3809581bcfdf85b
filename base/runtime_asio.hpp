#pragma once
// Coroutines on the runtime, for the few source files that write them. This
// header includes Asio (about 12 s of compile time per file): include it only
// from .cpp files, never from another header.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "base/runtime.hpp"

namespace quorvane_base {

template <class T>
using awaitable = boost::asio::awaitable<T>;

// The executor of the runtime threads; coroutines are spawned on it.
boost::asio::any_io_executor runtime_executor(Runtime& runtime);
// The executor of the blocking pool.
boost::asio::any_io_executor blocking_executor(Runtime& runtime);

// Runs `work()` on the blocking pool and resumes the awaiting coroutine on
// its own executor (the runtime) with the result, or with the exception that
// `work` threw.
template <class F>
awaitable<std::invoke_result_t<F&>> on_blocking(Runtime& runtime, F work) {
  using T = std::invoke_result_t<F&>;
  // co_spawn takes the lambda by value into the spawned frame, so `work`
  // lives until it has run.
  co_return co_await boost::asio::co_spawn(
      blocking_executor(runtime),
      [work = std::move(work)]() mutable -> awaitable<T> { co_return work(); },
      boost::asio::use_awaitable);
}

// Starts `coroutine` on the runtime threads; its result and any exception are
// dropped, so the coroutine must report failures itself.
inline void spawn_detached(Runtime& runtime, awaitable<void> coroutine) {
  boost::asio::co_spawn(runtime_executor(runtime), std::move(coroutine), boost::asio::detached);
}

}  // namespace quorvane_base
