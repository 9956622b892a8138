/*
 * Lets other threads hand work to the main thread: run_on_main_thread() queues it under a mutex,
 * and a posted message makes receive() run it on the thread that created the hidden window.
 * prepare_main_thread() must come first, since it sets `receiver`, which is read without the lock.
 */
#include "shell/win32/main_thread_win32.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <utility>

#include "shell/main_thread.h"

namespace selvor::shell {
namespace {

constexpr UINT kRunWork = WM_APP + 1;

std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
HWND receiver = nullptr;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunWork) return DefWindowProcW(window, message, wparam, lparam);
  std::deque<std::function<void()>> work;
  {
    // Swapped out so that the items run without the lock: one that queues more work does not
    // deadlock, and its work goes to the emptied queue, which gets a message of its own.
    const std::lock_guard lock(queue_mutex);
    work.swap(queue);
  }
  for (auto& item : work) item();
  return 0;
}

}  // namespace

void prepare_main_thread() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = receive;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"SelvorMainThreadWork";
  RegisterClassW(&window_class);
  receiver = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, window_class.hInstance, nullptr);
}

void run_on_main_thread(std::function<void()> work) {
  bool was_empty = false;
  {
    const std::lock_guard lock(queue_mutex);
    was_empty = queue.empty();
    queue.push_back(std::move(work));
  }
  // One message per filling of the queue: the receiver takes everything queued by then.
  if (was_empty) PostMessageW(receiver, kRunWork, 0, 0);
}

}  // namespace selvor::shell
