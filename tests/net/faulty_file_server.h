#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/net/loopback_server.h"

namespace selvor::test {

// A static file host on loopback as downloads meet it on real networks: it serves files whole or
// in byte ranges ("bytes=N-" or "bytes=N-M", with If-Range checked against a strong ETag or
// Last-Modified), and on request it cuts the connection at a given byte, stalls, ignores ranges, or
// has its file replaced between two requests. Counts the body bytes it sent.
class FaultyFileServer {
 public:
  enum class Validator { kEtag, kLastModified, kNone };

  FaultyFileServer();
  ~FaultyFileServer();
  FaultyFileServer(const FaultyFileServer&) = delete;
  FaultyFileServer& operator=(const FaultyFileServer&) = delete;

  // Publishes `content` at `path` ("/downloads/x.zip"); a new content gets a new validator.
  void put(const std::string& path, std::string content);
  std::string url(const std::string& path) const { return http_.url(path); }
  // Flips one byte of `path` but keeps its validator, as a host that serves damaged data does.
  void damage(const std::string& path, std::uint64_t offset);

  // Answers Range requests of `path` from `content` (as long as the file) from now on, as a host
  // whose mirrors disagree; whole responses stay as they are.
  void put_ranges(const std::string& path, std::string content);

  void set_validator(Validator validator);
  void ignore_ranges(bool ignore);
  // The next response of `path` that reaches byte `offset` of the file closes the connection
  // right there, after the bytes before it; each cut is used once.
  void cut_at(const std::string& path, std::uint64_t offset);
  // The next response of `path` that reaches byte `offset` sends nothing for `pause` (or until
  // the server goes away, or end_stalls) before it goes on; once.
  void stall_at(const std::string& path, std::uint64_t offset, std::chrono::milliseconds pause);
  // Lets the responses of `path` that stall at an offset go on at once, and drops the stalls not
  // reached yet: a test holds the rest of a file until it has seen what it waits for, with the
  // pause only as a guard against waiting for ever.
  void end_stalls(const std::string& path);
  // From now on, every Range request of `path` waits `pause` (or until the server goes away)
  // before it is answered.
  void stall_ranges(const std::string& path, std::chrono::milliseconds pause);
  // From now on, responses of `path` send at most `bytes_per_second`.
  void throttle(const std::string& path, std::uint64_t bytes_per_second);

  // Body bytes of `path` handed to the connection so far, over all requests.
  std::uint64_t bytes_sent(const std::string& path) const;
  // The Range header of each request of `path`, in order ("" when it had none).
  std::vector<std::string> ranges_asked(const std::string& path) const;

 private:
  struct File {
    std::string content;
    std::string ranged_content;  // when not empty: what Range requests are answered from
    std::string etag;
    std::string last_modified;
    std::set<std::uint64_t> cuts;
    std::map<std::uint64_t, std::chrono::milliseconds> stalls;
    int stalls_ended = 0;  // how often end_stalls was called
    std::uint64_t bytes_per_second = 0;
    std::chrono::milliseconds range_stall{0};
    std::uint64_t sent = 0;
    std::vector<std::string> ranges;
  };

  void serve(const std::string& path, const httplib::Request& request, httplib::Response& response);
  // Whether to go on sending at `offset`: waits for a stall, answers false for a cut.
  bool before_sending(const std::string& path, std::uint64_t offset);

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, File> files_;
  Validator validator_ = Validator::kEtag;
  bool ignore_ranges_ = false;
  int generation_ = 0;
  // Last, so that it stops serving before the state its handlers use goes away.
  LoopbackServer http_;
};

}  // namespace selvor::test
