#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace selvor::test {

// A real HTTP or HTTPS server on a loopback address, serving from a thread of its own for the
// life of the object. Register routes on server() before start().
class LoopbackServer {
 public:
  // Plain HTTP on `host`.
  explicit LoopbackServer(std::string host = "127.0.0.1");
  // HTTPS with the given certificate chain and key (PEM files).
  LoopbackServer(const std::string& certificate_file, const std::string& key_file);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return *server_; }
  void start();
  // "http://127.0.0.1:<port>" + path (https for a TLS server).
  std::string url(std::string_view path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound once, then released).
int closed_port();

// `size` bytes of a fixed pseudo-random pattern, so a misplaced or repeated chunk shows.
std::string pattern_bytes(std::size_t size);

}  // namespace selvor::test
