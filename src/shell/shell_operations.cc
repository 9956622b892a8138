/*
 * Carries out one shell operation per call, found by comparing its name with the known ones in
 * turn. Each branch decodes its arguments first and answers with the decoding failure if there is
 * one, so nothing is done on half-read arguments. The folder picker is the one branch whose
 * success is answered later, from a callback. A name that matches no branch gets the refusal text.
 */
#include "shell/shell_operations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell_rules.h"

namespace selvor::shell {
namespace {

// Required string arguments, decoded with the same texts as the application commands' arguments.
Result<std::vector<std::string>> strings(std::string_view operation, const CallArgs& args,
                                         std::vector<std::string_view> keys) {
  // The spec is a throwaway that only lends decode_arguments the operation's name and its keys.
  return decode_arguments(CommandSpec{operation, Runs::at_once, std::move(keys), {}}, args);
}

// An optional string argument: absent or null gives the empty text.
Result<std::string> optional_string(std::string_view operation, const CallArgs& args,
                                    std::string_view key) {
  // The order matters: at() throws on a missing key, so the key must be known to exist before its
  // value is tested for null.
  if (!args.json.is_object() || !args.json.contains(key) || args.json.at(key).is_null()) {
    return std::string();
  }
  // A value that is present takes the same path as a required argument, failures included.
  auto decoded = strings(operation, args, {key});
  if (!decoded) return decoded.failure();
  return decoded->front();
}

// Listener numbers are no strings, so they are checked here instead of through strings().
Result<std::uint64_t> listener_id(std::string_view operation, const CallArgs& args) {
  const std::string key = "handler";
  if (!args.json.is_object() || !args.json.contains(key)) {
    return Error{"command " + std::string(operation) + " missing required key " + key};
  }
  const Json& value = args.json.at(key);
  // Only a non-negative JSON integer passes: 7 is taken, while -1, 7.5 and "7" are answered with
  // an error that quotes the value.
  if (!value.is_number_unsigned()) {
    return Error{"invalid args `" + key + "` for command `" + std::string(operation) +
                 "`: expected a listener number, got " + value.dump()};
  }
  return value.get<std::uint64_t>();
}

}  // namespace

ShellOperations::ShellOperations(AppContext& context, EventDelivery& events, Desktop& desktop)
    : context_(context), events_(events), desktop_(desktop) {}

void ShellOperations::call(std::string_view operation, const CallArgs& args, const Reply& reply) {
  if (operation == operation::kListen || operation == operation::kUnlisten) {
    // The event name is decoded before the listener number, so a call lacking both is told about
    // the event.
    auto event = strings(operation, args, {"event"});
    if (!event) return reply(event.failure());
    auto listener = listener_id(operation, args);
    if (!listener) return reply(listener.failure());
    if (operation == operation::kListen) {
      events_.hub().add_listener(event->front(), *listener);
    } else {
      events_.hub().remove_listener(event->front(), *listener);
    }
    return reply(Json(nullptr));
  }
  if (operation == operation::kEmit) {
    auto event = strings(operation, args, {"event"});
    if (!event) return reply(event.failure());
    const Json payload = args.json.is_object() ? args.json.value("payload", Json()) : Json();
    context_.emit(event->front(), payload);
    return reply(Json(nullptr));
  }
  if (operation == operation::kOpenFolderDialog) {
    auto title = optional_string(operation, args, "title");
    if (!title) return reply(title.failure());
    auto start = optional_string(operation, args, "defaultPath");
    if (!start) return reply(start.failure());
    // The callback holds its own copy of `reply`, because this function has returned by the time
    // the user answers. No folder chosen is a success with null, not an error.
    desktop_.choose_folder(*title, nearest_existing_folder(*start),
                           [reply](std::optional<std::string> folder) {
                             reply(folder ? Json(*folder) : Json(nullptr));
                           });
    // Leaves without answering; a reply here would be a second one next to the callback's.
    return;
  }
  if (operation == operation::kOpenUrl) {
    auto url = strings(operation, args, {"url"});
    if (!url) return reply(url.failure());
    // The scope is checked before the desktop sees the address. One outside it, such as a "file:"
    // address, gets the same text as an operation that is not granted.
    if (!is_external_link(url->front())) return reply(Error{not_allowed_text(operation)});
    const Status opened = desktop_.open_externally(url->front());
    return opened ? reply(Json(nullptr)) : reply(opened.failure());
  }
  reply(Error{not_allowed_text(operation)});
}

}  // namespace selvor::shell
