#include "core/background.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace selvor {
namespace {

// How many more threads start before a test's refusal; negative: none is refused.
std::atomic<int> starts_before_refusal{-1};

// Counts this start off a pending refusal; true when it is the one refused.
bool refused_by_test() {
  int left = starts_before_refusal.load();
  while (left >= 0 && !starts_before_refusal.compare_exchange_weak(left, left - 1)) continue;
  return left == 0;
}

// A thread for `function`, or nothing when the system (or a test) gives none.
template <class Function>
std::optional<std::jthread> new_thread(Function&& function) {
  if (refused_by_test()) return std::nullopt;
  try {
    return std::jthread(std::forward<Function>(function));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

void refuse_thread_for_testing(int started_first) { starts_before_refusal = started_first; }

Status BackgroundThread::start(Work work) {
  auto thread = new_thread(std::move(work));
  if (!thread) return Error{kNoThreadText};
  thread_ = std::move(*thread);
  return {};
}

void BackgroundThread::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

Status start_detached(std::function<void()> work) {
  auto thread = new_thread(std::move(work));
  if (!thread) return Error{kNoThreadText};
  thread->detach();
  return {};
}

Status run_on_workers(std::size_t count, const std::function<Status(std::stop_token)>& work) {
  std::stop_source stop;
  std::mutex mutex;  // guards what follows
  std::condition_variable gate_changed;
  enum class Gate { closed, open } gate = Gate::closed;
  std::optional<Error> failure;

  // The helpers begin only once all of them run, so that a refused one leaves no work half done.
  const auto run = [&] {
    {
      std::unique_lock lock(mutex);
      gate_changed.wait(lock, [&] { return gate == Gate::open; });
    }
    if (stop.stop_requested()) return;
    if (Status done = work(stop.get_token()); !done) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = done.failure();
      stop.request_stop();
    }
  };
  std::vector<std::jthread> helpers;
  for (std::size_t helper = 1; helper < count; ++helper) {
    auto thread = new_thread(run);
    if (!thread) {
      const std::lock_guard lock(mutex);
      failure = Error{kNoThreadText};
      stop.request_stop();
      break;
    }
    helpers.push_back(std::move(*thread));
  }
  {
    const std::lock_guard lock(mutex);
    gate = Gate::open;
  }
  gate_changed.notify_all();
  run();
  for (std::jthread& helper : helpers) helper.join();
  if (failure) return *failure;
  return {};
}

}  // namespace selvor
