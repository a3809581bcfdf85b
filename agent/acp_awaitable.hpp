#pragma once
// Client::request for coroutines on the shared runtime. This header includes
// Asio: include it only from .cpp files that write coroutines.

#include <memory>
#include <string>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "agent/acp.hpp"
#include "base/runtime_asio.hpp"

namespace quorvane_agent::acp {

// Waits for the request's result without holding a thread; the coroutine
// resumes on its own executor, never on the engine's reader thread.
inline quorvane_base::awaitable<quorvane_base::Result<nlohmann::json>> request(Client& client, std::string method,
                                                                               nlohmann::json params) {
  using Reply = quorvane_base::Result<nlohmann::json>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Reply)>(
      [&client](auto handler, std::string method, nlohmann::json params) {
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        client.request(std::move(method), std::move(params), [waiting](Reply reply) {
          auto executor = boost::asio::get_associated_executor(*waiting);
          boost::asio::post(executor, [waiting, reply = std::move(reply)]() mutable {
            (*waiting)(std::move(reply));
          });
        });
      },
      boost::asio::use_awaitable, std::move(method), std::move(params));
}

}  // namespace quorvane_agent::acp
