#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

#include "core/json.h"
#include "shell/event_hub.h"

namespace selvor::shell {

// Carries events from the back end into the page. Any thread may publish; on the main thread the
// queue is flushed as one script evaluation per batch of at most kMaxBatch events, with only one
// evaluation in flight, so the page keeps rendering however fast events arrive.
class EventDelivery {
 public:
  static constexpr std::size_t kMaxBatch = 2000;

  // Main thread, once: the view whose page receives the events. A new document in it starts
  // without listeners.
  void attach(WebKitWebView* view);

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
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  EventHub hub_;
  WebKitWebView* view_ = nullptr;
  bool in_flight_ = false;
  std::uint64_t in_flight_up_to_ = 0;  // the hub's taken_count() once the batch in flight arrives
  std::uint64_t delivered_up_to_ = 0;  // events up to this number have reached the page
  std::deque<Waiting> waiting_;        // in the order of their calls, so events_before grows
};

}  // namespace selvor::shell
