#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace selvor {

// The arguments of one call as the page sent them: a JSON value (normally an object) or raw bytes.
struct CallArgs {
  Json json = Json::object();
  bool bytes_payload = false;
};

// Answers one call exactly once, possibly from a worker thread.
using Reply = std::function<void(Result<Json>)>;

// Where a command runs: to its end inside dispatch(), on the calling thread (the window's), or as
// a task on a thread of its own while dispatch() returns at once.
enum class Runs { at_once, as_task };

// One application command: its exact name, where it runs, the string arguments it declares (in
// decoding order) and what it does with them.
struct CommandSpec {
  using Run = std::function<Result<Json>(AppContext&, const std::vector<std::string>&)>;
  std::string_view name;
  Runs runs;
  std::vector<std::string_view> argument_keys;
  Run run;
};

// The back end's single entry for command calls from the page.
class CommandRouter {
 public:
  CommandRouter(AppContext& context, std::vector<CommandSpec> commands);

  // False when `name` is none of the commands (the caller then rejects the call itself). True when
  // the call was taken: `reply` is called once, at once or when the command's task ends.
  bool dispatch(std::string_view name, CallArgs args, Reply reply);

 private:
  AppContext& context_;
  std::vector<CommandSpec> commands_;
};

// The text the caller answers with when dispatch() returned false.
std::string command_not_found_text(std::string_view name);

// Decodes the declared string arguments, or the English dispatch error text.
Result<std::vector<std::string>> decode_arguments(const CommandSpec& command, const CallArgs& args);

}  // namespace selvor
