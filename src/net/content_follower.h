#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/result.h"
#include "net/write_observer.h"
#include "platform/file.h"

namespace selvor::net {

// Sees the bytes of a file in order from its first, as a download writes them, so that a check
// over the whole file (the signature's hash) needs no pass of its own after the download.
class ContentListener {
 public:
  virtual ~ContentListener() = default;
  // The file is written anew from its first byte: forget what was seen.
  virtual void restart() = 0;
  virtual void consume(std::span<const std::uint8_t> bytes) = 0;
};

// Hands a listener the bytes of `file` as a download writes them, reading them back behind the
// writer on a thread of its own: the bytes are still in the system's file cache, and a listener
// slower than the line (a hash on a slow processor, a line faster than the hash) neither holds up
// the transfer nor makes anything wait in memory. The thread runs at the lowest priority, on what
// the download and whatever follows it (the unpacking) leave of the processors; whoever needs the
// listener's result calls finish(), which takes what is left on the caller's thread, at the
// caller's priority. The thread takes whole pieces of kPieceBytes only: woken for every chunk a
// download writes, it would cost more than the hash. The download says how far the file is
// written and when it starts the file anew. Should no thread start, the listener runs on the
// writer's thread as the bytes are written.
class ContentFollower final : public WriteObserver {
 public:
  static constexpr std::size_t kPieceBytes = 1024 * 1024;

  ContentFollower(std::filesystem::path file, ContentListener& listener);
  ContentFollower(const ContentFollower&) = delete;
  ContentFollower& operator=(const ContentFollower&) = delete;
  ~ContentFollower() override;

  // The listener starts again from the file's first byte.
  void restart() override;
  void written(std::uint64_t length) override;

  // Hands the listener every byte written so far that it has not taken yet, on this thread, and
  // lets go of the file; the follower takes nothing more after this. Fails
  // with "Schreib-Fehler: " and the system's message when the file could not be read back; throws
  // what the listener threw. Once failed, the listener is given nothing more.
  Status finish();

 private:
  void run();
  // Ends the thread once it has handed over the piece it is reading, if any.
  void stop();
  // Lets go of the file and restarts the listener from the file's first byte.
  void start_again();
  // Hands the listener the next piece of what is written, up to kPieceBytes.
  void take_next_piece();

  const std::filesystem::path path_;
  ContentListener& listener_;
  std::optional<platform::File> file_;  // opened at the first read after each restart
  std::vector<std::uint8_t> buffer_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::uint64_t> written_{0};  // how far the file is written; changed by the writer
  std::uint64_t notified_at_ = 0;  // the length last announced to the thread; the writer's own
  std::uint64_t position_ = 0;     // how far the listener has taken it
  bool restart_asked_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::optional<Error> failure_;       // reading back failed
  std::exception_ptr thrown_;          // the listener threw
  std::optional<std::thread> thread_;  // last: it starts once everything it uses exists
};

}  // namespace selvor::net
