#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "net/download.h"

namespace selvor::net {

// Hands what a download writes to a ContentListener on a thread of its own, in the same order, so
// that a listener slower than the line (the signature's hash) runs beside the transfer instead of
// holding up each chunk. Small chunks are gathered into batches of kBatchBytes, so that the two
// threads meet once per batch rather than once per chunk; at most about kMaxQueuedBytes wait for
// the listener, and a download that gets further ahead waits. Should no thread start, the
// listener is called on the caller's thread, as without a pipe.
class ContentPipe final : public ContentListener {
 public:
  static constexpr std::size_t kBatchBytes = 256 * 1024;
  static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;

  explicit ContentPipe(ContentListener& listener);
  ContentPipe(const ContentPipe&) = delete;
  ContentPipe& operator=(const ContentPipe&) = delete;
  // Lets the listener take what is queued, then stops its thread; what it throws then is dropped.
  ~ContentPipe() override;

  void restart() override;
  void consume(std::span<const std::uint8_t> bytes) override;

  // Waits until the listener has taken everything handed over so far. Throws what the listener
  // threw, once; after that the listener is given nothing more.
  void drain();

 private:
  struct Item {
    bool restart = false;
    std::vector<std::uint8_t> bytes;
  };

  void run();
  bool has_work() const;
  void rethrow_pending();

  ContentListener& listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The last item, while it holds bytes and is smaller than a batch, still takes more bytes.
  std::deque<Item> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;  // buffers the listener is done with, for reuse
  std::size_t queued_bytes_ = 0;
  bool busy_ = false;  // the listener is taking an item that has left the queue
  int draining_ = 0;   // callers waiting in drain(): the last, partial batch goes too
  bool stopping_ = false;
  std::exception_ptr thrown_;
  bool failed_ = false;                // the listener threw; nothing more is handed to it
  std::optional<std::thread> thread_;  // last: it starts once everything it uses exists
};

}  // namespace selvor::net
