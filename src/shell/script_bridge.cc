#include "shell/script_bridge.h"

#include <array>
#include <cstdio>
#include <random>
#include <string_view>
#include <utility>

#include "shell/embedded_files.h"
#include "shell/main_thread.h"
#include "shell/page_origin.h"
#include "shell/permissions.h"
#include "shell/test_hooks.h"
#include "shell/window_config.h"

namespace selvor::shell {
namespace {

constexpr char kHandlerName[] = "selvor";
constexpr std::string_view kSecretPlaceholder = "@SELVOR_BRIDGE_SECRET@";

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

std::string page_script(const std::string& secret) {
  std::string script(embedded::bridge_script());
  const auto placeholder = script.find(kSecretPlaceholder);
  if (placeholder != std::string::npos) {
    script.replace(placeholder, kSecretPlaceholder.size(), secret);
  }
  return script;
}

Json message_json(JSCValue* message) {
  gchar* text = jsc_value_to_json(message, 0);
  if (text == nullptr) return Json();
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  g_free(text);
  return parsed;
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ScriptBridge::ScriptBridge(AppContext& context, CommandRouter& router, ShellOperations& operations,
                           EventDelivery& events)
    : context_(context),
      router_(router),
      operations_(operations),
      events_(events),
      secret_(make_secret()) {}

void ScriptBridge::install(WebKitUserContentManager* manager) {
  const std::string allowed = std::string(kPageOrigin) + "/*";
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(page_script(secret_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), this);
}

gboolean ScriptBridge::on_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<ScriptBridge*>(self)->take(message, reply);
  return TRUE;
}

void ScriptBridge::take(JSCValue* message, WebKitScriptMessageReply* reply) {
  const Json call = message_json(message);
  const std::string command =
      call.is_object() && call.contains("command") && call["command"].is_string()
          ? call["command"].get<std::string>()
          : std::string();
  const std::uint64_t id = next_call_++;
  pending_.emplace(id, PendingReply{command, webkit_script_message_reply_ref(reply),
                                    JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
  const Reply reply_later = answer_later(id);

  if (!from_embedded_page(call)) return reply_later(Error{not_allowed_text(command)});
  CallArgs args;
  if (const auto bytes = call.find("bytes"); bytes != call.end() && *bytes == true) {
    args.bytes_payload = true;
  } else {
    args.json = call.contains("args") ? call["args"] : Json::object();
  }
  if (test_hooks::take_call(command, args, context_, reply_later)) return;
  if (is_shell_operation(command)) {
    const std::string_view origin = origin_of(webkit_web_view_get_uri(view_));
    if (!is_granted(kMainWindow.label, origin, command)) {
      return reply_later(Error{not_allowed_text(command)});
    }
    return operations_.call(command, args, reply_later);
  }
  if (!router_.dispatch(command, std::move(args), reply_later)) {
    reply_later(Error{command_not_found_text(command)});
  }
}

bool ScriptBridge::from_embedded_page(const Json& call) const {
  if (view_ == nullptr || !call.is_object()) return false;
  const auto secret = call.find("secret");
  if (secret == call.end() || !secret->is_string() || secret->get<std::string>() != secret_) {
    return false;
  }
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_page_uri(uri);
}

Reply ScriptBridge::answer_later(std::uint64_t call) {
  // Commands may finish on a worker thread; the reply objects belong to the main thread, so only
  // the call's number travels and the answer is given from the main loop, after the events the
  // command sent before answering (a progress event must not land after the error text).
  return [this, call](Result<Json> result) {
    run_on_main_thread([this, call, result = std::move(result)]() mutable {
      events_.after_events_so_far(
          [this, call, result = std::move(result)] { answer(call, result); });
    });
  };
}

void ScriptBridge::answer(std::uint64_t call, const Result<Json>& result) {
  const auto found = pending_.find(call);
  if (found == pending_.end()) return;
  PendingReply pending = found->second;
  pending_.erase(found);
  if (result.ok()) {
    const std::string text = json_text(result.value());
    JSCValue* value = jsc_value_new_from_json(pending.context, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    test_hooks::trace("answer " + pending.command + " ok " + text);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply, result.error().c_str());
    test_hooks::trace("answer " + pending.command + " error " + json_text(Json(result.error())));
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

}  // namespace selvor::shell
