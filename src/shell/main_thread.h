#pragma once

#include <functional>

namespace selvor::shell {

// Runs `work` on the main thread, from its event loop, soon after. Callable from any thread. Built
// on an idle source attached to the default main context, because invoking the context directly
// runs the work on the calling thread whenever the loop is not running at that moment.
void run_on_main_thread(std::function<void()> work);

}  // namespace selvor::shell
