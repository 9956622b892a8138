// Holds off sleeping over D-Bus: the desktop portal's inhibit interface on the session bus, which
// desktops map to their own idle and suspend policy, and where there is none the login manager's
// sleep inhibitor on the system bus. Each request has a bus connection of its own, so that it
// shares nothing with the window's connection and ends, at the latest, with it.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "core/build_config.h"
#include "core/launcher_log.h"
#include "platform/keep_awake.h"

namespace selvor::platform {
namespace {

// The bus answers at once; the portal may be started on demand first.
constexpr int kCallTimeoutMs = 5000;
// The portal's inhibit flag for suspending.
constexpr guint32 kInhibitSuspend = 4;

std::string take_message(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return message;
}

// A connection of our own to the session or system bus.
GDBusConnection* connect(GBusType bus, std::string& problem) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, &error);
  if (address == nullptr) {
    problem = take_message(error);
    return nullptr;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) problem = take_message(error);
  return connection;
}

void disconnect(GDBusConnection* connection) {
  if (connection == nullptr) return;
  (void)g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

// Either the portal's request (its connection and the request's object path) or the login
// manager's inhibitor, a descriptor whose closing ends it.
struct Inhibition {
  GDBusConnection* portal = nullptr;
  std::string request;
  int inhibitor = -1;
};

std::optional<Inhibition> ask_portal(std::string_view reason, std::string& problem) {
  GDBusConnection* connection = connect(G_BUS_TYPE_SESSION, problem);
  if (connection == nullptr) return std::nullopt;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "reason",
                        g_variant_new_string(std::string(reason).c_str()));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Inhibit", "Inhibit",
      g_variant_new("(sua{sv})", "", kInhibitSuspend, &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    problem = take_message(error);
    disconnect(connection);
    return std::nullopt;
  }
  const gchar* request = nullptr;
  g_variant_get(reply, "(&o)", &request);
  Inhibition inhibition{connection, request, -1};
  g_variant_unref(reply);
  return inhibition;
}

std::optional<Inhibition> ask_login_manager(std::string_view reason, std::string& problem) {
  GDBusConnection* connection = connect(G_BUS_TYPE_SYSTEM, problem);
  if (connection == nullptr) return std::nullopt;
  GError* error = nullptr;
  GUnixFDList* descriptors = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection, "org.freedesktop.login1", "/org/freedesktop/login1",
      "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep", build::kProductName, std::string(reason).c_str(), "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &descriptors, nullptr,
      &error);
  // The inhibitor is the descriptor alone; the connection is not needed to keep it.
  disconnect(connection);
  if (reply == nullptr) {
    problem = take_message(error);
    return std::nullopt;
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  const int inhibitor =
      descriptors != nullptr ? g_unix_fd_list_get(descriptors, index, &error) : -1;
  if (descriptors != nullptr) g_object_unref(descriptors);
  if (inhibitor < 0) {
    problem = error != nullptr ? take_message(error) : "no descriptor in the answer";
    return std::nullopt;
  }
  return Inhibition{nullptr, {}, inhibitor};
}

}  // namespace

struct KeepAwake::Hold {
  Inhibition inhibition;
};

KeepAwake::KeepAwake(std::string_view reason) {
  std::string portal_problem;
  if (auto taken = ask_portal(reason, portal_problem)) {
    hold_ = std::make_unique<Hold>(Hold{std::move(*taken)});
    log_line("system", "sleep held off through the desktop portal");
    return;
  }
  std::string login_problem;
  if (auto taken = ask_login_manager(reason, login_problem)) {
    hold_ = std::make_unique<Hold>(Hold{std::move(*taken)});
    log_line("system",
             "sleep held off through the login manager (desktop portal: " + portal_problem + ")");
    return;
  }
  log_line("system", "sleep not held off: desktop portal: " + portal_problem +
                         "; login manager: " + login_problem);
}

KeepAwake::~KeepAwake() {
  if (!hold_) return;
  const Inhibition& inhibition = hold_->inhibition;
  if (inhibition.portal != nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        inhibition.portal, "org.freedesktop.portal.Desktop", inhibition.request.c_str(),
        "org.freedesktop.portal.Request", "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    // Closing the connection ends the request as well, should the portal have missed the call.
    if (reply == nullptr)
      log_line("system", "releasing the portal's request: " + take_message(error));
    disconnect(inhibition.portal);
  }
  if (inhibition.inhibitor >= 0) ::close(inhibition.inhibitor);
  log_line("system", "sleep no longer held off");
}

}  // namespace selvor::platform
