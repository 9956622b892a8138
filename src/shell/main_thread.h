#pragma once

#include <functional>

namespace selvor::shell {

// Hands `work` to the main thread, which runs it from its event loop soon after. Callable from any
// thread; work runs in the order handed over.
using MainThread = std::function<void(std::function<void()>)>;

// The window's event loop on this system (main_thread_gtk.cc, main_thread_win32.cc).
void run_on_main_thread(std::function<void()> work);

}  // namespace selvor::shell
