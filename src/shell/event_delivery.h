#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

#include "core/json.h"
#include "shell/event_hub.h"
#include "shell/main_thread.h"
#include "shell/page_view.h"

namespace selvor::shell {

// Carries events from the back end into the page. Any thread may publish; on the main thread the
// queue is flushed as one script evaluation per batch of at most kMaxBatch events, with only one
// evaluation in flight, so the page keeps rendering however fast events arrive.
class EventDelivery {
 public:
  static constexpr std::size_t kMaxBatch = 2000;

  explicit EventDelivery(MainThread main_thread);

  // Main thread, once: the view whose page receives the events.
  void attach(PageView& view);

  // Main thread: a new document replaced the page. Its listeners and the events queued for them
  // are gone, and whatever waited for those events may go ahead.
  void page_replaced();

  // Any thread.
  void publish(std::string_view event, const Json& payload);

  // Main thread: the page's subscriptions.
  EventHub& hub() { return hub_; }

  // Main thread: runs `action` once every event published before this call has reached the page
  // (or was dropped with its page). A command's answer waits for this, so that it never overtakes
  // the events the command sent before answering.
  void after_events_so_far(std::function<void()> action);

 private:
  struct Waiting {
    std::uint64_t events_before;
    std::function<void()> action;
  };

  void run_what_waited();
  void flush();
  void evaluated();

  MainThread main_thread_;
  EventHub hub_;
  PageView* view_ = nullptr;
  bool in_flight_ = false;
  std::uint64_t in_flight_up_to_ = 0;  // the hub's taken_count() once the batch in flight arrives
  std::uint64_t delivered_up_to_ = 0;  // events up to this number have reached the page
  std::deque<Waiting> waiting_;        // in the order of their calls, so events_before grows
};

}  // namespace selvor::shell
