#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "core/app_context.h"
#include "core/command_router.h"

// What the window tests need to watch and drive the launcher. The shipped launcher links the
// inert version (test_hooks_off.cc): it reads no command line, traces nothing and accepts no
// automation. Test builds (SELVOR_TEST_HOOKS, and the launcher the GUI tests build for
// themselves) link test_hooks_on.cc.
namespace selvor::shell::test_hooks {

// Test builds: true when started with "--automation" (a WebDriver session drives the window).
bool automation_requested(int argc, char** argv);

// Test builds, with automation requested: lets the WebDriver session take `view`.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

// Test builds: takes the calls only tests make, answering through `reply`; false for every other
// command (and always in the shipped launcher).
//   "test:emit_burst" {event, count, senders}: `senders` threads each send `count` events with the
//   payload {"sender": s, "seq": n} through `context`, pausing `pauseMicroseconds` (default 0)
//   after each; answered with null once all are sent.
bool take_call(std::string_view command, const CallArgs& args, AppContext& context,
               const Reply& reply);

// Test builds: one line "selvor-trace: <what>" on standard error.
void trace(std::string_view what);

// Test builds: traces "page-loaded <uri>" whenever a document in `view` has finished loading.
void watch_page(WebKitWebView* view);

}  // namespace selvor::shell::test_hooks
