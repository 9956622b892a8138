#include "shell/script_bridge.h"

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>

#include "shell/embedded_files.h"
#include "shell/shell_rules.h"
#include "shell/test_hooks.h"
#include "shell/window_config.h"

namespace selvor::shell {
namespace {

constexpr std::string_view kSecretPlaceholder = "@SELVOR_BRIDGE_SECRET@";
// Strings in bridge.js, so that the file stays valid script; replaced with their quotes.
constexpr std::string_view kTransportPlaceholder = "\"@SELVOR_BRIDGE_TRANSPORT@\"";
constexpr std::string_view kStartCallsPlaceholder = "\"@SELVOR_BRIDGE_START_CALLS@\"";

// The call whose message this thread is taking right now. Only the main thread takes messages,
// so a command that answers before take() returns answers on the main thread.
thread_local std::optional<std::uint64_t> call_being_taken;

class TakingCall {
 public:
  explicit TakingCall(std::uint64_t call) : outer_(call_being_taken) { call_being_taken = call; }
  TakingCall(const TakingCall&) = delete;
  TakingCall& operator=(const TakingCall&) = delete;
  ~TakingCall() { call_being_taken = outer_; }

 private:
  std::optional<std::uint64_t> outer_;
};

// 128 random bits as hex, fresh for every run; never leaves the page's top frame.
std::string make_secret() {
  std::random_device random;
  std::string secret;
  for (int i = 0; i < 4; ++i) {
    std::array<char, 9> word{};
    std::snprintf(word.data(), word.size(), "%08x", static_cast<unsigned>(random()));
    secret += word.data();
  }
  return secret;
}

void replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto found = text.find(placeholder);
  if (found != std::string::npos) text.replace(found, placeholder.size(), value);
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ScriptBridge::ScriptBridge(AppContext& context, CommandRouter& router, ShellOperations& operations,
                           EventDelivery& events, PageView& view, MainThread main_thread)
    : context_(context),
      router_(router),
      operations_(operations),
      events_(events),
      view_(view),
      main_thread_(std::move(main_thread)),
      secret_(make_secret()) {}

std::string ScriptBridge::page_script(std::string_view transport, const StartCalls& start) const {
  std::string script(embedded::bridge_script());
  replace_once(script, kSecretPlaceholder, secret_);
  replace_once(script, kTransportPlaceholder, transport);
  replace_once(script, kStartCallsPlaceholder,
               json_text(Json{{"events", start.events}, {"commands", start.commands}}));
  return script;
}

void ScriptBridge::take(PageMessage message) {
  const TakingCall taking(message.call);
  const Json& call = message.body;
  const std::string command =
      call.is_object() && call.contains("command") && call["command"].is_string()
          ? call["command"].get<std::string>()
          : std::string();
  const Reply reply = reply_to(message.call, command);

  const auto secret = call.is_object() ? call.find("secret") : call.end();
  const bool from_embedded_page = secret != call.end() && secret->is_string() &&
                                  secret->get<std::string>() == secret_ &&
                                  is_page_uri(message.source_uri);
  if (!from_embedded_page) return reply(Error{not_allowed_text(command)});
  CallArgs args;
  if (const auto bytes = call.find("bytes"); bytes != call.end() && *bytes == true) {
    args.bytes_payload = true;
  } else {
    args.json = call.contains("args") ? call["args"] : Json::object();
  }
  if (test_hooks::take_call(command, args, context_, reply)) return;
  if (is_shell_operation(command)) {
    if (!is_granted(kMainWindow.label, origin_of(message.source_uri), command)) {
      return reply(Error{not_allowed_text(command)});
    }
    return operations_.call(command, args, reply);
  }
  if (!router_.dispatch(command, std::move(args), reply)) {
    reply(Error{command_not_found_text(command)});
  }
}

Reply ScriptBridge::reply_to(std::uint64_t call, std::string command) {
  // The view answers only on the main thread, and only after the events the command sent before
  // answering (a progress event must not land after the error text). A command that finishes
  // while its message is being taken is on the main thread already and answers without waiting
  // for the event loop; one that finishes on a worker thread hands its answer over.
  return [this, call, command = std::move(command)](Result<Json> result) {
    auto answer_after_events = [this, call, command, result = std::move(result)]() mutable {
      events_.after_events_so_far(
          [this, call, command, result = std::move(result)] { answer(call, command, result); });
    };
    if (call_being_taken == call) {
      answer_after_events();
    } else {
      main_thread_(std::move(answer_after_events));
    }
  };
}

void ScriptBridge::answer(std::uint64_t call, const std::string& command,
                          const Result<Json>& result) {
  if (result.ok()) {
    test_hooks::trace("answer " + command + " ok " + json_text(result.value()));
  } else {
    test_hooks::trace("answer " + command + " error " + json_text(Json(result.error())));
  }
  view_.post_message(call, result);
}

}  // namespace selvor::shell
