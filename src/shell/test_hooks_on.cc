// Test builds only: traces for the window tests and WebDriver automation. Never in a shipped
// launcher.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/build_config.h"
#include "shell/test_hooks.h"

namespace selvor::shell::test_hooks {
namespace {

// The session drives the one window there is; it never gets a view of its own.
WebKitWebView* hand_over_view(WebKitAutomationSession* /*session*/, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// Runs when a WebDriver session begins. `view` is the pointer given to allow_automation, passed on
// here to hand_over_view.
void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                           gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, build::kProductName);
  webkit_automation_session_set_application_info(session, info);
  // The session keeps a reference of its own, so the one from the constructor is given back here;
  // without this the info would leak.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

void trace_finished_load(WebKitWebView* view, WebKitLoadEvent event, gpointer /*unused*/) {
  // The signal also reports the started, redirected and committed stages; tests wait for the
  // finished one.
  if (event == WEBKIT_LOAD_FINISHED) {
    trace(std::string("page-loaded ") + webkit_web_view_get_uri(view));
  }
}

}  // namespace

bool automation_requested(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name. Only the exact word counts, so
  // "--automation=1" does not.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") return true;
  }
  return false;
}

// The signal keeps `view` as a bare pointer without a reference, so the view must live as long as
// sessions can start in this context.
void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

// The result says whether the call was taken, not whether it succeeded: bad arguments are answered
// with an error and still return true.
bool take_call(std::string_view command, const CallArgs& args, AppContext& context,
               const Reply& reply) {
  if (command != "test:emit_burst") return false;
  std::string event;
  std::uint64_t count = 0;
  std::uint64_t senders = 0;
  std::uint64_t pause_us = 0;
  // value() falls back to the default only for an absent key. It throws when the arguments are no
  // object or a value has the wrong type, as with {"count": "5"}.
  try {
    event = args.json.value("event", std::string("test-burst"));
    count = args.json.value("count", std::uint64_t{1000});
    senders = args.json.value("senders", std::uint64_t{1});
    pause_us = args.json.value("pauseMicroseconds", std::uint64_t{0});
  } catch (const Json::exception& error) {
    reply(Error{error.what()});
    return true;
  }
  // Sent from threads of their own, as download tasks do, while the page keeps running.
  std::thread([&context, event, count, senders, pause_us, reply] {
    // This outer thread exists to wait for the senders, so take_call can return at once. It works
    // on copies of the arguments and of `reply`, but `context` is a reference and must outlive the
    // burst.
    std::vector<std::thread> threads;
    // With senders 2 and count 3, six events go out: senders 0 and 1, each with seq 0 to 2. The
    // order holds within one sender, while the two may interleave.
    for (std::uint64_t sender = 0; sender < senders; ++sender) {
      threads.emplace_back([&context, event, count, sender, pause_us] {
        for (std::uint64_t seq = 0; seq < count; ++seq) {
          context.emit(event, Json{{"sender", sender}, {"seq", seq}});
          if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
        }
      });
    }
    // Joining first makes the answer follow the last emit. With no senders there is nothing to
    // join and the answer comes straight away.
    for (auto& thread : threads) thread.join();
    reply(Json(nullptr));
  }).detach();
  return true;
}

void trace(std::string_view what) {
  // The line is put together first and written in one call, so traces from several threads do not
  // mix within a line.
  const std::string line = "selvor-trace: " + std::string(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Connect before the page loads, or the trace of its first load is missed.
void watch_page(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(trace_finished_load), nullptr);
}

}  // namespace selvor::shell::test_hooks
