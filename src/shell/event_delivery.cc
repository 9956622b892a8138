#include "shell/event_delivery.h"

#include <algorithm>
#include <string>
#include <utility>

namespace selvor::shell {

EventDelivery::EventDelivery(MainThread main_thread) : main_thread_(std::move(main_thread)) {}

void EventDelivery::attach(PageView& view) { view_ = &view; }

void EventDelivery::publish(std::string_view event, const Json& payload) {
  if (hub_.publish(event, payload)) main_thread_([this] { flush(); });
}

void EventDelivery::flush() {
  if (in_flight_ || view_ == nullptr) return;
  const std::string batch = hub_.take_batch(kMaxBatch);
  if (batch.empty()) return;
  // The batch travels as one string literal and is parsed by JSON.parse in the page, far cheaper
  // than evaluating the events as script.
  std::string script = "__selvorShellDeliver(" +
                       Json(batch).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  in_flight_ = true;
  in_flight_up_to_ = hub_.taken_count();
  view_->evaluate_script(std::move(script), [this] { evaluated(); });
}

void EventDelivery::evaluated() {
  // A page that is being replaced may not take the batch; its listeners are gone with it.
  in_flight_ = false;
  delivered_up_to_ = std::max(delivered_up_to_, in_flight_up_to_);
  run_what_waited();
  flush();
}

void EventDelivery::after_events_so_far(std::function<void()> action) {
  waiting_.push_back({hub_.queued_count(), std::move(action)});
  run_what_waited();
}

void EventDelivery::run_what_waited() {
  while (!waiting_.empty() && waiting_.front().events_before <= delivered_up_to_) {
    const auto action = std::move(waiting_.front().action);
    waiting_.pop_front();
    action();
  }
}

void EventDelivery::page_replaced() {
  hub_.reset();
  delivered_up_to_ = hub_.taken_count();
  run_what_waited();
}

}  // namespace selvor::shell
