/*
 * Checks how CommandRouter finds a command by name, checks its arguments, runs it and hands back
 * its answer. Several tests go through call(), which waits for the answer and returns it; those
 * that count answers or hold one back use dispatch directly. Commands come from specs written in
 * the test or from launcher_commands(). An at_once command answers before dispatch returns, while
 * an as_task command answers from a thread, so what a running task writes is read after its answer
 * has arrived.
 */
#include "core/command_router.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "core/background.h"
#include "core/build_config.h"
#include "platform/log_file.h"
#include "tests/support/log_reading.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

// A router whose commands record what they were given, so dispatch can be checked on its own.
struct RecordingCommands {
  // Both lists grow together: entry i of `arguments` belongs to the command named in entry i of
  // `ran`. They need no lock, because call() waits for the answer before a test reads them.
  std::vector<std::string> ran;
  std::vector<std::vector<std::string>> arguments;

  std::vector<CommandSpec> specs() {
    // Builds a handler that notes its name and arguments and answers null. The handlers keep a
    // pointer to this object, so it must outlive the router; the test declares it first for that
    // reason.
    auto record = [this](std::string name) {
      return [this, name](AppContext&, const std::vector<std::string>& args) -> Result<Json> {
        ran.push_back(name);
        arguments.push_back(args);
        return Json(nullptr);
      };
    };
    return {
        {"change_install_path", Runs::at_once, {"newPath"}, record("change_install_path")},
        {"launch_game", Runs::at_once, {}, record("launch_game")},
        {"download_and_install", Runs::as_task, {"installPath"}, record("download_and_install")}};
  }
};

// Turns the callback of dispatch into a return value by blocking until the answer is set,
// whichever thread sets it. `taken` tells whether the router knew the name.
Result<Json> call(CommandRouter& router, const std::string& name, CallArgs args, bool* taken) {
  std::promise<Result<Json>> answer;
  *taken = router.dispatch(name, std::move(args), [&](Result<Json> r) { answer.set_value(r); });
  // A name that is not taken gets no answer, so waiting on the future would block forever. The
  // error for an unknown name is therefore made here, not by the router.
  if (!*taken) return Error{command_not_found_text(name)};
  return answer.get_future().get();
}

struct DispatchCase {
  std::string name;
  std::string args_json;       // the arguments as the page wrote them; "bytes" for a bytes payload
  std::string expected_error;  // empty: success
  // The values in the order the command declares its keys; empty as well for rows that expect an
  // error.
  std::vector<std::string> expected_arguments;
};

// Names must match exactly, case and blanks included, which is why " launch_game" leaves two
// spaces in its error text. Keys match by case too, so "NewPath" counts as missing. Undeclared
// keys are ignored, and an empty string is a valid value, unlike null.
TEST(CommandRouter, DispatchTable) {
  const std::vector<DispatchCase> cases = {
      {"launch_game", "{}", "", {}},
      {"Launch_game", "{}", "Command Launch_game not found", {}},
      {"LAUNCH_GAME", "{}", "Command LAUNCH_GAME not found", {}},
      {" launch_game", "{}", "Command  launch_game not found", {}},
      {"launch_game ", "{}", "Command launch_game  not found", {}},
      {"launch", "{}", "Command launch not found", {}},
      {"", "{}", "Command  not found", {}},
      {"launch_game", R"({"unexpected": 1})", "", {}},
      {"change_install_path", "{}", "command change_install_path missing required key newPath", {}},
      {"change_install_path",
       R"({"NewPath": "/x"})",
       "command change_install_path missing required key newPath",
       {}},
      {"change_install_path",
       R"({"newPath": 7})",
       "invalid args `newPath` for command `change_install_path`: type must be string, but is "
       "number",
       {}},
      {"change_install_path",
       R"({"newPath": null})",
       "invalid args `newPath` for command `change_install_path`: type must be string, but is null",
       {}},
      {"change_install_path", R"({"newPath": "", "extra": true})", "", {""}},
      {"change_install_path", R"({"newPath": "/a b/ä"})", "", {"/a b/ä"}},
      {"change_install_path",
       "bytes",
       "command change_install_path expected a value for key newPath but the IPC call used a bytes "
       "payload",
       {}},
      {"download_and_install",
       "{}",
       "command download_and_install missing required key installPath",
       {}},
      {"download_and_install", R"({"installPath": "/games"})", "", {"/games"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestContext context;
    RecordingCommands commands;
    CommandRouter router(context, commands.specs());
    bool taken = false;
    CallArgs args;
    if (c.args_json == "bytes") {
      // No JSON is set in this case; the flag alone makes the router complain about the missing
      // value.
      args.bytes_payload = true;
    } else {
      args.json = Json::parse(c.args_json);
    }
    const auto result = call(router, c.name, args, &taken);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result.value(), Json(nullptr));
      // Exactly one recorded call shows that the command ran once. For launch_game the recorded
      // list is empty even when the page sent an "unexpected" key.
      ASSERT_EQ(commands.arguments.size(), 1U);
      EXPECT_EQ(commands.arguments[0], c.expected_arguments);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected_error);
      EXPECT_TRUE(commands.ran.empty()) << "no command runs on a rejected call";
    }
  }
}

TEST(CommandRouter, TasksRunConcurrentlyAndAtOnceCommandsOnTheCallingThread) {
  test::TestContext context;
  std::promise<void> release;
  // Copying the specs out of the initializer list needs handlers that can be copied. A
  // shared_future can be captured by value that way, a plain future cannot.
  auto released = release.get_future().share();
  std::thread::id at_once_thread;
  std::vector<CommandSpec> specs = {
      {"slow",
       Runs::as_task,
       {},
       [released](AppContext&, const auto&) -> Result<Json> {
         released.wait();
         return Json("slow done");
       }},
      {"fast",
       Runs::at_once,
       {},
       [&](AppContext&, const auto&) -> Result<Json> {
         at_once_thread = std::this_thread::get_id();
         return Json("fast done");
       }},
  };
  CommandRouter router(context, specs);
  std::promise<Result<Json>> slow_answer;
  // Returns while "slow" is still waiting for `release`. Were the task run on the calling thread,
  // this line would hang instead of failing.
  ASSERT_TRUE(router.dispatch("slow", {}, [&](Result<Json> r) { slow_answer.set_value(r); }));
  bool taken = false;
  // The task is still blocked, yet the at-once command answers on this thread.
  EXPECT_EQ(call(router, "fast", {}, &taken).value(), Json("fast done"));
  EXPECT_EQ(at_once_thread, std::this_thread::get_id());
  // Must come before the wait on slow_answer, as the task cannot answer until it is released.
  release.set_value();
  EXPECT_EQ(slow_answer.get_future().get().value(), Json("slow done"));
}

TEST(CommandRouter, ATaskWithoutAThreadAnswersThatItCouldNotRun) {
  test::TestContext context;
  bool ran = false;
  std::vector<CommandSpec> specs = {
      {"task", Runs::as_task, {}, [&](AppContext&, const auto&) -> Result<Json> {
         ran = true;
         return Json("done");
       }}};
  CommandRouter router(context, specs);
  // Set right before the dispatch so that the thread refused is the one meant for this task.
  refuse_thread_for_testing();
  int answers = 0;
  std::string text;
  // dispatch still returns true, since the name is known; the refusal arrives as the answer. The
  // counter is read straight afterwards without waiting, because no thread was started and the
  // answer came on this one.
  EXPECT_TRUE(router.dispatch("task", {}, [&](Result<Json> r) {
    ++answers;
    text = r.ok() ? "" : r.error();
  }));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, kNoThreadText);
  EXPECT_FALSE(ran);
}

// The exception must not leave dispatch: it becomes an error answer made of a fixed prefix and the
// text of what(), here "kaputt".
TEST(CommandRouter, AThrowingCommandStillAnswersOnce) {
  test::TestContext context;
  std::vector<CommandSpec> specs = {
      {"boom", Runs::at_once, {}, [](AppContext&, const auto&) -> Result<Json> {
         throw std::runtime_error("kaputt");
       }}};
  CommandRouter router(context, specs);
  int answers = 0;
  std::string text;
  router.dispatch("boom", {}, [&](Result<Json> r) {
    ++answers;
    text = r.error();
  });
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, "Interner Fehler: kaputt");
}

TEST(CommandRouter, LauncherVersionIsTheBuildVersion) {
  test::TestContext context;
  CommandRouter router(context, launcher_commands());
  bool taken = false;
  EXPECT_EQ(call(router, "get_launcher_version", {}, &taken).value(),
            Json(build::kLauncherVersion));
}

// Each command leaves its name, start, duration and outcome in the log, never its answer's value;
// a task also a line when it starts.
TEST(CommandRouter, EachCommandIsLoggedWithItsOutcome) {
  // The router is not handed the log, so the log has to be open before the first dispatch for the
  // lines to land in this folder.
  test::TempDir log_folder;
  auto log = platform::LogFile::open(log_folder.path());
  ASSERT_TRUE(log.ok()) << log.error();
  test::TestContext context;
  std::vector<CommandSpec> specs = launcher_commands();
  specs.push_back(
      {"refusing_task", Runs::as_task, {}, [](AppContext&, const auto&) -> Result<Json> {
         return Error{"Server-Fehler: 503 Service Unavailable"};
       }});
  CommandRouter router(context, specs);
  bool taken = false;
  ASSERT_TRUE(call(router, "get_launcher_version", {}, &taken).ok());
  CallArgs relative;
  relative.json = {{"newPath", "relativ"}};
  const Result<Json> refused = call(router, "change_install_path", relative, &taken);
  ASSERT_FALSE(refused.ok());
  ASSERT_FALSE(call(router, "refusing_task", {}, &taken).ok());
  // Closed before its files are read back, so the test looks at a finished log.
  log.value()->close();

  const std::vector<std::string> texts = test::log_texts(log_folder.path(), "command");
  // One line for each of the two at_once commands and two for the task, its start and its outcome:
  // 1 + 1 + 2 = 4.
  ASSERT_EQ(texts.size(), 4U);
  // The start has milliseconds and ends in Z, and the duration has three decimals, as in "0.012
  // s". The times themselves vary, so the pattern fixes just their form.
  const std::string timing = R"(: started \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z, \d+\.\d{3} s, )";
  EXPECT_TRUE(std::regex_match(texts[0], std::regex("get_launcher_version" + timing + "ok")))
      << texts[0];
  const std::string refusal = "change_install_path" + timing + "failed: ";
  // match_continuous ties the pattern to the start of the line but lets more text follow. The
  // refusal text is compared separately as a plain string, so characters special to a regex need
  // no escaping.
  EXPECT_TRUE(
      std::regex_search(texts[1], std::regex(refusal), std::regex_constants::match_continuous))
      << texts[1];
  EXPECT_TRUE(texts[1].ends_with("failed: " + refused.error())) << texts[1];
  EXPECT_EQ(texts[2], "refusing_task started");
  EXPECT_TRUE(std::regex_match(
      texts[3],
      std::regex("refusing_task" + timing + "failed: Server-Fehler: 503 Service Unavailable")))
      << texts[3];
}

}  // namespace
}  // namespace selvor
