#include "tests/net/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>

namespace selvor::test {

LoopbackServer::LoopbackServer(std::string host)
    : server_(std::make_unique<httplib::Server>()), scheme_("http"), host_(std::move(host)) {}

LoopbackServer::LoopbackServer(const std::string& certificate_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(certificate_file.c_str(), key_file.c_str())),
      scheme_("https"),
      host_("127.0.0.1") {
  if (!server_->is_valid()) throw std::runtime_error("TLS server rejected its certificate");
}

void LoopbackServer::start() {
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // The socket listens from here on; requests wait in its queue until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
  if (!thread_.joinable()) return;
  // stop() only takes effect once the accept loop runs; wait for it (bounded).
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
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(socket_fd);
  if (!bound) throw std::runtime_error("cannot find a free port");
  return ntohs(address.sin_port);
}

std::string pattern_bytes(std::size_t size) {
  std::mt19937 generator(20240531);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace selvor::test
