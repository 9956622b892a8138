// Holding off sleep against stand-ins for the desktop portal and the login manager, served by this
// test on the private session bus that dbus-run-session gives it. The "system bus" is pointed at
// that same bus, so that the test never reaches the machine's own login manager.

#include "platform/keep_awake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvor {
namespace {

using namespace std::chrono_literals;

constexpr char kReason[] = "Spiel wird heruntergeladen";

constexpr char kPortalXml[] = R"(<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

constexpr char kRequestXml[] = R"(<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)";

constexpr char kLoginXml[] = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" name="what" direction="in"/>
      <arg type="s" name="who" direction="in"/>
      <arg type="s" name="why" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="h" name="pipe_fd" direction="out"/>
    </method>
  </interface>
</node>)";

// What a stand-in was asked.
struct PortalRequest {
  std::string handle;
  guint32 flags = 0;
  std::string reason;
  bool closed = false;
};

struct LoginInhibitor {
  std::string what, who, why, mode;
  int read_end = -1;  // sees the end of the file once every copy of the inhibitor is closed
};

// The stand-ins, on a bus connection of their own with a main loop on a thread of their own.
class FakeServices {
 public:
  // `portal` and `login`: which of the two names to own; `portal_refuses`: the portal answers
  // every Inhibit with an error, as one whose desktop has no inhibit backend does.
  FakeServices(bool portal, bool login, bool portal_refuses = false)
      : portal_refuses_(portal_refuses) {
    std::promise<void> ready;
    thread_ = std::thread([&] { run(portal, login, ready); });
    ready.get_future().wait();
  }

  ~FakeServices() {
    g_main_loop_quit(loop_);
    thread_.join();
    for (LoginInhibitor& inhibitor : inhibitors_) {
      if (inhibitor.read_end >= 0) close(inhibitor.read_end);
    }
  }

  std::vector<PortalRequest> requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<LoginInhibitor> inhibitors() {
    const std::lock_guard lock(mutex_);
    return inhibitors_;
  }

 private:
  void run(bool portal, bool login, std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of their own, closed when they go, so that the names are free again at once.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (portal) {
      serve(kPortalXml, "/org/freedesktop/portal/desktop");
      own("org.freedesktop.portal.Desktop");
    }
    if (login) {
      serve(kLoginXml, "/org/freedesktop/login1");
      own("org.freedesktop.login1");
    }
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Owns `name` before the test goes on, so that no call finds the bus without it.
  void own(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 result = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &result);
    if (reply != nullptr) g_variant_unref(reply);
    ASSERT_EQ(result, 1u) << "could not own " << name;
  }

  void serve(const char* xml, const char* path) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeServices::method_call, nullptr, nullptr, {}};
    ASSERT_GT(g_dbus_connection_register_object(connection_, path, node->interfaces[0], &vtable,
                                                this, nullptr, nullptr),
              0u);
    g_dbus_node_info_unref(node);
  }

  static void method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                          const gchar* interface, const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeServices*>(self)->answer(sender, path, interface, method, parameters,
                                             invocation);
  }

  void answer(const std::string& sender, const std::string& path, const std::string& interface,
              const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (interface == "org.freedesktop.portal.Inhibit" && method == "Inhibit") {
      if (portal_refuses_) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.Failed", "no inhibit backend");
        return;
      }
      const gchar* window = nullptr;
      PortalRequest request;
      GVariant* options = nullptr;
      g_variant_get(parameters, "(&su@a{sv})", &window, &request.flags, &options);
      const gchar* reason = nullptr;
      if (g_variant_lookup(options, "reason", "&s", &reason)) request.reason = reason;
      g_variant_unref(options);
      std::string token = sender.substr(1);
      for (char& c : token) {
        if (c == '.') c = '_';
      }
      const std::lock_guard lock(mutex_);
      request.handle = "/org/freedesktop/portal/desktop/request/" + token + "/t" +
                       std::to_string(requests_.size());
      serve(kRequestXml, request.handle.c_str());
      requests_.push_back(request);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(o)", request.handle.c_str()));
    } else if (interface == "org.freedesktop.portal.Request" && method == "Close") {
      const std::lock_guard lock(mutex_);
      for (PortalRequest& request : requests_) {
        if (request.handle == path) request.closed = true;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (interface == "org.freedesktop.login1.Manager" && method == "Inhibit") {
      LoginInhibitor inhibitor;
      const gchar *what, *who, *why, *mode;
      g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
      inhibitor = {what, who, why, mode};
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      inhibitor.read_end = ends[0];
      GUnixFDList* list = g_unix_fd_list_new();
      const int index = g_unix_fd_list_append(list, ends[1], nullptr);
      close(ends[1]);  // the list holds its own copy until the answer is sent
      {
        const std::lock_guard lock(mutex_);
        inhibitors_.push_back(inhibitor);
      }
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation,
                                                              g_variant_new("(h)", index), list);
      g_object_unref(list);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "unexpected call");
    }
  }

  bool portal_refuses_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::vector<PortalRequest> requests_;
  std::vector<LoginInhibitor> inhibitors_;
};

// Whether the writing end of the inhibitor's pipe is closed everywhere, waiting up to `wait`.
bool released(int read_end, std::chrono::milliseconds wait) {
  pollfd watched{read_end, POLLIN, 0};
  if (poll(&watched, 1, static_cast<int>(wait.count())) <= 0) return false;
  char byte = 0;
  return read(read_end, &byte, 1) == 0;
}

class KeepAwakeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(session, nullptr) << "run under dbus-run-session";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
  }
};

TEST_F(KeepAwakeTest, ThePortalHoldsOffSuspendUntilTheObjectGoes) {
  FakeServices services(/*portal=*/true, /*login=*/true);
  auto awake = std::make_unique<platform::KeepAwake>(kReason);
  EXPECT_TRUE(awake->held());
  std::vector<PortalRequest> requests = services.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].flags & 4u) << "suspend, flags " << requests[0].flags;
  EXPECT_EQ(requests[0].reason, kReason);
  EXPECT_FALSE(requests[0].closed);
  EXPECT_TRUE(services.inhibitors().empty()) << "the login manager is not asked as well";

  // Released on another thread than the one that took it, as a task may hand it over.
  std::thread([&awake] { awake.reset(); }).join();
  requests = services.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].closed);
}

TEST_F(KeepAwakeTest, SeveralHoldsEndEachOnItsOwn) {
  FakeServices services(/*portal=*/true, /*login=*/false);
  auto first = std::make_unique<platform::KeepAwake>(kReason);
  {
    const platform::KeepAwake second("Spiel wird entpackt");
    ASSERT_EQ(services.requests().size(), 2u);
    EXPECT_NE(services.requests()[0].handle, services.requests()[1].handle);
  }
  EXPECT_FALSE(services.requests()[0].closed);
  EXPECT_TRUE(services.requests()[1].closed);
  first.reset();
  EXPECT_TRUE(services.requests()[0].closed);
}

// A portal that refuses stands for any without a working inhibit backend. (A bus without any
// portal would start the machine's own, where one is installed.)
TEST_F(KeepAwakeTest, WithoutAWorkingPortalTheLoginManagerHoldsOffSleep) {
  FakeServices services(/*portal=*/true, /*login=*/true, /*portal_refuses=*/true);
  auto awake = std::make_unique<platform::KeepAwake>(kReason);
  EXPECT_TRUE(awake->held());
  const std::vector<LoginInhibitor> inhibitors = services.inhibitors();
  ASSERT_EQ(inhibitors.size(), 1u);
  EXPECT_EQ(inhibitors[0].what, "sleep");
  EXPECT_EQ(inhibitors[0].who, "Selvor Launcher");
  EXPECT_EQ(inhibitors[0].why, kReason);
  EXPECT_EQ(inhibitors[0].mode, "block");
  EXPECT_FALSE(released(inhibitors[0].read_end, 0ms)) << "held while the object lives";
  awake.reset();
  EXPECT_TRUE(released(inhibitors[0].read_end, 10s)) << "the inhibitor is closed";
}

TEST_F(KeepAwakeTest, WithNeitherTheWorkGoesOnWithoutAHold) {
  FakeServices services(/*portal=*/true, /*login=*/false, /*portal_refuses=*/true);
  const auto start = std::chrono::steady_clock::now();
  const platform::KeepAwake awake(kReason);
  EXPECT_FALSE(awake.held());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "a guard: the bus answers at once";
}

}  // namespace
}  // namespace selvor
