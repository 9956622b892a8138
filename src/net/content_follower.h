#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/background.h"
#include "core/content_listener.h"
#include "core/result.h"
#include "net/write_observer.h"
#include "platform/file.h"

namespace selvor::net {

// Hands a listener the bytes of `file` as a download writes them, reading them back behind the
// writer on a thread of its own: the bytes are still in the system's file cache, and a listener
// slower than the line (a hash on a slow processor, a line faster than the hash) neither holds up
// the transfer nor makes anything wait in memory. The thread runs at the lowest priority, on what
// the download and whatever follows it (the unpacking) leave of the processors; whoever needs the
// listener's result calls finish(), which takes what is left on the caller's thread, at the
// caller's priority. The thread takes whole pieces of kPieceBytes only: woken for every chunk a
// download writes, it would cost more than the hash. The download says how far the file is
// written and when it starts the file anew.
class ContentFollower final : public WriteObserver {
 public:
  static constexpr std::size_t kPieceBytes = 1024 * 1024;

  ContentFollower(std::filesystem::path file, ContentListener& listener);
  ContentFollower(const ContentFollower&) = delete;
  ContentFollower& operator=(const ContentFollower&) = delete;
  ~ContentFollower() override = default;

  // Starts following, before the download writes; fails with kNoThreadText when no thread is to
  // be had, and then follows nothing.
  Status start();

  // The listener starts again from the file's first byte.
  void restart() override;
  void written(std::uint64_t length) override;

  // Hands the listener every byte written so far that it has not taken yet, on this thread, and
  // lets go of the file; the follower takes nothing more after this. Fails
  // with "Schreib-Fehler: " and the system's message when the file could not be read back; throws
  // what the listener threw. Once failed, the listener is given nothing more.
  Status finish();

 private:
  void run(std::stop_token stop);
  // Lets go of the file and restarts the listener from the file's first byte.
  void start_again();
  // Hands the listener the next piece of what is written, up to kPieceBytes.
  void take_next_piece();

  const std::filesystem::path path_;
  ContentListener& listener_;
  std::optional<platform::File> file_;  // opened at the first read after each restart
  std::vector<std::uint8_t> buffer_;

  enum class State {
    following,      // the listener takes the bytes as they are written
    restart_asked,  // the writer waits until the thread has started the listener again
    failed,         // reading back or the listener failed: the listener is given nothing more
  };

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::atomic<std::uint64_t> written_{0};  // how far the file is written; changed by the writer
  std::uint64_t notified_at_ = 0;  // the length last announced to the thread; the writer's own
  std::uint64_t position_ = 0;     // how far the listener has taken it
  State state_ = State::following;
  std::optional<Error> failure_;  // reading back failed
  std::exception_ptr thrown_;     // the listener threw
  BackgroundThread thread_;       // last: it stops before anything it uses goes
};

}  // namespace selvor::net
