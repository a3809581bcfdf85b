#pragma once
// Awaiting a cancel flag from a coroutine. Includes Asio: include it only from
// .cpp files.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>

#include "base/runtime_asio.hpp"
#include "lean/install.hpp"

namespace quorvane_lean::install {

// Completes once `cancel` is set: at once when it already is. May be raced
// against other work (a pause, a transfer); abandoning it leaves nothing behind.
inline quorvane_base::awaitable<void> cancelled(Cancel& cancel) {
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto executor = co_await boost::asio::this_coro::executor;
  // One slot: the cancelling thread never waits for this coroutine.
  auto channel = std::make_shared<Channel>(executor, 1);
  struct Ticket {
    Cancel& cancel;
    std::uint64_t id;
    ~Ticket() { cancel.forget(id); }
  } ticket{cancel, cancel.add_waiter([channel] { channel->try_send(boost::system::error_code{}); })};
  if (cancel.is_cancelled()) co_return;
  co_await channel->async_receive(boost::asio::use_awaitable);
}

}  // namespace quorvane_lean::install
