/*
 * Turns published events into finished JSON texts and hands them out joined into batches. Each
 * text already carries its listener numbers, so later subscription changes don't affect queued
 * events. One mutex guards listeners, queue and counters, and queued_count_ minus taken_count_
 * equals the queue's length.
 */
#include "shell/event_hub.h"

#include <algorithm>

namespace selvor::shell {
namespace {

// Payloads come from the back end (paths, server texts); invalid UTF-8 must not stop an event.
std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void EventHub::add_listener(std::string_view event, std::uint64_t listener) {
  const std::lock_guard lock(mutex_);
  auto& listeners = listeners_[std::string(event)];
  // A repeated registration is ignored, so a listener gets an event once and a single removal
  // suffices.
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
    listeners.push_back(listener);
  }
}

void EventHub::remove_listener(std::string_view event, std::uint64_t listener) {
  const std::lock_guard lock(mutex_);
  const auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  std::erase(found->second, listener);
  // publish() takes a missing key to mean no listeners; an empty list left here would queue events
  // for nobody.
  if (found->second.empty()) listeners_.erase(found);
}

void EventHub::reset() {
  const std::lock_guard lock(mutex_);
  listeners_.clear();
  queue_.clear();
  // Dropped events count as taken: with 10 queued and 7 taken, the count jumps to 10, which frees
  // actions waiting for the last three.
  taken_count_ = queued_count_;
}

bool EventHub::publish(std::string_view event, const Json& payload) {
  // The expensive part, serialising the payload, happens outside the lock.
  const std::string payload_text = to_json_text(payload);
  const std::string event_text = to_json_text(Json(event));
  const std::lock_guard lock(mutex_);
  const auto found = listeners_.find(event);
  if (found == listeners_.end()) return false;
  std::string entry = "[" + event_text + ",[";
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    if (i > 0) entry += ',';
    entry += std::to_string(found->second[i]);
  }
  entry += "],";
  entry += payload_text;
  entry += ']';
  // Read before the push: of 500 events arriving ahead of a flush, only the first returns true and
  // asks for one.
  const bool was_empty = queue_.empty();
  queue_.push_back(std::move(entry));
  ++queued_count_;
  return was_empty;
}

std::string EventHub::take_batch(std::size_t max_events) {
  const std::lock_guard lock(mutex_);
  if (queue_.empty()) return {};
  std::string batch = "[";
  for (std::size_t i = 0; i < max_events && !queue_.empty(); ++i) {
    if (i > 0) batch += ',';
    batch += queue_.front();
    queue_.pop_front();
    ++taken_count_;
  }
  batch += ']';
  return batch;
}

std::uint64_t EventHub::queued_count() const {
  const std::lock_guard lock(mutex_);
  return queued_count_;
}

std::uint64_t EventHub::taken_count() const {
  const std::lock_guard lock(mutex_);
  return taken_count_;
}

}  // namespace selvor::shell
