// Windows side of tests/net/loopback_server.h: the same cpp-httplib server, plain HTTP only
// (there is no TLS library for it here), and a free port found with Winsock.

#include <winsock2.h>
// After winsock2.h:
#include <ws2tcpip.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "tests/net/loopback_server.h"

namespace selvor::test {

LoopbackServer::LoopbackServer(std::string host)
    : server_(std::make_unique<httplib::Server>()), scheme_("http"), host_(std::move(host)) {}

// Binding happens on the calling thread, so port_ is known and url() is usable as soon as this
// returns; only the accept loop runs on thread_.
void LoopbackServer::start() {
  port_ = server_->bind_to_any_port(host_);
  // Throwing here leaves thread_ not joinable, so the destructor returns without waiting.
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
  if (!thread_.joinable()) return;
  // stop() acts only on a running server, so the new thread gets up to 5000 waits of 1 ms to begin
  // listening; stopping earlier could leave join() waiting forever.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return scheme_ + "://" + host_ + ":" + std::to_string(port_) + std::string(path);
}

int closed_port() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_handle == INVALID_SOCKET) throw std::runtime_error("socket failed");
  // The zeroed sin_port asks bind for a free port, and getsockname then overwrites address with
  // the one chosen.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  const bool bound =
      bind(socket_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket_handle, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  closesocket(socket_handle);
  if (!bound) throw std::runtime_error("cannot find a free port");
  return ntohs(address.sin_port);
}

std::string pattern_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on each call, and a shorter result is a prefix of a longer
  // one.
  std::mt19937 generator(20240531);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace selvor::test
