#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/result.h"

namespace selvor::shell {

// Opens `uri` with the user's default application for it (browser, mail program, phone).
Status open_in_default_application(GtkWindow* parent, const std::string& uri);

}  // namespace selvor::shell
