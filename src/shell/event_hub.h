#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace selvor::shell {

// Events on their way to the page. Listeners are numbered by the page; an event is queued with the
// listeners registered at the moment it is sent and handed out in batches, so that thousands of
// events per second cost a few script evaluations rather than one each. Nothing is dropped and the
// order of sending is kept.
class EventHub {
 public:
  // Main thread: the page's subscriptions.
  void add_listener(std::string_view event, std::uint64_t listener);
  void remove_listener(std::string_view event, std::uint64_t listener);

  // Main thread, when a new document replaces the page: its listeners and the events still
  // queued for them are gone.
  void reset();

  // Any thread. Queues the event for the listeners registered now, or drops it when there are
  // none. True when it went into an empty queue: the caller then makes sure a flush follows.
  bool publish(std::string_view event, const Json& payload);

  // Main thread. At most `max_events` queued events, oldest first, as one JSON array text of
  // [event, [listener, ...], payload] entries; empty when nothing is queued.
  std::string take_batch(std::size_t max_events);

  // How many events were ever queued, and how many of those were taken out again (handed out in a
  // batch, or dropped by reset()): event number n is on its way once taken_count() >= n.
  std::uint64_t queued_count() const;
  std::uint64_t taken_count() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> listeners_;
  std::deque<std::string> queue_;
  std::uint64_t queued_count_ = 0;
  std::uint64_t taken_count_ = 0;
};

}  // namespace selvor::shell
