#pragma once

namespace selvor::shell {

// Main thread, before any other thread may call run_on_main_thread(): creates the hidden window
// whose messages carry the work to this thread. A posted window message, unlike a thread
// message, also arrives while a modal loop runs (a dialog, the user moving the window).
void prepare_main_thread();

}  // namespace selvor::shell
