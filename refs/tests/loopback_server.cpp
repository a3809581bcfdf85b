#include "refs/tests/loopback_server.hpp"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

namespace quorvane_refs::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

// One thread accepts; each connection is served on a thread of its own until
// the client closes it or the server stops.
struct LoopbackServer::Impl {
  Impl(const std::string& address, Handler handler)
      : handler(std::move(handler)), acceptor(io, tcp::endpoint(asio::ip::make_address(address), 0)) {}

  void accept_loop() {
    for (;;) {
      tcp::socket socket(io);
      boost::system::error_code error;
      acceptor.accept(socket, error);
      if (stopping || error) return;
      std::lock_guard lock(mutex);
      open_fds.push_back(socket.native_handle());
      serving.emplace_back([this, socket = std::move(socket)]() mutable { serve(socket); });
    }
  }

  void serve(tcp::socket& socket) {
    beast::flat_buffer buffer;
    for (;;) {
      beast::http::request<beast::http::string_body> request;
      boost::system::error_code error;
      beast::http::read(socket, buffer, request, error);
      if (error) break;
      SeenRequest seen{std::string(request.method_string()), std::string(request.target()), {},
                       std::chrono::steady_clock::now()};
      for (const auto& field : request) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        seen.headers.emplace_back(std::move(name), std::string(field.value()));
      }
      {
        std::lock_guard lock(mutex);
        seen_requests.push_back(seen);
      }
      Reply reply = handler(seen);
      if (reply.raw) {
        reply.raw([this, &socket](std::string_view bytes) {
          if (stopping) return false;
          boost::system::error_code failed;
          asio::write(socket, asio::buffer(bytes.data(), bytes.size()), failed);
          return !failed;
        });
        break;
      }
      beast::http::response<beast::http::string_body> response{static_cast<beast::http::status>(reply.status),
                                                               request.version()};
      for (const auto& [name, value] : reply.headers) response.set(name, value);
      response.body() = std::move(reply.body);
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      beast::http::write(socket, response, error);
      if (error || !request.keep_alive()) break;
    }
    std::lock_guard lock(mutex);
    std::erase(open_fds, socket.native_handle());
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::atomic<bool> stopping{false};
  std::thread accepting;
  mutable std::mutex mutex;  // guards open_fds, serving and seen_requests
  std::vector<int> open_fds;
  std::vector<std::thread> serving;
  std::vector<SeenRequest> seen_requests;
};

LoopbackServer::LoopbackServer(const std::string& address, Handler handler)
    : impl_(std::make_unique<Impl>(address, std::move(handler))) {
  impl_->accepting = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  impl_->stopping = true;
  {
    // A connection of our own wakes the blocked accept.
    boost::system::error_code ignored;
    tcp::socket poke(impl_->io);
    poke.connect(impl_->acceptor.local_endpoint(), ignored);
  }
  impl_->accepting.join();
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : impl_->serving) thread.join();
}

quorvane_base::http::Endpoint LoopbackServer::endpoint() const {
  auto local = impl_->acceptor.local_endpoint();
  return {"http", local.address().to_string(), local.port()};
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen_requests;
}

Reply json_reply(std::string body, int status) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace quorvane_refs::testing
