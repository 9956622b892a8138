#include <glib.h>

#include <utility>

#include "shell/main_thread.h"

namespace selvor::shell {

// An idle source attached to the default main context: invoking the context directly would run
// the work on the calling thread whenever the loop is not running at that moment.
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
  g_source_unref(source);
}

}  // namespace selvor::shell
