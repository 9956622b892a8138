#pragma once

#include <string_view>

#include "core/app_context.h"
#include "core/command_router.h"

// What the window tests need to watch and drive the launcher. The shipped launcher links the
// inert version (test_hooks_off.cc): it traces nothing and takes no test call. Test builds
// (SELVOR_TEST_HOOKS, and the launcher the GUI tests build for themselves) link test_hooks_on.cc;
// automation_gtk.h has the hooks that only the GTK window has.
namespace selvor::shell::test_hooks {

// Test builds: takes the calls only tests make, answering through `reply`; false for every other
// command (and always in the shipped launcher).
//   "test:emit_burst" {event, count, senders}: `senders` threads each send `count` events with the
//   payload {"sender": s, "seq": n} through `context`, pausing `pauseMicroseconds` (default 0)
//   after each; answered with null once all are sent.
//   "test:trace" {what}: traces `what` (see trace()); answered with null.
bool take_call(std::string_view command, const CallArgs& args, AppContext& context,
               const Reply& reply);

// Test builds: one line "selvor-trace: <what>" on standard error.
void trace(std::string_view what);

}  // namespace selvor::shell::test_hooks
