#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <thread>

#include "core/result.h"

namespace selvor {

// The answer of work that needs a thread of its own when the system gives none: the work is not
// done at all rather than done some other way nobody tests.
inline constexpr char kNoThreadText[] =
    "Hintergrundarbeit nicht möglich: das System stellt keinen Thread bereit";

// One thread its owner starts and stops. The work is handed a token that says when to end; waits
// of the work on a std::condition_variable_any with that token wake when it is asked to end.
// Declare it after everything the work uses, so that it is stopped before any of that goes.
class BackgroundThread {
 public:
  using Work = std::function<void(std::stop_token)>;

  BackgroundThread() = default;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;
  // Stops the work and waits for it.
  ~BackgroundThread() { stop(); }

  // Runs `work` on a thread of its own; fails with kNoThreadText when the system gives no thread.
  // At most one work at a time: call stop() before starting another.
  Status start(Work work);
  // Asks the work to end without waiting for it.
  void request_stop() { thread_.request_stop(); }
  // Asks the work to end and waits until it has; nothing when none runs.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::jthread thread_;
};

// Runs `work` on a thread nobody waits for: its own end is its only trace, so it must answer
// whoever waits for it itself. Fails with kNoThreadText when the system gives no thread.
Status start_detached(std::function<void()> work);

// Runs `work` on `count` threads side by side, the calling one among them, and answers once every
// one has ended: the first failure, which asks the others to stop through their token, or success.
// When not every thread can be started, none of them does any work and it fails with
// kNoThreadText.
Status run_on_workers(std::size_t count, const std::function<Status(std::stop_token)>& work);

// For tests only: lets `started_first` more threads of this module start, then refuses the next
// one as when the system has none left, so that tests reach the path of kNoThreadText for real.
// The program never calls it.
void refuse_thread_for_testing(int started_first = 0);

}  // namespace selvor
