#include "core/command_router.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "core/background.h"
#include "core/failure_texts.h"
#include "core/launcher_log.h"

namespace selvor {
namespace {

// nlohmann's messages start with an internal tag such as "[json.exception.type_error.302] ".
std::string reader_description(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<Json> run_guarded(const CommandSpec& command, AppContext& context, const CallArgs& args) {
  try {
    auto decoded = decode_arguments(command, args);
    if (!decoded) return decoded.failure();
    return command.run(context, decoded.value());
  } catch (const std::exception& error) {
    return fail(kInternalError, error.what());
  } catch (...) {
    return Error{"Interner Fehler: unbekannte Ausnahme"};
  }
}

// Runs the command and logs it, one line at its end: "download_and_install: started
// 2025-05-04T12:00:01.250Z, 8.420 s, ok" or "...: failed: <error text>"; a task also when it
// starts, so that one cut short by the end of the process shows. The answer's value is not
// logged: it may hold the player's paths and is of no use to support.
Result<Json> run_logged(const CommandSpec& command, AppContext& context, const CallArgs& args) {
  const std::string name(command.name);
  if (command.runs == Runs::as_task) log_line("command", name + " started");
  const auto started = std::chrono::system_clock::now();
  const auto start = std::chrono::steady_clock::now();
  Result<Json> result = run_guarded(command, context, args);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  log_line("command", name + ": started " + utc_time_text(started) + ", " + seconds + ", " +
                          (result.ok() ? std::string("ok") : "failed: " + result.error()));
  return result;
}

}  // namespace

CommandRouter::CommandRouter(AppContext& context, std::vector<CommandSpec> commands)
    : context_(context), commands_(std::move(commands)) {}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Result<std::vector<std::string>> decode_arguments(const CommandSpec& command,
                                                  const CallArgs& args) {
  std::vector<std::string> values;
  const std::string name(command.name);
  for (const std::string_view key_view : command.argument_keys) {
    const std::string key(key_view);
    if (args.bytes_payload) {
      return Error{"command " + name + " expected a value for key " + key +
                   " but the IPC call used a bytes payload"};
    }
    const auto found = args.json.is_object() ? args.json.find(key) : args.json.end();
    if (!args.json.is_object() || found == args.json.end()) {
      return Error{"command " + name + " missing required key " + key};
    }
    try {
      values.push_back(found->get<std::string>());
    } catch (const Json::exception& error) {
      return Error{"invalid args `" + key + "` for command `" + name +
                   "`: " + reader_description(error)};
    }
  }
  return values;
}

bool CommandRouter::dispatch(std::string_view name, CallArgs args, Reply reply) {
  const CommandSpec* command = nullptr;
  for (const auto& candidate : commands_) {
    if (candidate.name == name) {
      command = &candidate;
      break;
    }
  }
  if (command == nullptr) return false;

  if (command->runs == Runs::at_once) {
    reply(run_logged(*command, context_, args));
    return true;
  }
  // One independent thread per task: tasks wait on the network and must never hold up the window
  // or each other. Nothing keeps a handle; the answer is the task's only trace.
  const Status started = start_detached(
      [command, &context = context_, args, reply] { reply(run_logged(*command, context, args)); });
  if (!started) reply(started.failure());
  return true;
}

}  // namespace selvor
