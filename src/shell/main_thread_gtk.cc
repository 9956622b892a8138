/*
 * Queues work as an idle source, so it runs from the main loop and not inside this call, even on
 * the main thread.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <utility>

namespace selvor::shell {

void run_on_main_thread(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  // The context keeps its own reference while the source is attached.
  g_source_unref(source);
}

}  // namespace selvor::shell
