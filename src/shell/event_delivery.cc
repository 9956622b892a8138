#include "shell/event_delivery.h"

#include <algorithm>
#include <string>

#include "shell/main_thread.h"

namespace selvor::shell {

void EventDelivery::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void EventDelivery::publish(std::string_view event, const Json& payload) {
  if (hub_.publish(event, payload)) run_on_main_thread([this] { flush(); });
}

void EventDelivery::flush() {
  if (in_flight_ || view_ == nullptr) return;
  const std::string batch = hub_.take_batch(kMaxBatch);
  if (batch.empty()) return;
  // The batch travels as one string literal and is parsed by JSON.parse in the page, far cheaper
  // than evaluating the events as script.
  const std::string script = "__selvorShellDeliver(" +
                             Json(batch).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  in_flight_ = true;
  in_flight_up_to_ = hub_.taken_count();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_evaluated, this);
}

void EventDelivery::on_evaluated(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page that is being replaced may not take the batch; its listeners are gone with it.
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  auto* delivery = static_cast<EventDelivery*>(self);
  delivery->in_flight_ = false;
  delivery->delivered_up_to_ = std::max(delivery->delivered_up_to_, delivery->in_flight_up_to_);
  delivery->run_what_waited();
  delivery->flush();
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

void EventDelivery::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* delivery = static_cast<EventDelivery*>(self);
  // The old page's events are gone with it: whatever waited for them may go ahead.
  delivery->hub_.reset();
  delivery->delivered_up_to_ = delivery->hub_.taken_count();
  delivery->run_what_waited();
}

}  // namespace selvor::shell
