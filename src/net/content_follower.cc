#include "net/content_follower.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/failure_texts.h"
#include "platform/platform.h"

namespace selvor::net {
namespace {

// The download's own prefix: the file it wrote could not be read back.

}  // namespace

ContentFollower::ContentFollower(std::filesystem::path file, ContentListener& listener)
    : path_(std::move(file)), listener_(listener), buffer_(kPieceBytes) {}

Status ContentFollower::start() {
  return thread_.start([this](std::stop_token stop) { run(stop); });
}

void ContentFollower::restart() {
  std::unique_lock lock(mutex_);
  written_ = 0;
  notified_at_ = 0;
  if (thread_.running() && state_ == State::following) {
    state_ = State::restart_asked;
    changed_.notify_all();
    changed_.wait(lock, [this] { return state_ != State::restart_asked; });
    return;
  }
  // Nothing reads the file now: a failed listener is given nothing more, any other starts again.
  if (state_ == State::failed) {
    file_.reset();
    position_ = 0;
    return;
  }
  lock.unlock();
  start_again();
}

void ContentFollower::written(std::uint64_t length) {
  written_ = length;
  // The download writes in small chunks; the thread takes whole pieces, finish() the rest.
  if (length < notified_at_ + kPieceBytes) return;
  notified_at_ = length;
  // The writer never waits for the lock: the thread that may hold it runs at the lowest priority
  // and could keep the transfer waiting long on a busy machine. Held, the thread is awake and
  // checks the length once more before it waits; should it be just about to wait, the next
  // notification, or finish(), wakes it.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  lock.unlock();
  changed_.notify_all();
}

Status ContentFollower::finish() {
  // The rest is taken at the waiting caller's priority.
  thread_.stop();
  while (state_ == State::following && position_ < written_) take_next_piece();
  file_.reset();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (failure_) return *failure_;
  return {};
}

void ContentFollower::run(std::stop_token stop) {
  platform::lower_thread_priority();
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, stop, [this] {
      return state_ == State::restart_asked ||
             (state_ == State::following && written_ >= position_ + kPieceBytes);
    });
    if (state_ == State::restart_asked) {
      lock.unlock();
      start_again();
      lock.lock();
      changed_.notify_all();
      continue;
    }
    if (stop.stop_requested()) return;
    lock.unlock();
    take_next_piece();
    lock.lock();
    changed_.notify_all();
  }
}

// Only the thread that follows (or, while none runs, the writer) calls these two; the members
// they change are read under the lock by the others, and each change is made under it. A piece
// that failed while a restart was asked leaves its failure for the restart to find.
void ContentFollower::start_again() {
  file_.reset();
  bool failed = failure_ || thrown_;
  std::exception_ptr thrown;
  if (!failed) {
    try {
      listener_.restart();
    } catch (...) {
      thrown = std::current_exception();
      failed = true;
    }
  }
  const std::lock_guard lock(mutex_);
  position_ = 0;
  if (thrown) thrown_ = thrown;
  state_ = failed ? State::failed : State::following;
}

void ContentFollower::take_next_piece() {
  std::uint64_t offset = 0;
  std::size_t length = 0;
  {
    const std::lock_guard lock(mutex_);
    offset = position_;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, written_ - position_));
  }
  std::optional<Error> failure;
  std::exception_ptr thrown;
  std::size_t taken = 0;
  if (!file_) {
    auto opened = platform::File::open_for_reading(path_);
    if (opened) {
      file_.emplace(std::move(opened).value());
    } else {
      failure = fail(kWriteFailed, opened.error());
    }
  }
  if (file_) {
    auto read = file_->read_at(offset, std::span(buffer_.data(), length));
    if (!read) {
      failure = fail(kWriteFailed, read.error());
    } else if (*read == 0) {
      failure = fail(kWriteFailed, "Datei kürzer als erwartet");
    } else {
      try {
        listener_.consume(std::span(buffer_.data(), *read));
        taken = *read;
      } catch (...) {
        thrown = std::current_exception();
      }
    }
  }
  const std::lock_guard lock(mutex_);
  position_ += taken;
  if (failure || thrown) {
    failure_ = std::move(failure);
    thrown_ = thrown;
    if (state_ == State::following) state_ = State::failed;
  }
}

}  // namespace selvor::net
