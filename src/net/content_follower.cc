#include "net/content_follower.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace selvor::net {
namespace {

// The download's own prefix: the file it wrote could not be read back.
constexpr std::string_view kReadBackFailed = "Schreib-Fehler: ";

}  // namespace

ContentFollower::ContentFollower(std::filesystem::path file, ContentListener& listener)
    : path_(std::move(file)), listener_(listener), buffer_(kPieceBytes) {
  try {
    thread_.emplace([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the listener runs as the bytes are written.
  }
}

ContentFollower::~ContentFollower() { stop(); }

void ContentFollower::stop() {
  if (!thread_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_->join();
  thread_.reset();
}

void ContentFollower::restart() {
  if (!thread_) {
    start_again();
    return;
  }
  std::unique_lock lock(mutex_);
  restart_asked_ = true;
  written_ = 0;
  notified_at_ = 0;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !restart_asked_; });
}

void ContentFollower::written(std::uint64_t length) {
  if (!thread_) {
    written_ = length;
    while (!failed_ && position_ < written_) take_next_piece();
    return;
  }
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
  stop();
  while (!failed_ && position_ < written_) take_next_piece();
  file_.reset();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (failure_) return *failure_;
  return {};
}

void ContentFollower::run() {
  platform::lower_thread_priority();
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] {
      return stopping_ || restart_asked_ || (!failed_ && written_ >= position_ + kPieceBytes);
    });
    if (restart_asked_) {
      lock.unlock();
      start_again();
      lock.lock();
      restart_asked_ = false;
      changed_.notify_all();
      continue;
    }
    if (stopping_) return;
    lock.unlock();
    take_next_piece();
    lock.lock();
    changed_.notify_all();
  }
}

// Only the thread that follows (or, without one, the writer) calls these two; the members they
// change are read under the lock by the others, and each change is made under it.
void ContentFollower::start_again() {
  file_.reset();
  bool failed = failed_;
  if (!failed) {
    try {
      listener_.restart();
    } catch (...) {
      thrown_ = std::current_exception();
      failed = true;
    }
  }
  const std::lock_guard lock(mutex_);
  position_ = 0;
  failed_ = failed;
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
      failure = fail(kReadBackFailed, opened.error());
    }
  }
  if (file_) {
    auto read = file_->read_at(offset, std::span(buffer_.data(), length));
    if (!read) {
      failure = fail(kReadBackFailed, read.error());
    } else if (*read == 0) {
      failure = fail(kReadBackFailed, "Datei kürzer als erwartet");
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
    failed_ = true;
  }
}

}  // namespace selvor::net
